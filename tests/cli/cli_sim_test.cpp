// Every tessaro-cli subcommand end to end against the simulated board on the in-process link.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "camera/nt99141_driver.h"
#include "camera/tuning_profile.h"
#include "cli/cli_runner.h"
#include "cli/cli_sim_bench.h"
#include "cli/cli_test_support.h"
#include "link/camera_status.h"
#include "link/capture_replay.h"
#include "link/memory_link.h"
#include "sim/board_simulator.h"
#include "support/borrowed_handle.h"
#include "support/capture_frames.h"
#include "support/recording_link.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

using testing::TempDir;

// Catches a first watch line that says "streaming" for an adapter on which no video packet
// ever came.
TEST(CliSimTest, TheFirstWatchLineOfASilentBoardSaysNoVideo) {
  SimConfig config;
  config.faults.dropRatio = 1.0;
  SimBench bench(config);
  const auto r = bench.Run({"watch", "-i", "sim", "--seconds", "1", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(testing::JsonText(lines[0], "link"), "no-video") << lines[0];
  EXPECT_EQ(testing::JsonNumber(lines[0], "packets"), 0) << lines[0];
}

// Catches a replay whose result depends on the race with the monitor (the board's type null
// when the file ended before the monitor's look had told the camera): every run's last line
// names the board its packets name.
TEST(CliSimTest, AShortReplayGivesTheSameResultEveryRun) {
  TempDir dir;
  const std::string pcap = dir.File("short.pcap");
  testing::WriteBytes(pcap, testing::CaptureFileBytes(testing::VideoPackets(3 * 1442)));
  SimBench bench;
  for (int run = 0; run < 6; ++run) {
    const auto r = bench.Run({"watch", "-i", "file:" + pcap, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string last = testing::Lines(r.out).back();
    EXPECT_EQ(testing::JsonNumber(last, "type"), 5) << "run " << run << ": " << last;
    EXPECT_EQ(testing::JsonText(last, "link"), "replay-ended") << last;
  }
}

// Catches a capture file that plays at its recorded pace by default (a watch of an hour's capture
// taking an hour), and --timing original that plays it as fast as it reads.
TEST(CliSimTest, TimingOriginalPlaysACaptureAtItsRecordedPace) {
  TempDir dir;
  const std::string pcap = dir.File("paced.pcap");
  // Six frames of 1442 records, 3 s from the first record to the last.
  constexpr int kRecords = 6 * 1442;
  testing::WriteBytes(
      pcap, testing::CaptureFileBytes(testing::VideoPackets(kRecords), testing::kLinkTypeEthernet,
                                      3'000'000 / (kRecords - 1)));
  // The pace is that of the frames the replay indexes (the first, begun before the line numbers
  // first start again, is none of them).
  const Result<std::shared_ptr<CaptureReplay>> index = CaptureReplay::Open(pcap);
  ASSERT_TRUE(index.Ok()) << index.Reason();
  const auto span = (*index)->Marks().back().time - (*index)->Marks().front().time;
  ASSERT_GT(span, std::chrono::seconds(1));
  SimBench bench;
  for (const bool original : {false, true}) {
    SCOPED_TRACE(original ? "--timing original" : "default");
    std::vector<std::string> args = {"watch", "-i", "file:" + pcap, "--seconds", "20", "--json"};
    if (original) args.insert(args.end(), {"--timing", "original"});
    const auto start = std::chrono::steady_clock::now();
    const auto r = bench.Run(args);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testing::JsonText(testing::Lines(r.out).back(), "link"), "replay-ended") << r.out;
    if (original) {
      EXPECT_GE(took, span * 9 / 10) << "played faster than recorded";
    } else {
      EXPECT_LT(took, span / 2) << "the default kept the recorded pace";
    }
  }
}

// Catches a register write that goes out unpaired, to the wrong bus, or with the wrong bytes.
TEST(CliSimTest, WriteRegSendsOnePairedWrite) {
  SimBench bench;
  auto r = bench.Run({"write-reg", "-i", "sim", "0x3109", "0x84"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 0x84 to register 0x3109 on bus 0x60 (2 frames)\n");
  r = bench.Run({"write-reg", "-i", "sim", "--bus", "0x54", "0x32F2", "128"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(bench.WaitForBoard());
  const auto records = bench.Sim().Commands().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].Paired());
  EXPECT_TRUE(records[1].Paired());
  EXPECT_EQ(records[0].write, (RegisterWrite{0x60, 0x3109, 0x84}));
  EXPECT_EQ(records[1].write, (RegisterWrite{0x54, 0x32F2, 0x80}));
}

// Catches tables sent with the wrong model's bus address, past their first non-entry line, or a
// miscounted report.
TEST(CliSimTest, LoadTableWritesTheEntriesWithTheModelsBus) {
  TempDir dir;
  const std::string table = dir.File("t.txt");
  const std::string text =
      "{0x3060,0x01},\n{ 0x32F2 , 0x80 },\n{0x3109,0x84} // note\n\n{0x1,0x2},\n";
  testing::WriteBytes(table,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SimBench bench;
  const auto r = bench.Run({"load-table", "-i", "sim", "--model", "nt99141", table});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "3 register writes sent to bus 0x54 (6 frames)\n");
  ASSERT_TRUE(bench.WaitForBoard());
  EXPECT_EQ(bench.Sim().Commands().RegisterWrites(),
            (std::vector<RegisterWrite>{
                {0x54, 0x3060, 0x01}, {0x54, 0x32F2, 0x80}, {0x54, 0x3109, 0x84}}));
}

// Catches a setting that goes to the wrong driver, or a no-op reported as success.
TEST(CliSimTest, SetUsesTheTypesDriverAndRefusesWhatItLacks) {
  SimBench bench;
  auto r = bench.Run({"set", "-i", "sim", "--type", "5", "exposure", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("exposure 100 on NT99141 (type 5): 5 register writes"), std::string::npos)
      << r.out;
  ASSERT_TRUE(bench.WaitForBoard());
  EXPECT_EQ(bench.Sim().Commands().Registers(0x54),
            (std::map<std::uint16_t, std::uint8_t>{
                {0x32B8, 112}, {0x32B9, 88}, {0x32BC, 100}, {0x32BD, 107}, {0x32BE, 93}}));

  r = bench.Run({"set", "-i", "sim", "--type", "5", "wdr", "10"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tessaro-cli: the driver for NT99141 (type 5) has no wdr setting; nothing was sent\n");
  r = bench.Run({"set", "-i", "sim", "--type", "0", "brightness", "10"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("aptina (type 0) has no brightness setting"), std::string::npos) << r.err;
}

std::string ReadText(const std::string& path) {
  const auto bytes = testing::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every command that writes appends its writes to --journal FILE as table lines saying bus,
// time and command; the file then loads as a table that puts the board's registers back as
// they were (register by register) on a fresh board.
TEST(CliSimTest, JournalAppendsWritesThatLoadBackAsATable) {
  TempDir dir;
  const std::string journal = dir.File("journal.txt");
  std::map<std::uint16_t, std::uint8_t> tuned;
  {
    SimBench bench;
    ASSERT_EQ(bench.Run({"write-reg", "-i", "sim", "--journal", journal, "0x3109", "0x84"}).code,
              0);
    const auto set =
        bench.Run({"set", "-i", "sim", "--type", "1", "--journal", journal, "brightness", "200"});
    ASSERT_EQ(set.code, 0) << set.err;
    ASSERT_TRUE(bench.WaitForBoard());
    tuned = bench.Sim().Commands().Registers(0x60);
  }
  const std::string text = ReadText(journal);
  ASSERT_FALSE(tuned.empty());
  EXPECT_EQ(text.substr(0, 28), "{0x3109,0x84}, // bus 0x60, ") << text;
  EXPECT_NE(text.find("UTC, tessaro-cli write-reg\n"), std::string::npos) << text;
  EXPECT_NE(text.find("UTC, tessaro-cli set brightness\n"), std::string::npos) << text;

  SimBench fresh;
  const auto r = fresh.Run({"load-table", "-i", "sim", journal});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fresh.WaitForBoard());
  EXPECT_EQ(fresh.Sim().Commands().Registers(0x60), tuned);
}

// A journal that cannot be appended to stops the command before anything is sent.
TEST(CliSimTest, UnwritableJournalSendsNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink(dir.File("elsewhere.txt"), dir.File("link.txt"));
  SimBench bench;
  for (const auto& [name, why] :
       {std::pair{"folder", "is a directory"}, {"link.txt", "is a symbolic link"}}) {
    const auto r =
        bench.Run({"write-reg", "-i", "sim", "--journal", dir.File(name), "0x3109", "0x84"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tessaro-cli: cannot append to journal " + dir.File(name) + ": " + why +
                         "; nothing was sent\n");
  }
  ASSERT_TRUE(bench.WaitForBoard());
  EXPECT_TRUE(bench.Sim().Commands().Records().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.txt")));
}

// A profile makes the writes of the settings it holds, in the controls' order; a bad profile is
// refused whole with one line, sending nothing.
TEST(CliSimTest, ProfileApplyWritesLikeTheSettingsAndRefusesBadFiles) {
  TempDir dir;
  TuningProfile profile;
  profile.brightness = 200;
  profile.exposure = 50;
  profile.frameRate = 15;
  profile.powerFrequency = 1;
  profile.colorMode = 1;
  std::string error;
  ASSERT_TRUE(SaveProfile(dir.File("day.ini"), profile, "day", error)) << error;

  // The window's controls on one NT99141 driver, set by hand in the profile's order.
  testing::RecordingLink link;
  Nt99141Driver driver(&link, DriverContext{&link});
  driver.SetBrightness(200);
  driver.SetContrast(128);
  driver.SetSaturation(128);
  driver.SetSharpness(128);
  driver.SetExposure(50);
  driver.SetWdr(128);
  driver.SetFrameRate(15);
  driver.SetPowerFrequency(1);
  driver.SetColorMode(1);
  const std::vector<RegisterWrite> byHand = link.Writes();

  SimBench bench;
  auto r = bench.Run({"profile", "apply", "-i", "sim", "--type", "5", dir.File("day.ini")});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(bench.WaitForBoard());
  EXPECT_FALSE(byHand.empty());
  const auto applied = bench.Sim().Commands().RegisterWrites();
  ASSERT_EQ(applied.size(), byHand.size());
  EXPECT_EQ(applied, byHand);

  testing::WriteBytes(dir.File("bad.ini"),
                      std::span(reinterpret_cast<const std::uint8_t*>("brightness = 300\n"), 17));
  SimBench untouched;
  for (const std::string name : {"bad.ini", "missing.ini"}) {
    r = untouched.Run({"profile", "apply", "-i", "sim", "--type", "5", dir.File(name)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err.rfind("tessaro-cli: profile refused, nothing sent: " + dir.File(name) + ": ", 0), 0u)
        << r.err;
  }
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);
  ASSERT_TRUE(untouched.WaitForBoard());
  EXPECT_TRUE(untouched.Sim().Commands().Records().empty());
}

// Catches a wrong Pelco-D row, speed or address, or a press without its stop.
TEST(CliSimTest, PtzPressesHoldsAndReleases) {
  SimBench bench;
  const auto r =
      bench.Run({"ptz", "-i", "sim", "--address", "1", "--speed", "10", "--hold", "50", "right"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "right: FF 01 00 02 0A 00 0D, then stop: FF 01 00 00 00 00 01\n");
  const auto zoom = bench.Run({"ptz", "-i", "sim", "--hold", "0", "zoom-in"});
  ASSERT_EQ(zoom.code, 0) << zoom.err;
  ASSERT_TRUE(bench.WaitForBoard());
  const auto records = bench.Sim().Commands().Records();
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) EXPECT_TRUE(record.Paired() && record.checksumOk);
  EXPECT_EQ(bench.Sim().Commands().PelcoMessages(),
            (std::vector<PelcoMessage>{{1, 0x00, 0x02, 10, 0x00},
                                       {1, 0, 0, 0, 0},
                                       {0, 0x00, 0x40, 0x10, 0x10},
                                       {0, 0, 0, 0, 0}}));
}

// Catches a release that an interruption skips (the head would keep moving), and a hold cut
// short by a signal that exits 0 with the normal success line.
TEST(CliSimTest, PtzInterruptedDuringHoldStillReleases) {
  SimBench bench;
  bench.Interrupted() = true;
  const auto start = std::chrono::steady_clock::now();
  const auto r = bench.Run({"ptz", "-i", "sim", "--hold", "60000", "up"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tessaro-cli: up interrupted after ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" of 60000 ms; the stop was sent: FF 00 00 00 00 00 00\n")) << r.err;
  ASSERT_TRUE(bench.WaitForBoard());
  const auto messages = bench.Sim().Commands().PelcoMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], (PelcoMessage{0, 0, 0, 0, 0}));
}

// Catches a table walk that ignores Ctrl-C (a 200,000-line table ran for minutes), goes on past
// the write in progress, or miscounts what went out.
TEST(CliSimTest, LoadTableStopsBetweenWritesWhenInterrupted) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "{0x3060,0x01},\n";
  const std::string table = dir.File("long.txt");
  testing::WriteBytes(table,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SimBench bench;
  SimBench::Result r;
  const auto start = std::chrono::steady_clock::now();
  std::thread run([&] { r = bench.Run({"load-table", "-i", "sim", table}); });
  // Interrupted once the walk is under way (a slow sanitizer build may take a while to open).
  while (bench.Sim().Commands().RegisterWrites().empty() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto interrupted = std::chrono::steady_clock::now();
  bench.Interrupted() = true;
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
  EXPECT_EQ(r.code, 1);
  ASSERT_TRUE(bench.WaitForBoard());
  const std::size_t written = bench.Sim().Commands().RegisterWrites().size();
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 20'000u);
  EXPECT_EQ(r.err, "tessaro-cli: interrupted: " + std::to_string(written) +
                       " register writes sent to bus 0x60 (" + std::to_string(2 * written) +
                       " frames); the rest of " + table + " was not sent\n");
}

struct LossCase {
  const char* name;
  SimFaults faults;
  int perFrameMissing;  // -1: random drops, checked against the reference count
};

class CliWatchLossTest : public ::testing::TestWithParam<LossCase> {};

// Catches counters that miss or double-count what the board left out: every packet sent is
// seen, and the half-lines missing in completed frames are exactly those the losses make.
TEST_P(CliWatchLossTest, JsonCountsWhatTheBoardDropped) {
  SimConfig config;
  config.faults = GetParam().faults;
  SimBench bench(config);
  // Started here, so that this thread both starts and stops it; the link holds what the board
  // sends until the watch reads it.
  bench.Sim().Start();
  SimBench::Result r;
  std::thread watch([&] { r = bench.Run({"watch", "-i", "sim", "--seconds", "4", "--json"}); });
  // A second of stream, longer on a starved machine until a few frames are out; the watch runs
  // on past the board's stop, so its last line holds everything the board sent.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000) &&
         (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000) ||
          bench.Sim().Stats().framesSent < 4)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bench.Sim().Stop();
  watch.join();
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const std::string& last = lines.back();
  const SimStats sent = bench.Sim().Stats();

  EXPECT_EQ(testing::JsonNumber(last, "packets"), static_cast<long long>(sent.packetsSent));
  EXPECT_EQ(testing::JsonNumber(last, "kernel_drops"), 0);
  EXPECT_EQ(testing::JsonNumber(last, "interface_drops"), 0);
  EXPECT_EQ(testing::JsonNumber(last, "ignored"), 0);
  EXPECT_EQ(testing::JsonNumber(last, "invalid"), 0);
  EXPECT_EQ(testing::JsonNumber(last, "out_of_range"), 0);
  EXPECT_EQ(testing::JsonNumber(last, "width"), 1280);
  EXPECT_EQ(testing::JsonNumber(last, "height"), 720);
  EXPECT_EQ(testing::JsonNumber(last, "simulated_link_drops"), 0);
  // What the board said while it was sending: the first line's.
  const std::string& first = lines.front();
  EXPECT_EQ(testing::JsonNumber(first, "schema"), 2);
  EXPECT_EQ(testing::JsonNumber(first, "type"), kTypeNT99141);
  EXPECT_EQ(testing::JsonText(first, "type_name"), "NT99141");
  EXPECT_EQ(testing::JsonNumber(first, "version"), kDefaultSimVersion);
  EXPECT_EQ(testing::JsonRaw(first, "alarm"), "false");  // bit 1 set: "Alarm Off"
  for (const char* key : {"frames", "fps", "truncated", "seconds"}) {
    EXPECT_GE(testing::JsonNumber(last, key), 0) << key;
  }

  const long long frames = testing::JsonNumber(last, "frames");
  EXPECT_GE(frames, 3) << "up to 30 frames were sent";
  testing::HalfLineReference reference(720);
  for (int line : bench.Tee().Lines()) reference.Take(line);
  ASSERT_EQ(static_cast<long long>(reference.Frames()), frames);
  const long long missing = testing::JsonNumber(last, "missing_half_lines");
  EXPECT_EQ(missing, static_cast<long long>(reference.Missing()));
  if (GetParam().perFrameMissing >= 0) {
    // The first frame also lacks its last row: that line arrives after a frame completes.
    EXPECT_EQ(missing, 2 + frames * GetParam().perFrameMissing);
  } else {
    EXPECT_GT(sent.packetsDropped, 0u);
    EXPECT_GT(missing, 2);
    EXPECT_LE(missing, 2 + static_cast<long long>(sent.packetsDropped));
  }
}

SimFaults Faults(std::vector<int> left, std::vector<int> right, double ratio = 0) {
  SimFaults f;
  f.dropLeftLines = std::move(left);
  f.dropRightLines = std::move(right);
  f.dropRatio = ratio;
  return f;
}

INSTANTIATE_TEST_SUITE_P(Losses, CliWatchLossTest,
                         ::testing::Values(LossCase{"none", Faults({}, {}), 0},
                                           LossCase{"left", Faults({100, 300}, {}), 2},
                                           LossCase{"right", Faults({}, {5}), 1},
                                           LossCase{"both", Faults({10}, {10, 700}), 3},
                                           LossCase{"ratio1", Faults({}, {}, 0.001), -1},
                                           LossCase{"ratio5", Faults({}, {}, 0.005), -1}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a readable watch line that drops a counter or the status the operator looks for.
TEST(CliSimTest, WatchPrintsAReadableLinePerSecond) {
  SimConfig config;
  config.type = kTypeOVIR;
  config.version = 7;
  config.flags = 0x01;  // alarm bit clear
  SimBench bench(config);
  const auto r = bench.Run({"watch", "-i", "sim", "--seconds", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  const std::string& line = lines[0];
  EXPECT_TRUE(line.starts_with("frames ")) << line;
  for (const char* part : {"/s) 1280x720 OV-IR version 7 Alarm On | packets ", " ignored 0 ",
                           " truncated 0 ", " invalid 0 ", " out-of-range 0 ",
                           " missing-half-lines ", "| drops kernel ", " interface 0"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
}

// Catches a snapshot that is torn, stale, mirrored or taken before a whole frame arrived.
TEST(CliSimTest, SnapshotMatchesTheBoardsPattern) {
  TempDir dir;
  SimBench bench;
  const std::string bmp = dir.File("shot.bmp");
  const auto r = bench.Run({"snapshot", "-i", "sim", bmp});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto image = testing::ReadBmp(bmp);
  ASSERT_TRUE(image);
  EXPECT_EQ(testing::MatchPattern(*image, kLayout720,
                                  static_cast<std::uint32_t>(bench.Sim().Stats().framesSent + 1)),
            "");
}

// Catches a snapshot written (or reported as written) when no frame arrived in time.
TEST(CliSimTest, SnapshotTimesOutWithoutFrames) {
  TempDir dir;
  SimConfig config;
  config.faults.dropRightLines = {719};  // line H - 1 never completes a frame
  SimBench bench(config);
  const std::string bmp = dir.File("shot.bmp");
  const auto r = bench.Run({"snapshot", "-i", "sim", "--timeout", "1", bmp});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tessaro-cli: timed out after 0 complete frames (3 needed); nothing written\n");
  EXPECT_FALSE(std::filesystem::exists(bmp));
}

// Catches an upgrade that reports success without the board holding the exact image.
TEST(CliSimTest, UpgradeCompletesByteExact) {
  TempDir dir;
  const auto image = testing::RandomImage(20 * 1024 + 13, 7);
  const std::string path = dir.File("image.bin");
  testing::WriteBytes(path, image);
  SimBench bench;
  bench.Sim().Upgrade().ExpectImage(image);
  const auto r = bench.Run({"upgrade", "-i", "sim", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "100%");
  EXPECT_EQ(
      lines.back(),
      "upgrade complete: 20493 bytes in 321 blocks; the board answered 0xAA after each of 321 "
      "blocks");
  const UpgradeReport report = bench.Sim().Upgrade().Report();
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.matchesExpected, true);
  EXPECT_EQ(report.blocksReceived, 321);
}

// Catches an upgrade that hangs or claims success when the board stops acknowledging, and the
// progress bar that a terminal gets.
TEST(CliSimTest, UpgradeWithoutAcknowledgementGivesUp) {
  TempDir dir;
  const std::string path = dir.File("image.bin");
  testing::WriteBytes(path, testing::RandomImage(4096, 3));
  SimConfig config;
  config.faults.noAck = true;
  SimBench bench(config);
  bench.Env().outputIsTerminal = true;
  const auto r = bench.Run({"upgrade", "-i", "sim", "--timeout", "1", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "tessaro-cli: upgrade stopped at 0%: no acknowledgement for start frame 1 of 3 for 1 s\n");
  EXPECT_EQ(r.out, "\r[........................................] 0%\n");
}

// Catches a capture file that analysers cannot read, or a replay that sees other frames.
TEST(CliSimTest, RecordThenReplayGivesTheSameFrames) {
  TempDir dir;
  const std::string pcap = dir.File("stream.pcap");
  // The snapshot below needs three whole frames, with some to spare. A starved machine (two
  // cores, a sanitizer) sends far fewer than the board's 30 a second, so the recording is made
  // longer until the file holds them.
  constexpr std::uint64_t kWholeFramesWanted = 6;
  std::optional<testing::PcapFile> file;
  std::optional<testing::HalfLineReference> reference;
  for (int seconds = 1; seconds <= 16; seconds *= 2) {
    SimBench bench;
    const auto r = bench.Run({"record", "-i", "sim", "--seconds", std::to_string(seconds), pcap});
    ASSERT_EQ(r.code, 0) << r.err;
    file = testing::ReadPcapFile(pcap);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->linkType, 1u) << "Ethernet";
    EXPECT_EQ(file->snapLength, 65536u);
    EXPECT_EQ(r.out,
              "recorded " + std::to_string(file->records.size()) + " frames to " + pcap + "\n");
    EXPECT_EQ(file->records.size(), bench.Tee().Lines().size());
    reference.emplace(720);
    for (const auto& record : file->records) {
      reference->Take(GetBigEndian16(&record[kLineNumberOffset]));
    }
    if (reference->Frames() >= kWholeFramesWanted) break;
  }
  ASSERT_GE(reference->Frames(), kWholeFramesWanted) << "even 16 s of the board gave fewer";

  SimBench replay;  // its board never starts: only the file is read
  auto r = replay.Run({"watch", "-i", "file:" + pcap, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string last = testing::Lines(r.out).back();
  EXPECT_EQ(testing::JsonNumber(last, "packets"), static_cast<long long>(file->records.size()));
  EXPECT_EQ(testing::JsonNumber(last, "frames"), static_cast<long long>(reference->Frames()));
  EXPECT_EQ(testing::JsonNumber(last, "missing_half_lines"),
            static_cast<long long>(reference->Missing()));

  const std::string bmp = dir.File("replay.bmp");
  r = replay.Run({"snapshot", "-i", "file:" + pcap, bmp});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto image = testing::ReadBmp(bmp);
  ASSERT_TRUE(image);
  EXPECT_EQ(testing::MatchPattern(*image, kLayout720, 100), "");

  r = replay.Run({"write-reg", "-i", "file:" + pcap, "1", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tessaro-cli: file:" + pcap +
                       " is a capture file replayed read-only; nothing can be sent on it\n");
}

// Catches --start or --frames that miss their frames: watch counts exactly the frames asked for,
// snapshot --start writes the very frame the file holds there (the same file as one written
// from that frame read start to end), and both are refused off a capture file or past its end.
TEST(CliSimTest, StartAndFramesPickTheFilesFrames) {
  TempDir dir;
  const std::string pcap = dir.File("stream.pcap");
  {
    SimBench bench;
    const auto r = bench.Run({"record", "-i", "sim", "--seconds", "1", pcap});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string error;
  const auto frames = testing::WholeFramesOf(pcap, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(frames.size(), 5u);

  SimBench replay;
  auto r = replay.Run({"watch", "-i", "file:" + pcap, "--start", "1", "--frames", "3", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::JsonNumber(testing::Lines(r.out).back(), "frames"), 3);

  for (const int at : {0, 3}) {
    const std::string written = dir.File("frame" + std::to_string(at) + ".bmp");
    r = replay.Run({"snapshot", "-i", "file:" + pcap, "--start", std::to_string(at), written});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string expected = dir.File("expected" + std::to_string(at) + ".bmp");
    std::string why;
    ASSERT_EQ(WriteSnapshot(expected.c_str(), frames[static_cast<std::size_t>(at)].data(),
                            kLayout720.width, kLayout720.height, &why),
              0)
        << why;
    EXPECT_EQ(testing::ReadBytes(written), testing::ReadBytes(expected)) << "frame " << at;
  }

  r = replay.Run({"watch", "-i", "sim", "--start", "1", "--seconds", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tessaro-cli: --start and --frames need a capture file (-i file:PATH), not sim\n");
  r = replay.Run({"snapshot", "-i", "file:" + pcap, "--start", "100000", dir.File("x.bmp")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("frame 100000 is outside 0.."), std::string::npos) << r.err;
}

enum class RecordSetup {
  kOutputIsTheInput,   // record -i file:in.pcap in.pcap
  kOutputIsAHardLink,  // another name of the input
  kOutputIsASymlink,   // a link to a file that must stay as it is
  kDiskFull,           // writes fail with "File too large" (a file size limit)
  kInterrupted,        // Ctrl-C after half a second
};

struct RecordCase {
  const char* name;
  RecordSetup setup;
  const char* says;  // "OUT" is the output path
};

class CliRecordTest : public ::testing::TestWithParam<RecordCase> {};

// Catches a recording that destroys its own input, writes through a symbolic link, keeps
// capturing for its whole --seconds on a full disk with a vague "write error", or leaves a
// half-written file (or a temporary one) where an earlier recording was.
TEST_P(CliRecordTest, RefusesOrFailsAndKeepsWhatWasThere) {
  const RecordCase& c = GetParam();
  TempDir dir;
  const std::string input = dir.File("in.pcap");
  const auto inputBytes = testing::CaptureFileBytes(testing::VideoPackets(10));
  testing::WriteBytes(input, inputBytes);
  const std::string earlier = dir.File("earlier.pcap");
  const std::vector<std::uint8_t> earlierBytes = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  testing::WriteBytes(earlier, earlierBytes);

  std::string output = earlier;
  std::string adapter = "sim";
  int seconds = 30;
  switch (c.setup) {
    case RecordSetup::kOutputIsTheInput:
      output = input;
      adapter = "file:" + input;
      break;
    case RecordSetup::kOutputIsAHardLink:
      output = dir.File("same.pcap");
      ASSERT_EQ(::link(input.c_str(), output.c_str()), 0);
      adapter = "file:" + input;
      break;
    case RecordSetup::kOutputIsASymlink:
      output = dir.File("link.pcap");
      ASSERT_EQ(::symlink(earlier.c_str(), output.c_str()), 0);
      break;
    case RecordSetup::kDiskFull:
    case RecordSetup::kInterrupted:
      break;
  }

  SimBench bench;
  SimBench::Result r;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args = {"record", "-i", adapter, "--seconds", std::to_string(seconds),
                                   output};
  if (c.setup == RecordSetup::kDiskFull) {
    // As a full disk would, but for this process only: writes beyond 200 kB fail.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 200'000;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    r = bench.Run(args);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  } else if (c.setup == RecordSetup::kInterrupted) {
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      bench.Interrupted() = true;
    });
    r = bench.Run(args);
    stopper.join();
  } else {
    r = bench.Run(args);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out, "");
  std::string says = c.says;
  says.replace(says.find("OUT"), 3, output);
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;

  EXPECT_EQ(testing::ReadBytes(input), inputBytes);
  EXPECT_EQ(testing::ReadBytes(earlier), earlierBytes);
  if (c.setup == RecordSetup::kOutputIsASymlink) {
    EXPECT_TRUE(std::filesystem::is_symlink(output));
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++files;
  const std::size_t expected =
      c.setup == RecordSetup::kOutputIsAHardLink || c.setup == RecordSetup::kOutputIsASymlink ? 3u
                                                                                              : 2u;
  EXPECT_EQ(files, expected) << "no temporary file may be left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRecordTest,
    ::testing::Values(RecordCase{"OutputIsTheInput", RecordSetup::kOutputIsTheInput,
                                 "cannot write OUT: it is the capture file being read"},
                      RecordCase{"OutputIsAHardLink", RecordSetup::kOutputIsAHardLink,
                                 "cannot write OUT: it is the capture file being read"},
                      RecordCase{"OutputIsASymlink", RecordSetup::kOutputIsASymlink,
                                 "cannot write OUT: is a symbolic link"},
                      RecordCase{"DiskFull", RecordSetup::kDiskFull,
                                 " frames: File too large; nothing written to OUT"},
                      RecordCase{"Interrupted", RecordSetup::kInterrupted,
                                 " frames; nothing written to OUT"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches an upgrade that goes on sending an image that grows (it reached 200 %) or reports a
// change of the image as something else.
TEST(CliSimTest, UpgradeOfAChangingImageSaysWhatChanged) {
  struct Case {
    const char* name;
    std::size_t newLength;  // the image's length after the change, at the 20th block
    const char* says;
  } cases[] = {
      {"grew", 2 * 64 * 2000,
       "image.bin grew while it was sent (128000 bytes at the start, 256000 now)"},
      {"shrank", 64 * 1000,
       "upgrade ended at 50%: image.bin got shorter while it was sent (128000 bytes at the start, "
       "64000 now)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("image.bin");
    testing::WriteBytes(path, testing::RandomImage(64 * 2000, 5));
    SimConfig config;
    config.fps = 1;  // one answer per packet, about 1,400 a second: the change comes early

    SimBench bench(config);
    std::thread changer([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (bench.Sim().Upgrade().Report().blocksReceived < 20 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::filesystem::resize_file(path, c.newLength);
    });
    const auto r = bench.Run({"upgrade", "-i", "sim", path});
    changer.join();
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.find("200%"), std::string::npos) << r.out;
    std::string says = c.says;
    says.replace(says.find("image.bin"), 9, path);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    const UpgradeReport report = bench.Sim().Upgrade().Report();
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_LE(report.blocksReceived, 2000);
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" is replaced by a temporary directory
  int code;
  const char* errorPart;
};

class CliFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Catches a failure that exits 0, prints nothing, or says more than one line.
TEST_P(CliFailureTest, GivesOneClearLineAndNonZeroExit) {
  TempDir dir;
  testing::WriteBytes(dir.File("empty.bin"), {});
  const std::string bad = "# not a table\n{0x3060,0x01},\n";
  testing::WriteBytes(dir.File("bad.txt"),
                      std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
  // 2 GiB without a newline, sparse: only what is read costs anything.
  testing::WriteBytes(dir.File("huge.txt"), {});
  ASSERT_EQ(::truncate(dir.File("huge.txt").c_str(), 2LL << 30), 0);
  std::vector<std::string> args = GetParam().args;
  auto expand = [&](std::string text) {
    if (const auto at = text.find("DIR"); at != std::string::npos) text.replace(at, 3, dir.Path());
    return text;
  };
  for (auto& arg : args) arg = expand(arg);
  SimBench bench;
  const auto r = bench.Run(args);
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_NE(r.err.find(expand(GetParam().errorPart)), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "exactly one line: " << r.err;
  EXPECT_TRUE(r.err.starts_with("tessaro-cli: ")) << r.err;
  ASSERT_TRUE(bench.WaitForBoard());
  EXPECT_TRUE(bench.Sim().Commands().Records().empty()) << "nothing may be sent";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailureTest,
    ::testing::Values(FailureCase{"BadNumber",
                                  {"write-reg", "-i", "sim", "0x31G9", "0x84"},
                                  2,
                                  "bad number for ADDR: '0x31G9'"},
                      FailureCase{"MissingAdapter",
                                  {"write-reg", "-i", "nosuchif0", "1", "2"},
                                  1,
                                  "cannot open nosuchif0: "},
                      FailureCase{"MissingCaptureFile",
                                  {"watch", "-i", "file:DIR/none.pcap"},
                                  1,
                                  "cannot open file:DIR/none.pcap: "},
                      FailureCase{"MissingTable",
                                  {"load-table", "-i", "sim", "DIR/none.txt"},
                                  1,
                                  "cannot read table file DIR/none.txt: No such file or directory"},
                      FailureCase{"TableIsADirectory",
                                  {"load-table", "-i", "sim", "DIR"},
                                  1,
                                  "cannot read table file DIR: is a directory"},
                      FailureCase{"TableWithoutEntry",
                                  {"load-table", "-i", "sim", "DIR/bad.txt"},
                                  1,
                                  "the first line is not a register entry"},
                      FailureCase{"TableWithoutNewlines",
                                  {"load-table", "-i", "sim", "DIR/huge.txt"},
                                  1,
                                  "DIR/huge.txt: line 1 is longer than 65536 characters, so this "
                                  "is no register table; 0 register writes were sent before it"},
                      FailureCase{"MissingImage",
                                  {"upgrade", "-i", "sim", "DIR/none.bin"},
                                  1,
                                  "cannot read image DIR/none.bin: No such file or directory"},
                      FailureCase{"ImageIsADirectory",
                                  {"upgrade", "-i", "sim", "DIR"},
                                  1,
                                  "cannot read image DIR: is a directory"},
                      FailureCase{"EmptyImage",
                                  {"upgrade", "-i", "sim", "DIR/empty.bin"},
                                  1,
                                  "is empty; nothing to send"},
                      FailureCase{"UnwritableSnapshot",
                                  {"snapshot", "-i", "sim", "DIR/no/such/dir/x.bmp"},
                                  1,
                                  "cannot write DIR/no/such/dir/x.bmp"},
                      FailureCase{"UnwritableRecording",
                                  {"record", "-i", "sim", "--seconds", "1", "DIR/no/x.pcap"},
                                  1,
                                  "cannot write DIR/no/x.pcap: No such file or directory"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches an adapter list that hides the simulator, offers loopback, or misplaces the MTU
// warning around its threshold.
TEST(CliAdaptersTest, ListsOfferedDevicesWithTheMtuWarning) {
  CliEnvironment env = DefaultCliEnvironment();
  env.listDevices = [](std::vector<DeviceInfo>& devices, std::string&) {
    devices = {{"lo", "", true},       {"eth0", "Onboard", false},      {"eth1", "", false},
               {"eth2", "USB", false}, {"any", "Pseudo-device", false}, {"eth3", "", false}};
    return 0;
  };
  env.interfaceMtu = [](const std::string& name) {
    return name == "eth0" ? 1500 : name == "eth1" ? 1991 : name == "eth2" ? 1992 : -1;
  };
  std::ostringstream out, err;
  ASSERT_EQ(RunCliCommandLine(std::vector<std::string>{"adapters"}, env, out, err), 0);
  EXPECT_EQ(out.str(),
            "eth0\tOnboard\t! MTU 1500 is below 1992: 1080p packets (2006 bytes) would be dropped\n"
            "eth1\t\t! MTU 1991 is below 1992: 1080p packets (2006 bytes) would be dropped\n"
            "eth2\tUSB\n"
            "eth3\t\n"
            "sim\tsimulated camera board\n");
  EXPECT_EQ(err.str(), "");
}

// Catches a failed listing of the host's adapters that exits 0 (a script reads "no adapters"),
// loses libpcap's reason, spreads it over several lines, or drops the simulated board.
TEST(CliAdaptersTest, FailedListingKeepsTheSimulatorAndExitsOne) {
  CliEnvironment env = DefaultCliEnvironment();
  env.listDevices = [](std::vector<DeviceInfo>&, std::string& error) {
    error = "socket: Operation not permitted\n(while listing)";
    return -1;
  };
  std::ostringstream out, err;
  EXPECT_EQ(RunCliCommandLine(std::vector<std::string>{"adapters"}, env, out, err), 1);
  EXPECT_EQ(out.str(), "sim\tsimulated camera board\n");
  EXPECT_EQ(err.str(),
            "tessaro-cli: listing the host's adapters failed: socket: Operation not "
            "permitted (while listing)\n");
}

// Catches adapters --json that prints display strings or made-up values where the system told
// nothing (an MTU of -1, a state of a device whose state is unknown), quotes numbers, or loses
// the listing's failure.
TEST(CliAdaptersTest, JsonHoldsValuesAndNullsAndTheListingFailure) {
  CliEnvironment env = DefaultCliEnvironment();
  env.listDevices = [](std::vector<DeviceInfo>& devices, std::string&) {
    DeviceInfo eth0{"eth0", "Onboard \"A\"", false};
    eth0.stateKnown = true;
    eth0.up = true;
    eth0.mac = "52:54:00:12:34:56";
    devices = {eth0, {"eth1", "", false}};
    return 0;
  };
  env.interfaceMtu = [](const std::string& name) { return name == "eth0" ? 1500 : -1; };
  std::ostringstream out, err;
  ASSERT_EQ(RunCliCommandLine(std::vector<std::string>{"adapters", "--json"}, env, out, err), 0);
  EXPECT_EQ(out.str(),
            "{\"schema\":1,\"adapters\":["
            "{\"name\":\"eth0\",\"description\":\"Onboard \\\"A\\\"\",\"simulated\":false,"
            "\"mac\":\"52:54:00:12:34:56\",\"up\":true,\"carrier\":false,\"mtu\":1500,\"mtu_too_"
            "low\":true},"
            "{\"name\":\"eth1\",\"description\":null,\"simulated\":false,\"mac\":null,\"up\":null,"
            "\"carrier\":null,\"mtu\":null,\"mtu_too_low\":false},"
            "{\"name\":\"sim\",\"description\":\"simulated camera "
            "board\",\"simulated\":true,\"mac\":null,"
            "\"up\":null,\"carrier\":null,\"mtu\":null,\"mtu_too_low\":false}],"
            "\"list_error\":null}\n");

  env.listDevices = [](std::vector<DeviceInfo>&, std::string& error) {
    error = "socket: Operation not permitted";
    return -1;
  };
  std::ostringstream failedOut, failedErr;
  EXPECT_EQ(
      RunCliCommandLine(std::vector<std::string>{"adapters", "--json"}, env, failedOut, failedErr),
      1);
  EXPECT_NE(failedOut.str().find("\"list_error\":\"socket: Operation not permitted\"}"),
            std::string::npos)
      << failedOut.str();
  EXPECT_NE(failedOut.str().find("{\"name\":\"sim\""), std::string::npos);
}

}  // namespace
}  // namespace tessaro

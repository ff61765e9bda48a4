// The tessaro-cli program on one end of a veth pair, the tessaro-sim program on the other,
// both through libpcap: every subcommand end to end, and the failures a bench meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli_process.h"
#include "cli/cli_test_support.h"
#include "link/pcap_recorder.h"
#include "link/protocol.h"
#include "support/veth_pair.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using testing::Process;
using testing::TempDir;
using testing::WaitUntil;

std::vector<std::string> Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TESSARO_CLI_PATH);
  return args;
}

// A veth pair with tessaro-sim running on its far end.
class CliNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    veth_ = tessaro::testing::MakeVethPair();
    if (!veth_) GTEST_SKIP() << tessaro::testing::kNeedsNetAdmin;
  }
  const std::string& Near() const { return veth_->NearEnd(); }
  const std::string& Far() const { return veth_->FarEnd(); }

  std::unique_ptr<Process> StartSim(std::vector<std::string> options) {
    options.insert(options.begin(), TESSARO_SIM_PATH);
    options.push_back(Far());
    auto sim = std::make_unique<Process>(options, dir_, "sim" + std::to_string(++sims_));
    // The board streams once its banner is out; a starved machine takes seconds to start it.
    EXPECT_TRUE(WaitUntil([&] { return sim->Out().find("tessaro-sim on") != std::string::npos; },
                          std::chrono::seconds(30)))
        << "tessaro-sim did not start: " << sim->Err();
    return sim;
  }
  struct Result {
    int code;
    std::string out, err;
  };
  Result RunCli(std::vector<std::string> args) {
    Process p(Cli(std::move(args)), dir_, "cli" + std::to_string(++clis_));
    const int code = p.Wait();
    return {code, p.Out(), p.Err()};
  }
  // Stops the board and gives what it printed.
  static std::string StopSim(Process& sim) {
    sim.Interrupt();
    EXPECT_EQ(sim.Wait(), 0) << sim.Err();
    return sim.Out();
  }

  TempDir dir_;
  std::unique_ptr<tessaro::testing::VethPair> veth_;
  int sims_ = 0, clis_ = 0;
};

// The JSON lines of a watch, with the one key looked at.
std::vector<std::string> WatchLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : testing::Lines(out)) {
    if (line.starts_with("{")) lines.push_back(line);
  }
  return lines;
}

// Catches a watch that ends (exit 1, "the capture stopped") or freezes for good when its
// adapter is unplugged, a link drop that goes unsaid, and a resumed stream whose counters start
// over: the lines say the link is down and then that the adapter is gone, the video comes back
// by itself once the adapter is back under its name, and the watch ends well at --seconds.
TEST_F(CliNetTest, WatchSaysAndSurvivesALinkDropAndAnUnpluggedAdapter) {
  auto sim = StartSim({"--fps", "10"});
  // The watch's first line, a second in, says streaming once the board's video is on the cable;
  // a sanitized board takes a while to render its first frame.
  {
    tessaro::testing::RawSocket near(Near());
    ASSERT_TRUE(near.Ok()) << near.Error();
    std::vector<unsigned char> buffer(9000);
    ASSERT_GT(near.Receive(buffer.data(), static_cast<int>(buffer.size()), 30'000), 0)
        << "no video from the board";
  }
  Process watch(Cli({"watch", "-i", Near(), "--seconds", "22", "--json"}), dir_, "watch");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The far end goes down: no carrier on ours.
  ASSERT_TRUE(veth_->SetFarEndUp(false));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(veth_->SetFarEndUp(true));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The adapter is unplugged, with the board behind it, and comes back 3 s later.
  sim->Signal(SIGKILL);
  sim->Wait();
  ASSERT_TRUE(veth_->Unplug());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(veth_->PlugIn());
  auto again = StartSim({"--fps", "10"});
  ASSERT_NE(watch.WaitFor(std::chrono::seconds(40)), -2) << "still running after 40 s";
  EXPECT_EQ(watch.Wait(), 0) << watch.Err();
  StopSim(*again);

  const auto lines = WatchLines(watch.Out());
  ASSERT_GE(lines.size(), 20u) << watch.Out();
  std::vector<std::string> states;
  for (const std::string& line : lines) {
    const std::string state = testing::JsonText(line, "link");
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  const auto has = [&](const char* state) {
    return std::find(states.begin(), states.end(), state) != states.end();
  };
  EXPECT_TRUE(has("link-down")) << watch.Out();
  EXPECT_TRUE(has("adapter-gone")) << watch.Out();
  EXPECT_EQ(states.front(), "streaming") << watch.Out();
  EXPECT_EQ(states.back(), "streaming") << watch.Out();
  // The counters went on across the unplug: the last line has more frames than any before.
  long long most = 0;
  for (const std::string& line : lines) {
    const long long frames = testing::JsonNumber(line, "frames");
    EXPECT_GE(frames, most) << line;
    most = std::max(most, frames);
  }
  EXPECT_GT(testing::JsonNumber(lines.back(), "fps"), 0) << lines.back();
  EXPECT_NE(watch.Out().find("\"reason\":\"The interface disappeared\""), std::string::npos)
      << watch.Out();
}

// Catches a register write whose frames differ from the 80-byte pair, or that the board does
// not log as one paired write.
TEST_F(CliNetTest, WriteRegPutsTheFramePairOnTheWire) {
  auto sim = StartSim({"--log", "--fps", "5"});
  tessaro::testing::RawSocket wire(Far());
  ASSERT_TRUE(wire.Ok()) << wire.Error();
  // Read while the program runs: the board's own video would overflow the socket otherwise.
  std::vector<std::vector<std::uint8_t>> commands;
  std::thread reader([&] {
    unsigned char buffer[9100];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (commands.size() < 2 && std::chrono::steady_clock::now() < end) {
      const int n = wire.Receive(buffer, sizeof buffer, 100);
      if (n > 0 && buffer[0] == kBoardAddressByte) commands.emplace_back(buffer, buffer + n);
    }
  });
  const auto r = RunCli({"write-reg", "-i", Near(), "0x3109", "0x84"});
  reader.join();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 0x84 to register 0x3109 on bus 0x60 (2 frames)\n");
  ASSERT_EQ(commands.size(), 2u);
  std::vector<std::uint8_t> expected(80, 0);
  const std::uint8_t head[] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x60, 0x31, 0x09, 0x84};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(commands[0], expected);
  expected[kStrobeOffset] = 0x00;
  EXPECT_EQ(commands[1], expected);
  EXPECT_NE(StopSim(*sim).find("register write: bus 0x60 reg 0x3109 = 0x84\n"), std::string::npos);
}

// Catches wrong Pelco-D bytes or a missing stop through the real adapter.
TEST_F(CliNetTest, PtzSendsTheMoveAndTheStop) {
  auto sim = StartSim({"--log", "--fps", "5"});
  const auto r = RunCli({"ptz", "-i", Near(), "--address", "1", "--speed", "10", "right"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string said =
      "pelco-d: addr 1 cmd 0x00 0x02 data 0x0A 0x00\n"
      "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n";
  // The frames are on the wire when the command ends; the board logs them once it read them.
  (void)WaitUntil([&] { return sim->Out().find(said) != std::string::npos; });
  const std::string log = StopSim(*sim);
  EXPECT_NE(log.find(said), std::string::npos) << log;
}

// Catches table and setting writes that do not reach the board through libpcap.
TEST_F(CliNetTest, LoadTableAndSetReachTheBoard) {
  auto sim = StartSim({"--log", "--fps", "5"});
  const std::string table = dir_.File("ov.txt");
  const std::string text = "{0x3012,0x12},\n{0x3013,0x34},\n";
  testing::WriteBytes(table,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto r = RunCli({"load-table", "-i", Near(), "--model", "ov10633", table});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2 register writes sent to bus 0x60 (4 frames)\n");
  r = RunCli({"set", "-i", Near(), "--type", "5", "exposure", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string said =
      "register write: bus 0x60 reg 0x3012 = 0x12\n"
      "register write: bus 0x60 reg 0x3013 = 0x34\n"
      "register write: bus 0x54 reg 0x32B8 = 0x70\n";
  (void)WaitUntil([&] { return sim->Out().find(said) != std::string::npos; });
  const std::string log = StopSim(*sim);
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_NE(log.find("7 register writes, 0 Pelco-D messages, 0 unpaired"), std::string::npos)
      << log;
}

// Catches an upgrade that ends early, mis-sums a block, or reports success without the board
// holding the exact image.
TEST_F(CliNetTest, UpgradeOfARandomImageIsByteExactAtTheBoard) {
  const auto image = testing::RandomImage(100 * 1024 + 7, 11);
  const std::string path = dir_.File("image.bin");
  testing::WriteBytes(path, image);
  // Each answer rides on one video packet: a gentle rate keeps a slow sanitizer build from
  // dropping one, after which the upgrade would wait for good.
  auto sim = StartSim({"--expect-image", path, "--fps", "10"});
  const auto r = RunCli({"upgrade", "-i", Near(), path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(
      "100%\nupgrade complete: 102407 bytes in 1601 blocks; the board answered 0xAA after each "
      "of 1601 blocks\n"))
      << r.out;
  const std::string log = StopSim(*sim);
  EXPECT_NE(
      log.find("upgrade: complete, 1601 of 1601 blocks, 102407 bytes, no errors, image matches"),
      std::string::npos)
      << log;
}

// Catches two upgrades interleaved on one adapter from two programs (the board left a corrupt
// image while each says every block was acknowledged): the second is refused at once, naming the
// program that holds the adapter, register writes from a third still go out, and the board's
// image is exactly the first's.
TEST_F(CliNetTest, ASecondUpgradeOnTheAdapterIsRefusedAtOnce) {
  // 320 blocks: a few seconds at the board's pace, long enough for the others to start.
  const auto image = testing::RandomImage(20 * 1024, 5);
  const std::string path = dir_.File("image.bin");
  testing::WriteBytes(path, image);
  const std::string other = dir_.File("other.bin");
  testing::WriteBytes(other, testing::RandomImage(20 * 1024, 6));
  auto sim = StartSim({"--expect-image", path, "--fps", "10", "--log"});
  Process first(Cli({"upgrade", "-i", Near(), path}), dir_, "first");
  ASSERT_TRUE(first.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (first.Out().find("1%") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(first.Out().find("1%"), std::string::npos) << first.Err();
  const auto second = RunCli({"upgrade", "-i", Near(), other});
  const auto write = RunCli({"write-reg", "-i", Near(), "0x3109", "0x84"});
  const int firstCode = first.WaitFor(std::chrono::seconds(120));
  const std::string log = StopSim(*sim);

  EXPECT_EQ(second.code, 1) << second.out;
  EXPECT_NE(second.err.find("another firmware upgrade is running on " + Near() +
                            ", held by tessaro-cli (pid "),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.out.find('%'), std::string::npos) << "nothing sent: " << second.out;
  EXPECT_EQ(write.code, 0) << write.err;
  EXPECT_NE(log.find("register write: bus 0x60 reg 0x3109 = 0x84\n"), std::string::npos) << log;
  EXPECT_EQ(firstCode, 0) << first.Err();
  EXPECT_NE(log.find("upgrade: complete, 320 of 320 blocks, 20480 bytes, no errors, image matches"),
            std::string::npos)
      << log;
}

// The lines of a journal file (one per register write that went out).
std::size_t JournalLines(const std::string& path) {
  const std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
  return testing::Lines(std::string(bytes.begin(), bytes.end())).size();
}

// Counts the register writes the board logged.
std::size_t BoardWrites(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = log.find("register write: ", at)) != std::string::npos; ++at) {
    ++count;
  }
  return count;
}

// Catches sends into a link without carrier reported as sent and journalled (the kernel drops
// them without a word): a fresh tessaro-cli knows the carrier from the open, and a send fails
// with the reason; nothing reaches the board or the journal.
TEST_F(CliNetTest, SendsWithoutCarrierFailAndAreNotJournalled) {
  auto sim = StartSim({"--log", "--fps", "5"});
  ASSERT_TRUE(veth_->SetFarEndUp(false));
  const std::string journal = dir_.File("journal.txt");
  const auto write = RunCli({"write-reg", "-i", Near(), "--journal", journal, "0x3109", "0x84"});
  const auto ptz = RunCli({"ptz", "-i", Near(), "--hold", "100", "right"});
  ASSERT_TRUE(veth_->SetFarEndUp(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames still on their way
  const std::string log = StopSim(*sim);
  EXPECT_EQ(write.code, 1);
  EXPECT_NE(write.err.find(Near() + " has no link (no carrier); nothing was sent"),
            std::string::npos)
      << write.err;
  EXPECT_EQ(JournalLines(journal), 0u);
  EXPECT_EQ(ptz.code, 1);
  EXPECT_NE(ptz.err.find("the press was not sent: " + Near() + " has no link (no carrier)"),
            std::string::npos)
      << ptz.err;
  EXPECT_EQ(BoardWrites(log), 0u) << log;
  EXPECT_EQ(log.find("pelco-d:"), std::string::npos) << log;
}

// Catches a table load through a link drop that goes on sending into the dead link and
// journals every line: it stops at the drop, says how many went out, and the journal holds
// exactly the writes the far end received.
TEST_F(CliNetTest, ATableThatMeetsADeadLinkStopsThere) {
  auto sim = StartSim({"--log", "--fps", "5"});
  const std::string table = dir_.File("long.txt");
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "{0x3012,0x12},\n";
  testing::WriteBytes(table,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const std::string journal = dir_.File("journal.txt");
  Process load(Cli({"load-table", "-i", Near(), "--journal", journal, table}), dir_, "load");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (BoardWrites(sim->Out()) < 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(veth_->SetFarEndUp(false));
  const int code = load.WaitFor(std::chrono::seconds(30));
  ASSERT_TRUE(veth_->SetFarEndUp(true));
  // The writes that left before the drop may still be on their way to the board's log: it is
  // read once it holds as many as the journal (or after the wait, when it never does).
  (void)WaitUntil([&] { return BoardWrites(sim->Out()) >= JournalLines(journal); });
  const std::string log = StopSim(*sim);
  ASSERT_NE(code, -2) << "still sending 30 s after the drop";
  EXPECT_EQ(code, 1);
  const std::size_t received = BoardWrites(log);
  EXPECT_GE(received, 200u);
  EXPECT_LT(received, 20'000u);
  EXPECT_EQ(JournalLines(journal), received);
  // The reason is the link's: no carrier, or the kernel's own refusal as the link goes.
  EXPECT_NE(load.Err().find(": the table stopped there, after " + std::to_string(received) +
                            " register writes sent to bus 0x60 (" + std::to_string(2 * received) +
                            " frames)"),
            std::string::npos)
      << load.Err();
}

// Catches a setting that reaches tessaro-sim's register map but not its picture: over the cable,
// tessaro-cli set brightness 255 raises the mean of Y that tessaro-cli measure reads from the
// flat field well above brightness 0 (the NT99141's offset is half a code per step).
TEST_F(CliNetTest, BrightnessReachesThePicture) {
  auto sim = StartSim({"--fps", "10", "--scene", "flat"});
  auto meanAfter = [&](const char* value) {
    const auto set = RunCli({"set", "-i", Near(), "--type", "5", "brightness", value});
    EXPECT_EQ(set.code, 0) << set.err;
    const auto r = RunCli({"measure", "-i", Near(), "--seconds", "3", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto line = r.out.rfind("\"y\":{");  // the last line's Y
    const std::string key = "\"mean\":";
    const auto at = line == std::string::npos ? line : r.out.find(key, line);
    return at == std::string::npos ? -1.0 : std::stod(r.out.substr(at + key.size()));
  };
  const double dark = meanAfter("0");
  const double bright = meanAfter("255");
  EXPECT_GT(dark, 0);
  EXPECT_GT(bright - dark, 40) << dark << " -> " << bright;
  StopSim(*sim);
}

// Catches a snapshot that is not the board's picture after the trip through libpcap.
TEST_F(CliNetTest, SnapshotMatchesTheBoardsPattern) {
  // A gentle rate: a sanitizer build reading at full rate drops packets, and a frame with lost
  // lines keeps older rows, which is not what this test is about.
  auto sim = StartSim({"--fps", "5", "--scene", "bars"});  // the pattern is checked
  const std::string bmp = dir_.File("shot.bmp");
  const auto r = RunCli({"snapshot", "-i", Near(), bmp});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto image = testing::ReadBmp(bmp);
  ASSERT_TRUE(image);
  // The board has been running a few seconds at most: 30 frames a second.
  EXPECT_EQ(testing::MatchPattern(*image, kLayout720, 3000), "");
  StopSim(*sim);
}

struct NetLossCase {
  const char* name;
  std::vector<std::string> simOptions;
  int perFrameMissing;  // -1: random drops
};

class CliNetWatchTest : public CliNetTest, public ::testing::WithParamInterface<NetLossCase> {};

long long SummaryNumber(const std::string& summary, const std::string& after) {
  const auto at = summary.find(after);
  if (at == std::string::npos) return -1;
  std::size_t start = summary.rfind(' ', at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return std::stoll(summary.substr(start, at - start));
}

// Catches loss counters that disagree with what the board left out, over a real adapter: every
// packet sent is counted, and the missing half-lines are the dropped ones.
TEST_P(CliNetWatchTest, JsonCountsWhatTheBoardDropped) {
  Process watch(Cli({"watch", "-i", Near(), "--json"}), dir_, "watch");
  ASSERT_TRUE(watch.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the capture is open by then
  std::vector<std::string> options = GetParam().simOptions;
  // The bars: a board that sends from its first second, whatever the build's speed.
  options.insert(options.end(), {"--seconds", "1", "--scene", "bars"});
  auto sim = StartSim(options);
  ASSERT_EQ(sim->Wait(), 0) << sim->Err();
  // Ctrl-C ends the watch once the board is quiet and libpcap's read time-out (1 s) has handed
  // over the last packets; its last line then counts everything sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  watch.Interrupt();
  ASSERT_EQ(watch.Wait(), 0) << watch.Err();
  const std::string summary = sim->Out();
  const long long sent = SummaryNumber(summary, " packets (");
  const long long dropped = SummaryNumber(summary, " left out");
  ASSERT_GT(sent, 0) << summary;

  const auto lines = testing::Lines(watch.Out());
  ASSERT_GE(lines.size(), 2u) << watch.Out();
  const std::string& last = lines.back();
  EXPECT_EQ(testing::JsonNumber(last, "kernel_drops"), 0) << last;
  EXPECT_EQ(testing::JsonNumber(last, "packets"), sent) << last;
  EXPECT_EQ(testing::JsonText(last, "type_name"), "NT99141");
  const long long frames = testing::JsonNumber(last, "frames");
  const long long missing = testing::JsonNumber(last, "missing_half_lines");
  EXPECT_GE(frames, 3);
  if (GetParam().perFrameMissing >= 0) {
    // The first frame also lacks its last row: that line arrives after a frame completes.
    EXPECT_EQ(missing, 2 + frames * GetParam().perFrameMissing) << last;
  } else {
    EXPECT_GT(dropped, 0);
    EXPECT_GT(missing, 2);
    EXPECT_LE(missing, 2 + dropped);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Losses, CliNetWatchTest,
    ::testing::Values(NetLossCase{"none", {}, 0},
                      NetLossCase{"lines", {"--drop-left", "10,20", "--drop-right", "10,700"}, 4},
                      NetLossCase{"ratio", {"--drop-ratio", "0.002"}, -1}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a recording that misses or alters frames: the file replays into exactly the frames
// and losses the capture saw.
TEST_F(CliNetTest, RecordThenReplayGivesTheSameFrames) {
  auto sim = StartSim({"--drop-right", "300", "--scene", "bars"});  // a full second of frames
  const std::string pcap = dir_.File("stream.pcap");
  auto r = RunCli({"record", "-i", Near(), "--seconds", "1", pcap});
  ASSERT_EQ(r.code, 0) << r.err;
  StopSim(*sim);
  const auto file = testing::ReadPcapFile(pcap);
  ASSERT_TRUE(file);
  ASSERT_GT(file->records.size(), 3u * 1441u);
  for (const auto& record : file->records) ASSERT_EQ(record.size(), kLayout720.minLength);
  // An independent reader (installed with the project's packages) takes the file too.
  Process tcpdump({"tcpdump", "-r", pcap, "-nn", "-c", "3"}, dir_, "tcpdump");
  ASSERT_TRUE(tcpdump.Started());
  EXPECT_EQ(tcpdump.Wait(), 0) << tcpdump.Err();
  EXPECT_EQ(testing::Lines(tcpdump.Out()).size(), 3u) << tcpdump.Out();
  testing::HalfLineReference reference(720);
  for (const auto& record : file->records)
    reference.Take(GetBigEndian16(&record[kLineNumberOffset]));

  r = RunCli({"watch", "-i", "file:" + pcap, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string last = testing::Lines(r.out).back();
  EXPECT_EQ(testing::JsonNumber(last, "packets"), static_cast<long long>(file->records.size()));
  EXPECT_EQ(testing::JsonNumber(last, "frames"), static_cast<long long>(reference.Frames()));
  EXPECT_EQ(testing::JsonNumber(last, "missing_half_lines"),
            static_cast<long long>(reference.Missing()));

  const std::string bmp = dir_.File("replay.bmp");
  r = RunCli({"snapshot", "-i", "file:" + pcap, bmp});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto image = testing::ReadBmp(bmp);
  ASSERT_TRUE(image);
  // Row 299 (line 300) lacks its right half in every frame.
  EXPECT_EQ(testing::MatchPattern(*image, kLayout720, 3000, {299}), "");
}

// Catches a capture piped in from tcpdump that is not read as it arrives, or a watch that waits
// past --seconds for a writer that has nothing to write (tcpdump holds its output until a block
// fills, so on a quiet cable not even the file header comes).
TEST_F(CliNetTest, TcpdumpPipedIntoWatchEndsOnTime) {
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "board streaming" : "quiet cable");
    std::unique_ptr<Process> sim;
    if (streaming) sim = StartSim({"--fps", "5"});
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Process tcpdump({"tcpdump", "-i", Near(), "-w", "-"}, dir_, "tcpdump",
                    testing::Redirect{.stdoutFd = ends[1]});
    Process watch(Cli({"watch", "-i", "file:-", "--seconds", "2", "--json"}), dir_, "watch",
                  testing::Redirect{.stdinFd = ends[0]});
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(tcpdump.Started());
    const int code = watch.WaitFor(std::chrono::seconds(15));
    tcpdump.Interrupt();
    tcpdump.Wait();
    ASSERT_NE(code, -2) << "still running after 15 s";
    EXPECT_EQ(code, 0) << watch.Err();
    EXPECT_LT(watch.Ran(), std::chrono::seconds(5));
    const auto lines = testing::Lines(watch.Out());
    ASSERT_EQ(lines.size(), 2u) << watch.Out();
    if (streaming) {
      EXPECT_GT(testing::JsonNumber(lines.back(), "packets"), 1000) << lines.back();
      EXPECT_EQ(testing::JsonText(lines.back(), "type_name"), "NT99141");
      StopSim(*sim);
    } else {
      EXPECT_EQ(testing::JsonNumber(lines.back(), "packets"), 0) << lines.back();
    }
  }
}

// Catches a missing privilege reported as anything but a clear, non-zero refusal.
TEST_F(CliNetTest, WithoutCapNetRawTheOpenIsRefused) {
  // The program must be reachable by an unprivileged user: run a copy from an open directory.
  const std::string copy = dir_.File("tessaro-cli");
  std::filesystem::copy_file(TESSARO_CLI_PATH, copy);
  chmod(dir_.Path().c_str(), 0755);
  chmod(copy.c_str(), 0755);
  Process probe({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"}, dir_,
                "probe");
  if (probe.Wait() != 0) GTEST_SKIP() << "cannot run a program as user nobody: " << probe.Err();

  Process p({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy, "watch", "-i",
             Near(), "--seconds", "1"},
            dir_, "nobody");
  EXPECT_EQ(p.Wait(), 1);
  const std::string err = p.Err();
  EXPECT_TRUE(err.starts_with("tessaro-cli: cannot open " + Near() + ": ")) << err;
  EXPECT_NE(err.find("CAP_NET_RAW"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

// Catches the MTU warning missing on a real adapter that cannot carry 1080p, or shown on one
// that can.
TEST_F(CliNetTest, AdaptersWarnsBelowTheMtuFor1080p) {
  const auto r = RunCli({"adapters"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(Near() + "\t\n"), std::string::npos) << r.out;
  Process lower({"ip", "link", "set", "dev", Near(), "mtu", "1500"}, dir_, "ip");
  ASSERT_EQ(lower.Wait(), 0) << lower.Err();
  const auto warned = RunCli({"adapters"});
  EXPECT_NE(
      warned.out.find(
          Near() + "\t\t! MTU 1500 is below 1992: 1080p packets (2006 bytes) would be dropped\n"),
      std::string::npos)
      << warned.out;
  EXPECT_TRUE(warned.out.ends_with("sim\tsimulated camera board\n"));
}

// Catches a nonexistent adapter or bad number that exits 0 or says nothing.
TEST_F(CliNetTest, BadAdapterAndBadNumberFailInOneLine) {
  auto r = RunCli({"snapshot", "-i", "tsvnosuch0", dir_.File("x.bmp")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tessaro-cli: cannot open tsvnosuch0: ")) << r.err;
  r = RunCli({"write-reg", "-i", Near(), "0x3109", "0x84x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(
      r.err,
      "tessaro-cli: bad number for VALUE: '0x84x' (write decimal digits or 0x and hex digits)\n");
  EXPECT_EQ(r.out, "");
}

// Catches a record that keeps only what the board sent (the host's commands go out from another
// program), or a replay of that record that hands the host's frames to the reader.
TEST_F(CliNetTest, RecordWhileWriteRegRunsHoldsBothSides) {
  auto sim = StartSim({"--fps", "10"});
  const std::string pcap = dir_.File("talk.pcap");
  Process record(Cli({"record", "-i", Near(), "--seconds", "2", pcap}), dir_, "record");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto w = RunCli({"write-reg", "-i", Near(), "--bus", "0x60", "0x3109", "0x84"});
  ASSERT_EQ(w.code, 0) << w.err;
  ASSERT_EQ(record.Wait(), 0) << record.Err();
  StopSim(*sim);

  const auto file = testing::ReadPcapFile(pcap);
  ASSERT_TRUE(file);
  std::vector<std::vector<std::uint8_t>> commands;
  std::size_t video = 0, videoAfterCommands = 0;
  for (const auto& r : file->records) {
    if (IsHostFrame(r)) {
      commands.push_back(r);
    } else if (r.size() == kLayout720.minLength) {
      ++video;
      if (commands.size() == 2) ++videoAfterCommands;
    }
  }
  ASSERT_EQ(commands.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(commands[i].size(), kCommandFrameSize);
    EXPECT_EQ(commands[i][kStrobeOffset], i == 0 ? kStrobeFirst : kStrobeSecond);
    EXPECT_EQ(commands[i][15], 0x60);
    EXPECT_EQ(GetBigEndian16(&commands[i][16]), 0x3109u);
    EXPECT_EQ(commands[i][18], 0x84);
  }
  EXPECT_GT(video, 0u);
  EXPECT_GT(videoAfterCommands, 0u) << "the commands sit in the stream where they were sent";

  // The replay hands over what the board sent, as the live adapter does.
  const auto r = RunCli({"watch", "-i", "file:" + pcap, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string last = testing::Lines(r.out).back();
  EXPECT_EQ(testing::JsonNumber(last, "packets"), static_cast<long long>(file->records.size() - 2));
  EXPECT_EQ(testing::JsonNumber(last, "ignored"), 0);
}

// tshark's fields of each frame of a capture, read with the project's dissector.
class TsharkFields {
 public:
  static inline const std::vector<std::string> kNames = {"tessaro.cmd.strobe",
                                                         "tessaro.reg.bus",
                                                         "tessaro.reg.addr",
                                                         "tessaro.reg.value",
                                                         "tessaro.pelco.addr",
                                                         "tessaro.pelco.cmd2",
                                                         "tessaro.pelco.data1",
                                                         "tessaro.pelco.checksum_ok",
                                                         "tessaro.upgrade.code",
                                                         "tessaro.upgrade.count",
                                                         "tessaro.upgrade.index",
                                                         "tessaro.upgrade.length",
                                                         "tessaro.upgrade.block_sum_ok",
                                                         "tessaro.upgrade.running_sum_ok",
                                                         "tessaro.video.format",
                                                         "tessaro.video.line",
                                                         "tessaro.video.type",
                                                         "tessaro.video.version",
                                                         "_ws.malformed",
                                                         "_ws.expert.message",
                                                         "frame.protocols"};
  using Row = std::map<std::string, std::string>;

  // Runs tshark on `capture`; the rows in frame order, or empty with Error() set.
  std::vector<Row> Read(const std::string& capture, const TempDir& dir) {
    // A home of its own: personal preferences or an installed copy of the plugin would change
    // what is read.
    std::vector<std::string> args = {"env",
                                     "HOME=" + dir.Path(),
                                     "XDG_CONFIG_HOME=" + dir.Path(),
                                     "tshark",
                                     "-X",
                                     std::string("lua_script:") + TESSARO_DISSECTOR_PATH,
                                     "-r",
                                     capture,
                                     "-T",
                                     "fields",
                                     "-E",
                                     "separator=/t",
                                     "-E",
                                     "occurrence=a",
                                     "-E",
                                     "aggregator=;"};
    for (const auto& name : kNames) {
      args.push_back("-e");
      args.push_back(name);
    }
    Process tshark(args, dir, "tshark" + std::to_string(++runs_));
    std::vector<Row> rows;
    if (!tshark.Started() || tshark.Wait() != 0) {
      error_ = "tshark failed: " + tshark.Err();
      return rows;
    }
    for (const std::string& line : testing::Lines(tshark.Out())) {
      Row row;
      std::stringstream in(line);
      std::string value;
      for (const auto& name : kNames) {
        if (!std::getline(in, value, '\t')) value.clear();
        if (!value.empty()) row[name] = value;
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  const std::string& Error() const { return error_; }

 private:
  int runs_ = 0;
  std::string error_;
};

// Catches a dissector that misreads a field of what the real programs put on a real cable, marks
// a sound frame malformed, or misses a corrupted checksum: write-reg, a Pelco-D move and stop, a
// 130-byte upgrade and a second each of 720p and 1080p, recorded by the record command.
TEST_F(CliNetTest, WiresharkReadsAConversationRecordedOnTheCable) {
  const std::string image = dir_.File("image.bin");
  testing::WriteBytes(image, testing::RandomImage(130, 5));
  const std::string pcap = dir_.File("conversation.pcap");
  // The bars: a second of 1080p goes out whole in any build.
  auto sim = StartSim({"--fps", "10", "--type", "5", "--version", "7", "--scene", "bars"});
  Process record(Cli({"record", "-i", Near(), "--seconds", "6", pcap}), dir_, "record");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(RunCli({"write-reg", "-i", Near(), "--bus", "0x60", "0x3109", "0x84"}).code, 0);
  ASSERT_EQ(RunCli({"ptz", "-i", Near(), "--address", "1", "--speed", "10", "right"}).code, 0);
  const auto upgrade = RunCli({"upgrade", "-i", Near(), image});
  ASSERT_EQ(upgrade.code, 0) << upgrade.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  StopSim(*sim);
  sim = StartSim({"--fps", "10", "--1080p", "--type", "5", "--version", "7", "--scene", "bars"});
  ASSERT_EQ(record.Wait(), 0) << record.Err();
  StopSim(*sim);

  // Copies of a Pelco-D message and of an upgrade block with a wrong checksum, appended.
  const auto file = testing::ReadPcapFile(pcap);
  ASSERT_TRUE(file);
  std::vector<std::vector<std::uint8_t>> records = file->records;
  const std::size_t recorded = records.size();
  for (const auto& r : file->records) {
    if (IsHostFrame(r) && r.size() == kCommandFrameSize && r[kPayloadOffset] == kPelcoSync) {
      records.push_back(r);
      records.back()[21] ^= 0x01;  // the Pelco-D checksum
      break;
    }
  }
  for (const auto& r : file->records) {
    if (IsHostFrame(r) && r.size() == kUpgradeFrameSize &&
        r[kUpgradeCodeOffset] == kUpgradeDataCode) {
      records.push_back(r);
      records.back()[kUpgradeBlockSumOffset] ^= 0x01;
      break;
    }
  }
  ASSERT_EQ(records.size(), recorded + 2);
  const std::string corrupted = dir_.File("corrupted.pcap");
  {
    const int fd = ::open(corrupted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    PcapRecorder writer;
    std::string error;
    ASSERT_EQ(writer.Open(fd, error), 0) << error;
    ::close(fd);
    timeval when{1, 0};
    for (const auto& r : records) {
      ASSERT_EQ(writer.Write(r, static_cast<std::uint32_t>(r.size()), when, error), 0) << error;
      ++when.tv_usec;
    }
    ASSERT_EQ(writer.Close(error), 0) << error;
  }

  TsharkFields tshark;
  const auto rows = tshark.Read(corrupted, dir_);
  ASSERT_EQ(rows.size(), records.size()) << tshark.Error();
  std::vector<std::string> regs, pelco, upgradeCodes;
  std::set<std::string> blocks;
  std::map<std::string, int> formats;
  for (std::size_t i = 0; i < recorded; ++i) {
    const auto& row = rows[i];
    auto field = [&](const std::string& name) {
      const auto it = row.find(name);
      return it == row.end() ? std::string("-") : it->second;
    };
    ASSERT_EQ(field("frame.protocols"), "eth:tessaro") << "frame " << i + 1;
    EXPECT_EQ(field("_ws.malformed"), "-") << "frame " << i + 1;
    EXPECT_EQ(field("_ws.expert.message"), "-") << "frame " << i + 1;
    if (field("tessaro.reg.addr") != "-") {
      regs.push_back(field("tessaro.cmd.strobe") + " " + field("tessaro.reg.bus") + " " +
                     field("tessaro.reg.addr") + " " + field("tessaro.reg.value"));
    } else if (field("tessaro.pelco.addr") != "-") {
      pelco.push_back(field("tessaro.cmd.strobe") + " " + field("tessaro.pelco.addr") + " " +
                      field("tessaro.pelco.cmd2") + " " + field("tessaro.pelco.data1") + " " +
                      field("tessaro.pelco.checksum_ok"));
    } else if (field("tessaro.upgrade.code") != "-") {
      const std::string code = field("tessaro.upgrade.code");
      if (upgradeCodes.empty() || upgradeCodes.back() != code) upgradeCodes.push_back(code);
      if (code == "0x77") {
        EXPECT_EQ(field("tessaro.upgrade.count") + " " + field("tessaro.upgrade.length") + " " +
                      field("tessaro.upgrade.block_sum_ok") + " " +
                      field("tessaro.upgrade.running_sum_ok"),
                  "3 130 1 1")
            << "frame " << i + 1;
        blocks.insert(field("tessaro.upgrade.index"));
      }
    } else {
      const std::string format = field("tessaro.video.format");
      ++formats[format];
      EXPECT_EQ(field("tessaro.video.type") + " " + field("tessaro.video.version"), "5 7")
          << "frame " << i + 1;
      const int line = std::stoi(field("tessaro.video.line"));
      EXPECT_LE(line, format == "1080" ? 1080 : 720) << "frame " << i + 1;
    }
  }
  EXPECT_EQ(regs, (std::vector<std::string>{"0xff 0x60 0x3109 0x84", "0x00 0x60 0x3109 0x84"}));
  EXPECT_EQ(pelco, (std::vector<std::string>{"0xff 1 0x02 10 1", "0x00 1 0x02 10 1",
                                             "0xff 1 0x00 0 1", "0x00 1 0x00 0 1"}));
  EXPECT_EQ(upgradeCodes, (std::vector<std::string>{"0x11", "0x33", "0x55", "0x77"}));
  EXPECT_EQ(blocks, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(formats.size(), 2u);
  EXPECT_GT(formats["720"], 0);
  EXPECT_GT(formats["1080"], 0);

  // The corrupted copies are flagged.
  EXPECT_EQ(rows[recorded].at("tessaro.pelco.checksum_ok"), "0");
  EXPECT_TRUE(rows[recorded].contains("_ws.expert.message"));
  EXPECT_EQ(rows[recorded + 1].at("tessaro.upgrade.block_sum_ok"), "0");
  EXPECT_TRUE(rows[recorded + 1].contains("_ws.expert.message"));
}

struct EndingCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" is replaced by the test's folder
  int signal;
  const char* started;  // what the board logs once the command is under way ("" for a record)
  const char* says;     // a part of the one line the command ends with
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class CliEndingSignal : public CliNetTest, public ::testing::WithParamInterface<EndingCase> {};

// Counts the hidden temporary files a recording makes beside its target.
int TemporaryFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".tessaro-")) ++count;
  }
  return count;
}

// Catches SIGHUP (a closed terminal, a dropped SSH session) killing the program in the middle of
// an action: the head left moving with no stop sent, a table whose count is not what the board
// received, a recording's hidden temporary file left behind; and SIGPIPE ending a hold. Each
// ends as SIGTERM ends it: exit 1 with what was done, the stop on the wire.
TEST_P(CliEndingSignal, EndsTheActionCleanly) {
  const EndingCase& c = GetParam();
  auto sim = StartSim({"--log", "--fps", "5"});
  const std::string table = dir_.File("long.txt");
  std::string text;
  for (int i = 0; i < 40'000; ++i) text += "{0x3012,0x12},\n";
  testing::WriteBytes(table,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const auto expand = [&](std::string arg) {
    if (const auto at = arg.find("DIR"); at != std::string::npos) arg.replace(at, 3, dir_.Path());
    return arg;
  };
  std::vector<std::string> args = {c.args.front(), "-i", Near()};
  for (std::size_t i = 1; i < c.args.size(); ++i) args.push_back(expand(c.args[i]));
  Process cli(Cli(args), dir_, "cli");
  ASSERT_TRUE(cli.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto underWay = [&] {
    if (std::string(c.started).empty()) return TemporaryFiles(dir_.Path()) == 1;
    return sim->Out().find(c.started) != std::string::npos;
  };
  while (!underWay() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(underWay()) << cli.Err();
  cli.Signal(c.signal);
  const int code = cli.WaitFor(std::chrono::seconds(20));
  // The last frames cross the pair: the board's log is read once it holds the stop, or the
  // writes the command says it sent.
  if (c.args.front() == "ptz") {
    (void)WaitUntil([&] {
      return sim->Out().find("pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n") != std::string::npos;
    });
  } else if (c.args.front() == "load-table") {
    const std::string err = cli.Err();
    const auto at = err.find("interrupted: ");
    const std::size_t sent = at == std::string::npos ? 0 : std::stoul(err.substr(at + 13));
    (void)WaitUntil([&] { return BoardWrites(sim->Out()) >= sent; });
  }
  const std::string log = StopSim(*sim);
  ASSERT_NE(code, -2) << "still running 20 s after the signal";
  const std::string err = cli.Err();
  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find(expand(c.says)), std::string::npos) << err;
  EXPECT_EQ(TemporaryFiles(dir_.Path()), 0);
  const std::string args0 = c.args.front();
  if (args0 == "ptz") {
    EXPECT_NE(log.find("pelco-d: addr 1 cmd 0x00 0x02 data 0x0A 0x00\n"
                       "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n"),
              std::string::npos)
        << log;
  } else if (args0 == "load-table") {
    std::size_t received = 0;
    for (std::size_t at = 0; (at = log.find("register write: bus 0x60", at)) != std::string::npos;
         ++at) {
      ++received;
    }
    EXPECT_GT(received, 0u);
    EXPECT_NE(err.find("interrupted: " + std::to_string(received) + " register writes sent"),
              std::string::npos)
        << err;
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.pcap")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliEndingSignal,
    ::testing::Values(EndingCase{"PtzHoldSighup",
                                 {"ptz", "--hold", "30000", "--address", "1", "right"},
                                 SIGHUP,
                                 "pelco-d: addr 1 cmd 0x00 0x02",
                                 "the stop was sent: FF 01 00 00 00 00 01"},
                      EndingCase{"PtzHoldSigterm",
                                 {"ptz", "--hold", "30000", "--address", "1", "right"},
                                 SIGTERM,
                                 "pelco-d: addr 1 cmd 0x00 0x02",
                                 "the stop was sent: FF 01 00 00 00 00 01"},
                      EndingCase{"LoadTableSighup",
                                 {"load-table", "DIR/long.txt"},
                                 SIGHUP,
                                 "register write:",
                                 "; the rest of DIR/long.txt was not sent"},
                      EndingCase{"RecordSighup",
                                 {"record", "--seconds", "30", "DIR/x.pcap"},
                                 SIGHUP,
                                 "",
                                 "frames; nothing written to DIR/x.pcap"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a closed standard output killing the program by SIGPIPE (a hold then never sends its
// stop): the write fails with its reason after the hold went out whole, press and stop.
TEST_F(CliNetTest, AClosedOutputIsThatOutputsFailure) {
  auto sim = StartSim({"--log", "--fps", "5"});
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);  // nobody reads: the first write meets EPIPE (SIGPIPE unless ignored)
  Process cli(Cli({"ptz", "-i", Near(), "--hold", "300", "--address", "1", "right"}), dir_, "cli",
              testing::Redirect{.stdoutFd = ends[1]});
  ::close(ends[1]);
  const int code = cli.WaitFor(std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string log = StopSim(*sim);
  EXPECT_EQ(code, 1) << "killed by SIGPIPE when -1: " << cli.Err();
  EXPECT_NE(cli.Err().find("writing to standard output failed: Broken pipe"), std::string::npos)
      << cli.Err();
  EXPECT_NE(log.find("pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tessaro

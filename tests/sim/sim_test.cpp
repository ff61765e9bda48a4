// The simulated board over the in-process link: the packets it sends, the commands it decodes,
// the upgrade it answers and the faults it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "camera/sensor_driver.h"
#include "link/command_frame.h"
#include "link/memory_link.h"
#include "ptz/pelco_table.h"
#include "sim/board_simulator.h"
#include "sim/open_adapter.h"
#include "sim/test_pattern.h"
#include "sim/wire_decoder.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::DecodedPacket;
using testing::DecodeWirePacket;
using testing::NoPause;
using testing::WireLayout;

// A board on the far end of an in-process link that waits for the reader instead of dropping,
// so a test sees every packet. The host end goes first on teardown, which frees a sender that
// waits for room.
struct Bench {
  explicit Bench(SimConfig config, bool lossless = true) {
    auto ends = CreateMemoryLink(
        {.bufferBytes = 1 << 20, .blockWhenFull = lossless, .readTimeout = 2000ms});
    board = std::move(ends.board);
    sim = std::make_unique<BoardSimulator>(board.get(), std::move(config));
    host = std::move(ends.host);
  }
  ~Bench() {
    host.reset();
    sim.reset();
  }
  // The next frame the board sent, copied.
  std::vector<std::uint8_t> Next() {
    CapturedFrame frame;
    for (int tries = 0; tries < 5; ++tries) {
      if (host->Next(frame) == kNextFrame) return {frame.bytes.begin(), frame.bytes.end()};
    }
    ADD_FAILURE() << "the board sent nothing";
    return {};
  }
  std::unique_ptr<CaptureHandle> board;
  std::unique_ptr<BoardSimulator> sim;
  std::unique_ptr<CaptureHandle> host;
};

struct LayoutCase {
  const VideoLayout* layout;
  const WireLayout* wire;
};

class SimStream : public ::testing::TestWithParam<LayoutCase> {};

// Catches a packet that strays from the layout: wrong length, address, line order, a pixel off
// from the pattern, status bytes at the wrong offset, stray non-zero bytes, or audio in a
// left-half packet; and a frame that does not change from one to the next.
TEST_P(SimStream, TwoFramesAreByteExactToTheLayout) {
  const auto [layout, wire] = GetParam();
  Bench bench({.layout = layout, .fps = 0, .type = 8, .version = 42, .flags = 0x05});
  ASSERT_EQ(bench.sim->Start(), 1);

  std::vector<std::uint8_t> row(static_cast<std::size_t>(wire->width) * 2);
  std::uint64_t samples = 0;
  for (std::uint32_t frame = 0; frame < 2; ++frame) {
    for (int line = 0; line <= wire->height; ++line) {
      if (line > 0) TestPatternRow(*layout, frame, line - 1, row);
      for (int half = 0; half < 2; ++half) {
        const auto bytes = bench.Next();
        DecodedPacket p;
        ASSERT_TRUE(DecodeWirePacket(bytes, *wire, p)) << "length " << bytes.size();
        ASSERT_EQ(p.length, wire->length);
        ASSERT_TRUE(p.addressOk);
        ASSERT_EQ(p.line, line);
        ASSERT_TRUE(p.unreadBytesZero) << "line " << line;
        ASSERT_EQ(p.type, 8);
        ASSERT_EQ(p.version, 42);
        ASSERT_EQ(p.flags, 0x05);
        ASSERT_EQ(p.reply, 0);
        if (line == 0) {
          ASSERT_TRUE(std::all_of(p.half.begin(), p.half.end(), [](auto b) { return b == 0; }));
        } else {
          const auto expected = std::span(row).subspan(half * wire->halfBytes, wire->halfBytes);
          ASSERT_TRUE(std::equal(p.half.begin(), p.half.end(), expected.begin()))
              << "frame " << frame << " line " << line << " half " << half;
        }
        if (half == 0) {
          ASSERT_FALSE(p.hasAudio);
        }
        if (p.hasAudio) {
          ASSERT_EQ(p.sample, ToneSample(samples));
          ++samples;
        }
      }
    }
  }
  // 8000 samples/s spread over the packets of 30 frames/s: 266.7 per frame.
  EXPECT_NEAR(static_cast<double>(samples), 2 * 8000.0 / 30, 1.0);

  std::vector<std::uint8_t> frame0(row.size()), frame1(row.size());
  TestPatternRow(*layout, 0, 20, frame0);
  TestPatternRow(*layout, 1, 20, frame1);
  EXPECT_NE(frame0, frame1);
  EXPECT_EQ(ReadFrameCounter(*layout, 20, frame1), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SimStream,
                         ::testing::Values(LayoutCase{&kLayout720, &testing::kWire720},
                                           LayoutCase{&kLayout1080, &testing::kWire1080}),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param.wire->height) + "p";
                         });

// Catches status setters that do not reach the wire while running, and an alarm that does not
// toggle.
TEST(SimStatus, SettersAndAlarmToggleReachPackets) {
  Bench bench({.fps = 0, .flags = 0x01, .alarmPeriodMs = 5, .audio = false});
  ASSERT_EQ(bench.sim->Start(), 1);
  bool sawAlarmSet = false, sawAlarmClear = false;
  for (int i = 0; i < 200000 && !(sawAlarmSet && sawAlarmClear); ++i) {
    DecodedPacket p;
    ASSERT_TRUE(DecodeWirePacket(bench.Next(), testing::kWire720, p));
    ASSERT_FALSE(p.hasAudio);
    (p.flags & 0x02 ? sawAlarmSet : sawAlarmClear) = true;
    ASSERT_EQ(p.flags & ~0x02, 0x01);
  }
  EXPECT_TRUE(sawAlarmSet && sawAlarmClear);

  bench.sim->SetAlarmPeriodMs(0);
  bench.sim->SetType(1);
  bench.sim->SetVersion(7);
  bench.sim->SetFlags(0x10);
  bool seen = false;
  for (int i = 0; i < 10000 && !seen; ++i) {
    DecodedPacket p;
    ASSERT_TRUE(DecodeWirePacket(bench.Next(), testing::kWire720, p));
    seen = p.type == 1 && p.version == 7 && p.flags == 0x10;
  }
  EXPECT_TRUE(seen);
}

// Catches a geometry change that tears a frame or never happens.
TEST(SimStatus, LayoutChangesAtAFrameBoundary) {
  Bench bench({.fps = 0, .audio = false});
  ASSERT_EQ(bench.sim->Start(), 1);
  int lastLine = bench.Next()[15];  // frame 0 has begun in 720p
  bench.sim->SetLayout(kLayout1080);
  for (int i = 0; i < 3 * 1442; ++i) {
    const auto bytes = bench.Next();
    if (bytes.size() == testing::kWire1080.length) {
      EXPECT_EQ(lastLine, 720) << "1080p began after line " << lastLine;
      DecodedPacket p;
      ASSERT_TRUE(DecodeWirePacket(bytes, testing::kWire1080, p));
      EXPECT_EQ(p.line, 0);
      return;
    }
    ASSERT_EQ(bytes.size(), testing::kWire720.length);
    lastLine = bytes[14] * 256 + bytes[15];
  }
  ADD_FAILURE() << "no 1080p packet";
}

// ---------------------------------------------------------------------------------------------
// Commands.

CommandFrame WithEnvelope(CommandFrame f, std::uint8_t strobe) {
  WriteCommandEnvelope(f, strobe);
  return f;
}

// Catches pairing faults: a command counted or reported twice, a lost copy not noted, a repeated
// command merged into one, a wrong checksum accepted, or a register map that keeps an old value.
TEST(SimCommandLog, PairsStrobeCopiesAndKeepsTheRegisterMap) {
  CommandLog log;
  std::vector<CommandRecord> heard;
  log.SetObserver([&](const CommandRecord& r) { heard.push_back(r); });
  auto take = [&](const CommandFrame& f) { log.Take(*ParseCommandFrame(f), f); };
  const auto write1 = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  const auto write2 = MakeRegisterWriteFrame(0x60, 0x3109, 0x85);
  const auto other = MakeRegisterWriteFrame(0x54, 0x3109, 0x01);
  auto badPelco = MakePelcoFrame({1, 0, 2, 10, 0});
  badPelco[21] ^= 1;

  take(WithEnvelope(write1, 0xFF));  // paired
  take(WithEnvelope(write1, 0x00));
  take(WithEnvelope(write1, 0xFF));  // the same command again: a new one
  take(WithEnvelope(write1, 0x00));
  take(WithEnvelope(write2, 0xFF));  // second copy lost
  take(WithEnvelope(other, 0x00));   // first copy lost
  take(WithEnvelope(badPelco, 0xFF));
  take(WithEnvelope(badPelco, 0x00));
  take(WithEnvelope(write1, 0x7E));  // neither strobe value

  const auto records = log.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_TRUE(records[0].Paired());
  EXPECT_TRUE(records[1].Paired());
  EXPECT_TRUE(records[2].sawFirst && !records[2].sawSecond);
  EXPECT_TRUE(!records[3].sawFirst && records[3].sawSecond);
  EXPECT_EQ(records[4].kind, CommandRecord::Kind::Pelco);
  EXPECT_FALSE(records[4].checksumOk);
  EXPECT_EQ(log.UnpairedCount(), 2u);
  // Each command is heard once, with its pairing already settled.
  ASSERT_EQ(heard.size(), 5u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].Paired(), records[i].Paired()) << i;
    EXPECT_EQ(heard[i].write, records[i].write) << i;
  }
  EXPECT_EQ(log.BadStrobeCount(), 1u);
  EXPECT_TRUE(log.PelcoMessages().empty());
  EXPECT_EQ(log.RegisterWrites().size(), 4u);
  EXPECT_EQ(log.ReadRegister(0x60, 0x3109), 0x85);
  EXPECT_EQ(log.ReadRegister(0x54, 0x3109), 0x01);
  EXPECT_FALSE(log.ReadRegister(0x54, 0x3108).has_value());
}

// Catches host commands that the board decodes differently from what the host meant.
TEST(SimCommands, HostRegisterWriteAndPtzDecodeBackExactly) {
  Bench bench({.fps = 0}, /*lossless=*/false);
  ASSERT_EQ(bench.sim->Start(), 1);
  NoPause pacer;
  SensorDriver driver(bench.host.get(), {.pacer = &pacer});
  driver.WriteRegister(0x3109, 0x84);
  EXPECT_TRUE(SendPtzCommand(bench.host.get(), 24, false, 10, 1, pacer).Ok());  // "→" press
  EXPECT_TRUE(SendPtzCommand(bench.host.get(), 24, true, 10, 1, pacer).Ok());   // its release

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (bench.sim->Commands().Records().size() < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  bench.sim->Stop();
  const auto records = bench.sim->Commands().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(bench.sim->Commands().RegisterWrites(),
            (std::vector<RegisterWrite>{{0x60, 0x3109, 0x84}}));
  EXPECT_EQ(bench.sim->Commands().PelcoMessages(),
            (std::vector<PelcoMessage>{{1, 0x00, 0x02, 0x0A, 0x00}, {1, 0, 0, 0, 0}}));
  EXPECT_EQ(bench.sim->Commands().UnpairedCount(), 0u);
  EXPECT_EQ(bench.sim->Stats().commandFrames, 6u);
}

// Catches malformed frames from the host that crash the board, reach the command log or the
// upgrade, or stop it from hearing the next good command.
TEST(SimCommands, MalformedFramesAreCountedAndLoseNothing) {
  Bench bench({.fps = 1, .audio = false}, /*lossless=*/false);
  ASSERT_EQ(bench.sim->Start(), 1);
  auto good = MakeRegisterWriteFrame(0x54, 0x0001, 0x02);
  auto badEnvelope = WithEnvelope(good, 0xFF);
  badEnvelope[13] = 0x01;
  UpgradeFrame badType;
  InitUpgradeFrame(badType);
  badType[kUpgradeCodeOffset] = 0x11;
  badType[12] = 0x08;
  badType[13] = 0x00;
  const std::vector<std::vector<std::uint8_t>> bad{{},
                                                   std::vector<std::uint8_t>(79, 0xAB),
                                                   {badEnvelope.begin(), badEnvelope.end()},
                                                   {badType.begin(), badType.end()},
                                                   std::vector<std::uint8_t>(109, 0xAB),
                                                   std::vector<std::uint8_t>(1500, 0xFF)};
  for (const auto& frame : bad) EXPECT_TRUE(bench.host->Send(frame).Ok());
  EXPECT_TRUE(SendCommandFrame(bench.host.get(), good).Ok());

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (bench.sim->Stats().framesReceived < bad.size() + 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const SimStats stats = bench.sim->Stats();
  EXPECT_EQ(stats.otherFrames, bad.size());
  EXPECT_EQ(stats.upgradeFrames, 0u);
  EXPECT_EQ(bench.sim->Upgrade().Report().state, UpgradeState::Idle);
  EXPECT_EQ(bench.sim->Commands().RegisterWrites(),
            (std::vector<RegisterWrite>{{0x54, 0x0001, 0x02}}));
}

// ---------------------------------------------------------------------------------------------
// Upgrade.

// Catches an upgrade the board does not answer, answers twice, or assembles wrongly; and a
// report that calls a good image bad.
TEST(SimUpgrade, SmallImageCompletesByteForByteWithOneAnswerPerFrame) {
  Bench bench({.fps = 0, .audio = false});
  std::vector<std::uint8_t> image(130);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  bench.sim->Upgrade().ExpectImage(image);
  ASSERT_EQ(bench.sim->Start(), 1);

  const int replies = testing::SendUpgradeAsHost(*bench.host, image, 5s);
  EXPECT_EQ(replies, 3 + 3);
  // No answer may come again after the last one.
  for (int i = 0; i < 3000; ++i) {
    DecodedPacket p;
    ASSERT_TRUE(DecodeWirePacket(bench.Next(), testing::kWire720, p));
    ASSERT_EQ(p.reply, 0) << "packet " << i << " after the last answer";
  }
  const UpgradeReport report = bench.sim->Upgrade().Report();
  EXPECT_EQ(report.state, UpgradeState::Complete);
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.blockCount, 3);
  EXPECT_EQ(report.imageLength, 130u);
  EXPECT_EQ(report.image, image);
  EXPECT_EQ(report.matchesExpected, true);
  EXPECT_EQ(bench.sim->Stats().acksSent, 6u);
}

// Catches a board that still answers when told not to.
TEST(SimUpgrade, NoAckFaultLeavesTheReplyByteZero) {
  Bench bench({.fps = 0, .audio = false, .faults = {.noAck = true}});
  ASSERT_EQ(bench.sim->Start(), 1);
  EXPECT_EQ(testing::SendUpgradeAsHost(*bench.host, std::vector<std::uint8_t>(10, 1), 300ms), -1);
  EXPECT_EQ(bench.sim->Upgrade().Report().state, UpgradeState::Starting);
  EXPECT_EQ(bench.sim->Stats().acksSent, 0u);
}

// Feeds `image` to `receiver` as the host frames it, letting `corrupt` damage each data frame.
void FeedImage(UpgradeReceiver& receiver, const std::vector<std::uint8_t>& image,
               void (*corrupt)(UpgradeFrame& frame, int block)) {
  UpgradeFrame f;
  InitUpgradeFrame(f);
  for (std::uint8_t code : kUpgradeStartCodes) {
    f[kUpgradeCodeOffset] = code;
    EXPECT_EQ(receiver.Take(*ParseUpgradeFrame(f), f), code);
  }
  const int blocks = static_cast<int>((image.size() + 63) / 64);
  unsigned running = 0;
  for (int b = 0; b < blocks; ++b) {
    InitUpgradeFrame(f);
    f[kUpgradeCodeOffset] = kUpgradeDataCode;
    PutBigEndian16(&f[kUpgradeBlockCountOffset], static_cast<unsigned>(blocks));
    PutBigEndian16(&f[kUpgradeBlockIndexOffset], static_cast<unsigned>(b));
    PutBigEndian16(&f[kUpgradeLengthOffset], static_cast<unsigned>(image.size() & 0xFFFF));
    const std::size_t offset = static_cast<std::size_t>(b) * 64;
    const std::size_t n = std::min<std::size_t>(64, image.size() - offset);
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      f[kUpgradeDataOffset + i] = image[offset + i];
      sum += image[offset + i];
    }
    running = (running + sum) & 0xFF;
    f[kUpgradeBlockSumOffset] = static_cast<std::uint8_t>(sum & 0xFF);
    f[kUpgradeRunningSumOffset] = static_cast<std::uint8_t>(running);
    if (corrupt != nullptr) corrupt(f, b);
    EXPECT_EQ(receiver.Take(*ParseUpgradeFrame(f), f), kUpgradeDataAck);
  }
}

// Catches a length rebuilt from the low 16 bits alone (70,000 bytes would become 4,464) or a
// last block cut at the wrong place.
TEST(SimUpgrade, LengthBeyond16BitsComesFromTheBlockCount) {
  std::vector<std::uint8_t> image(70000);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  UpgradeReceiver receiver;
  receiver.ExpectImage(image);
  FeedImage(receiver, image, nullptr);
  const auto report = receiver.Report();
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.blockCount, 1094);
  EXPECT_EQ(report.imageLength, 70000u);
  EXPECT_EQ(report.matchesExpected, true);
}

struct CorruptCase {
  const char* name;
  void (*corrupt)(UpgradeFrame& frame, int block);
  const char* errorContains;
};

// Catches field checks that let a damaged upgrade pass as good.
TEST(SimUpgrade, EachDamagedFieldIsReported) {
  const CorruptCase cases[] = {
      {"block sum",
       [](UpgradeFrame& f, int b) {
         if (b == 1) f[kUpgradeBlockSumOffset] ^= 1;
       },
       "block sum"},
      {"running sum",
       [](UpgradeFrame& f, int b) {
         if (b == 1) f[kUpgradeRunningSumOffset] ^= 1;
       },
       "running sum"},
      {"index",
       [](UpgradeFrame& f, int b) {
         if (b == 1) f[kUpgradeBlockIndexOffset + 1] = 2;
       },
       "expected block 1"},
      {"length", [](UpgradeFrame& f, int) { f[kUpgradeLengthOffset + 1] = 0x10; }, "length field"},
      {"reserved",
       [](UpgradeFrame& f, int b) {
         if (b == 2) f[100] = 1;
       },
       "reserved"},
      {"padding",
       [](UpgradeFrame& f, int b) {
         if (b == 2) {
           f[kUpgradeDataOffset + 10] = 1;
           f[kUpgradeBlockSumOffset] += 1;
           f[kUpgradeRunningSumOffset] += 1;
         }
       },
       "past the image end"},
  };
  const std::vector<std::uint8_t> image(130, 0x21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeReceiver receiver;
    receiver.ExpectImage(image);
    FeedImage(receiver, image, c.corrupt);
    const auto report = receiver.Report();
    EXPECT_FALSE(report.ok);
    ASSERT_FALSE(report.errors.empty());
    EXPECT_NE(report.errors.front().find(c.errorContains), std::string::npos)
        << report.errors.front();
  }
}

// ---------------------------------------------------------------------------------------------
// Faults.

// Catches fault options that do nothing or hit the wrong packets: lost halves on the wrong
// line, cut packets of the wrong length, foreign frames missing, a drop ratio far off.
TEST(SimFaults, LostHalvesCutPacketsAndForeignFrames) {
  SimFaults faults{.dropLeftLines = {5},
                   .dropRightLines = {7},
                   .foreignLengths = {60, 1300, 3000},
                   .truncateLines = {9}};
  Bench bench({.fps = 0, .audio = false, .faults = faults});
  ASSERT_EQ(bench.sim->Start(), 1);
  std::vector<std::pair<int, std::size_t>> seen;  // (line or -1, length) of frame 0
  for (int i = 0; i < 2 * 721 - 2 + 3; ++i) {
    const auto bytes = bench.Next();
    const bool video = bytes.size() >= 1200 && bytes[0] == 0xFF;
    seen.emplace_back(video ? bytes[14] * 256 + bytes[15] : -1, bytes.size());
  }
  const std::vector<std::pair<int, std::size_t>> head(seen.begin(), seen.begin() + 22);
  const std::vector<std::pair<int, std::size_t>> expected{
      {0, 1305}, {0, 1305}, {-1, 60},  {-1, 1300}, {-1, 3000}, {1, 1305}, {1, 1305}, {2, 1305},
      {2, 1305}, {3, 1305}, {3, 1305}, {4, 1305},  {4, 1305},  {5, 1305}, {6, 1305}, {6, 1305},
      {7, 1305}, {8, 1305}, {8, 1305}, {9, 1252},  {9, 1252},  {10, 1305}};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(seen.back().first, 720);
  // The board may have begun the next frames meanwhile, with their own drops.
  EXPECT_GE(bench.sim->Stats().packetsDropped, 2u);
}

// Catches a drop ratio that is ignored or not reproducible from its seed.
TEST(SimFaults, DropRatioIsNearItsValueAndFollowsTheSeed) {
  auto run = [](std::uint64_t seed) {
    Bench bench({.fps = 0, .audio = false, .faults = {.dropRatio = 0.25, .dropSeed = seed}});
    bench.sim->Start();
    std::vector<int> lines;
    for (int i = 0; i < 2000; ++i) {
      const auto bytes = bench.Next();
      lines.push_back(bytes[14] * 256 + bytes[15]);
    }
    bench.host.reset();
    bench.sim->Stop();
    const auto stats = bench.sim->Stats();
    return std::make_pair(lines, static_cast<double>(stats.packetsDropped) /
                                     static_cast<double>(stats.packetsDropped + stats.packetsSent));
  };
  const auto [linesA, ratioA] = run(7);
  const auto [linesB, ratioB] = run(7);
  const auto [linesC, ratioC] = run(8);
  EXPECT_NEAR(ratioA, 0.25, 0.05);
  EXPECT_EQ(linesA, linesB);
  EXPECT_NE(linesA, linesC);
}

// ---------------------------------------------------------------------------------------------
// OpenAdapter.

// Catches a "sim" entry that opens no board, or error cases that report success.
TEST(OpenAdapter, SimFileAndMissingDevice) {
  {
    OpenedAdapter sim = OpenAdapterByName("sim", {.fps = 0, .type = 1});
    ASSERT_TRUE(sim.Ok()) << sim.error;
    ASSERT_NE(sim.simulator, nullptr);
    EXPECT_TRUE(sim.simulator->Running());
    CapturedFrame frame;
    ASSERT_EQ(sim.captureHandle->Next(frame), kNextFrame);
    DecodedPacket p;
    ASSERT_TRUE(DecodeWirePacket(frame.bytes, testing::kWire720, p));
    EXPECT_EQ(p.type, 1);
    // The GUI may keep the handle longer than the board: the board must stop cleanly.
    auto handle = std::move(sim.captureHandle);
    sim.Close();
    EXPECT_NE(handle->Next(frame), kNextError);
  }
  AdapterEntry entry{.name = "sim", .description = "", .simulated = true};
  EXPECT_NE(OpenAdapter(entry).simulator, nullptr);

  OpenedAdapter file = OpenAdapterByName("file:/nonexistent/capture.pcap");
  EXPECT_FALSE(file.Ok());
  EXPECT_FALSE(file.error.empty());
  EXPECT_EQ(file.simulator, nullptr);

  OpenedAdapter missing = OpenAdapterByName("tessaro-no-such-if0");
  EXPECT_FALSE(missing.Ok());
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace
}  // namespace tessaro

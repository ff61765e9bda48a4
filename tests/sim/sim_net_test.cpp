// The simulated board on a real veth pair through libpcap, the host's end opened as the host
// opens an adapter: the packets on the wire, commands from host code, and an upgrade.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "camera/sensor_driver.h"
#include "link/pcap_capture.h"
#include "ptz/pelco_table.h"
#include "session/bench_session.h"
#include "session/frame_feed.h"
#include "sim/board_simulator.h"
#include "sim/test_pattern.h"
#include "sim/wire_decoder.h"
#include "support/veth_board.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::DecodedPacket;
using testing::DecodeWirePacket;
using testing::NoPause;
using testing::WireLayout;

// A board on the far end of a veth pair, the host's handle on the near end.
struct VethBench {
  bool Open(const SimConfig& config) {
    if (!board.Start(config)) return false;
    OpenResult near = OpenPcapCapture(board.NearEnd());
    host = std::move(near.handle);
    error = board.Error() + " " + near.error;
    if (host && board.Running()) sim = &board.Board();
    return true;
  }
  ~VethBench() { host.reset(); }
  testing::VethBoard board;
  BoardSimulator* sim = nullptr;
  std::unique_ptr<CaptureHandle> host;
  std::string error;
};

#define OPEN_OR_SKIP(bench, config)                                   \
  if (!(bench).Open(config)) GTEST_SKIP() << testing::kNeedsNetAdmin; \
  ASSERT_NE((bench).sim, nullptr) << (bench).error

struct NetCase {
  const VideoLayout* layout;
  const WireLayout* wire;
  int fps;
};

class SimNetStream : public ::testing::TestWithParam<NetCase> {};

// Catches what only a real interface shows: padding or cutting of the long frames, a lost or
// reordered packet, bytes that differ from the layout after libpcap's send and capture.
TEST_P(SimNetStream, OneWholeFrameIsByteExactOnTheWire) {
  const auto [layout, wire, fps] = GetParam();
  VethBench bench;
  OPEN_OR_SKIP(bench, (SimConfig{.layout = layout, .fps = fps, .type = 3, .version = 9}));

  const int packetsPerFrame = 2 * (wire->height + 1);
  std::vector<std::vector<std::uint8_t>> packets;
  for (int attempt = 0; attempt < 3 && static_cast<int>(packets.size()) < packetsPerFrame;
       ++attempt) {
    // Wait for a frame's first packet: line 0 right after the last line.
    int previous = -1;
    packets.clear();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline &&
           static_cast<int>(packets.size()) < packetsPerFrame) {
      CapturedFrame frame;
      if (bench.host->Next(frame) != kNextFrame) continue;
      const int line = frame.bytes.size() >= 16 ? frame.bytes[14] * 256 + frame.bytes[15] : -1;
      if (packets.empty() && !(line == 0 && previous == wire->height)) {
        previous = line;
        continue;
      }
      if (line != static_cast<int>(packets.size()) / 2) break;  // a packet went missing
      packets.emplace_back(frame.bytes.begin(), frame.bytes.end());
    }
  }
  ASSERT_EQ(static_cast<int>(packets.size()), packetsPerFrame) << "no whole frame in 3 tries";

  std::vector<std::uint8_t> row(static_cast<std::size_t>(wire->width) * 2);
  std::copy_n(packets[42].begin() + 16, wire->halfBytes, row.begin());  // line 21 left
  std::copy_n(packets[43].begin() + 16, wire->halfBytes, row.begin() + wire->halfBytes);
  const auto counter = ReadFrameCounter(*layout, 20, row);
  ASSERT_TRUE(counter.has_value());

  std::vector<std::int16_t> samples;
  for (int i = 0; i < packetsPerFrame; ++i) {
    const int line = i / 2;
    const int half = i % 2;
    DecodedPacket p;
    ASSERT_TRUE(DecodeWirePacket(packets[static_cast<std::size_t>(i)], *wire, p));
    ASSERT_EQ(p.length, wire->length);
    ASSERT_TRUE(p.addressOk);
    ASSERT_TRUE(p.unreadBytesZero) << "line " << line;
    ASSERT_EQ(p.type, 3);
    ASSERT_EQ(p.version, 9);
    ASSERT_EQ(p.flags, kDefaultSimFlags);
    if (line > 0) {
      if (half == 0) TestPatternRow(*layout, *counter, line - 1, row);
      ASSERT_TRUE(std::equal(p.half.begin(), p.half.end(), row.begin() + half * wire->halfBytes))
          << "line " << line << " half " << half;
    }
    if (half == 0) {
      ASSERT_FALSE(p.hasAudio);
    } else if (p.hasAudio) {
      samples.push_back(p.sample);
    }
  }
  EXPECT_NEAR(static_cast<double>(samples.size()), 8000.0 / fps, 1.0);
  bool toneFits = false;
  for (std::uint64_t phase = 0; phase < 8 && !toneFits; ++phase) {
    toneFits = true;
    for (std::size_t i = 0; i < samples.size() && toneFits; ++i) {
      toneFits = samples[i] == ToneSample(phase + i);
    }
  }
  EXPECT_TRUE(toneFits);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SimNetStream,
                         ::testing::Values(NetCase{&kLayout720, &testing::kWire720, 15},
                                           NetCase{&kLayout1080, &testing::kWire1080, 10}),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param.wire->height) + "p";
                         });

// Catches host commands that do not survive the real interface exactly, or arrive unpaired.
TEST(SimNet, HostRegisterWriteAndPtzDecodeBackExactly) {
  VethBench bench;
  OPEN_OR_SKIP(bench, (SimConfig{.fps = 10}));
  NoPause pacer;
  SensorDriver driver(bench.host.get(), {.pacer = &pacer});
  driver.WriteRegister(0x3109, 0x84);
  EXPECT_TRUE(SendPtzCommand(bench.host.get(), 12, false, 10, 0, pacer).Ok());  // zoom "+" press
  EXPECT_TRUE(SendPtzCommand(bench.host.get(), 12, true, 10, 0, pacer).Ok());

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline && bench.sim->Stats().commandFrames < 6) {
    std::this_thread::sleep_for(2ms);
  }
  const CommandLog& log = bench.sim->Commands();
  EXPECT_EQ(log.RegisterWrites(), (std::vector<RegisterWrite>{{0x60, 0x3109, 0x84}}));
  EXPECT_EQ(log.PelcoMessages(),
            (std::vector<PelcoMessage>{{0, 0x00, 0x40, 0x10, 0x10}, {0, 0, 0, 0, 0}}));
  EXPECT_EQ(log.UnpairedCount(), 0u);
  EXPECT_EQ(log.ReadRegister(0x60, 0x3109), 0x84);
}

// Catches an upgrade that stalls or arrives damaged over the real interface.
TEST(SimNet, SmallImageUpgradeCompletes) {
  VethBench bench;
  OPEN_OR_SKIP(bench, (SimConfig{.fps = 30, .audio = false}));
  std::vector<std::uint8_t> image(130);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(255 - i);
  bench.sim->Upgrade().ExpectImage(image);

  EXPECT_EQ(testing::SendUpgradeAsHost(*bench.host, image, 5s), 6);
  const UpgradeReport report = bench.sim->Upgrade().Report();
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.image, image);
  EXPECT_EQ(report.matchesExpected, true);
}

// Catches frame rate tables that set the board's pace but not what the host gets: frames taken
// off a real interface and completed by the host's video path arrive at the table's rate (15
// for the "12 or 15" table, 30, and 25 for the other), measured from their completion times
// and their numbers (a frame the tap skipped still counts in the span).
TEST(SimNet, FrameRateTablesAreTheRateTheHostReceives) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer the board renders slower than the rates under test";
#endif
  testing::VethBoard board;
  SimConfig config;
  config.scene = *Scene::Make("flat");
  if (!board.Start(config)) GTEST_SKIP() << testing::kNeedsNetAdmin;
  ASSERT_TRUE(board.Running()) << board.Error();
  BenchSession session;
  ASSERT_TRUE(session.Open(board.NearEnd()).Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(testing::WaitUntil([&] { return session.IdentifyCamera(); }))
      << "the camera was never identified";
  FrameQueue queue(64);
  session.AddFrameTap(&queue);
  struct Case {
    int table, fps;
  };
  for (const Case c : {Case{15, 15}, Case{30, 30}, Case{25, 25}}) {
    ASSERT_TRUE(session.ApplySetting(ImageSetting::kFrameRate, c.table, "test").Ok()) << c.table;
    ASSERT_TRUE(testing::WaitUntil([&] { return board.Board().CameraStatus().frameRate == c.fps; }))
        << c.table;
    // A second of frames from the next one on, after the one the change was sent in.
    queue.Next(std::chrono::milliseconds(2000));
    queue.Clear();
    std::optional<FrameCopy> first = queue.Next(std::chrono::milliseconds(2000)), last;
    ASSERT_TRUE(first) << c.table;
    for (int i = 0; i < c.fps; ++i) {
      std::optional<FrameCopy> next = queue.Next(std::chrono::milliseconds(2000));
      ASSERT_TRUE(next) << c.table;
      last = std::move(next);
    }
    const double seconds =
        std::chrono::duration<double>(last->completed - first->completed).count();
    const double rate = static_cast<double>(last->number - first->number) / seconds;
    EXPECT_NEAR(rate, c.fps, 0.08 * c.fps) << "table " << c.table << " over " << seconds << " s";
  }
  session.RemoveFrameTap(&queue);
}

}  // namespace
}  // namespace tessaro

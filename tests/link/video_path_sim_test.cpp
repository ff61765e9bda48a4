// End to end over the in-process link: the simulated board streams, the video path assembles.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "link/memory_link.h"
#include "link/video_path.h"
#include "sim/board_simulator.h"
#include "video_path_e2e.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::ExpectShownFramesExact;
using testing::RecordingFrameSink;
using testing::RecordingSampleSink;
using testing::WaitFor;

// A board and the video path on the two ends of a lossless in-process link.
struct SimBench {
  explicit SimBench(SimConfig config)
      : ends(CreateMemoryLink({.bufferBytes = 4'194'304, .blockWhenFull = true})),
        sim(ends.board.get(), std::move(config)) {}
  ~SimBench() {
    path.Stop();
    sim.Stop();
  }
  MemoryLinkEnds ends;
  BoardSimulator sim;
  RecordingFrameSink renderer;
  RecordingSampleSink player;
  VideoPath path{&renderer, &player};
};

class SimStream : public ::testing::TestWithParam<const VideoLayout*> {};

// Catches any byte of a frame landing in the wrong place, a frame shown torn or twice, audio
// samples lost or reordered, and status bytes not reaching the camera status.
TEST_P(SimStream, FramesAreByteExactToTheBoardsPattern) {
  const VideoLayout& layout = *GetParam();
  SimBench bench({.layout = &layout, .fps = 15, .type = 8, .version = 42, .flags = 0x03});
  ASSERT_TRUE(bench.path.Start(bench.ends.host.get()));
  ASSERT_EQ(bench.sim.Start(), 1);
  ASSERT_TRUE(WaitFor([&] { return bench.renderer.ShownCount() >= 4; }));
  bench.sim.Stop();
  bench.path.Stop();

  EXPECT_GE(ExpectShownFramesExact(bench.renderer, layout), 3);
  EXPECT_EQ(bench.path.status.type.load(), 8);
  EXPECT_EQ(bench.path.status.version.load(), 42);
  EXPECT_EQ(bench.path.status.flags.load(), 0x03);
  EXPECT_EQ(bench.renderer.Formats().size(), layout.width == 1920 ? 1u : 0u);

  const auto pushes = bench.player.Pushes();
  ASSERT_FALSE(pushes.empty());
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    const auto sample = static_cast<std::uint16_t>(ToneSample(i));
    ASSERT_EQ(pushes[i].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(sample & 0xFF),
                                                          static_cast<std::uint8_t>(sample >> 8)}))
        << "sample " << i;
  }
  const ReceiveStats s = bench.path.Stats();
  EXPECT_EQ(s.invalid + s.truncated + s.ignored + s.outOfRange, 0u);
  EXPECT_EQ(s.missingHalfLines, 2u);  // only the first frame's last row, sent before we began
}

// Catches counters that miss or over-count lost half lines, truncated and foreign frames, and
// a foreign frame of the other length class switching the running geometry.
TEST_P(SimStream, CountersSayExactlyWhatTheBoardLost) {
  const VideoLayout& layout = *GetParam();
  SimFaults faults;
  faults.dropLeftLines = {5};
  faults.dropRightLines = {200};
  faults.truncateLines = {300};
  faults.foreignLengths = {100, 1400, 2100};
  SimBench bench({.layout = &layout, .fps = 0, .audio = false, .faults = faults});
  ASSERT_TRUE(bench.path.Start(bench.ends.host.get()));
  ASSERT_EQ(bench.sim.Start(), 1);
  ASSERT_TRUE(WaitFor([&] { return bench.path.frameCount.load() >= 5; }));
  bench.sim.Stop();
  const SimStats sent = bench.sim.Stats();
  // Everything the board sent is read before the count is taken.
  ASSERT_TRUE(
      WaitFor([&] { return bench.path.Stats().packets == sent.packetsSent + sent.foreignSent; }));
  bench.path.Stop();

  const ReceiveStats s = bench.path.Stats();
  // Per frame: one left half, one right half and both halves of the cut line.
  EXPECT_EQ(s.missingHalfLines, 2 + 4 * s.framesCompleted);
  EXPECT_EQ(s.framesCompleted, static_cast<std::uint64_t>(bench.path.frameCount.load()));
  EXPECT_EQ(s.ignored * 3, sent.foreignSent);      // the 100-byte frames
  EXPECT_EQ(s.invalid * 3, 2 * sent.foreignSent);  // 1400 and 2100 bytes, foreign addresses
  EXPECT_EQ(s.truncated % 2, 0u);  // both packets of line 300 of every frame that reached it
  EXPECT_GE(s.truncated, 2 * s.framesCompleted);
  EXPECT_GT(s.ignored, 0u);
  EXPECT_EQ(bench.renderer.Formats().size(), layout.width == 1920 ? 1u : 0u);
  EXPECT_EQ(bench.path.Geometry().width, layout.width);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SimStream, ::testing::Values(&kLayout720, &kLayout1080),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param->height) + "p";
                         });

}  // namespace
}  // namespace tessaro

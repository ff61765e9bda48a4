// The board's audio for readers besides the player: the queue's blocks, its drops and its
// waits, and the session's tap on the simulated board's counted samples.
#include "session/sample_feed.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "session/bench_session.h"
#include "sim/test_pattern.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

const SysClock::time_point kT0 = SysClock::time_point{} + 1000s;

SysClock::time_point At(int sample) { return kT0 + sample * 125us; }

// Catches a full queue that overwrites what a reader has not taken, a drop that goes uncounted,
// or a block that runs across the gap a drop leaves (its reader would stamp it as continuous).
TEST(SampleFeedQueueTest, KeepsOrderAndTimesAndEndsABlockAtAGap) {
  SampleFeedQueue queue(4);
  for (int i = 0; i < 6; ++i) queue.SampleArrived(static_cast<std::int16_t>(100 + i), At(i), {});
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Queued(), 4u);
  queue.SampleArrived(200, At(10), {});  // still full: dropped too

  std::array<std::int16_t, 8> out{};
  auto first = queue.Next(out, 2, 0ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 4u);
  EXPECT_EQ(first->droppedBefore, 0u);
  EXPECT_EQ(first->firstArrived, At(0));
  EXPECT_EQ((std::vector<std::int16_t>(out.begin(), out.begin() + 4)),
            (std::vector<std::int16_t>{100, 101, 102, 103}));

  queue.SampleArrived(300, At(20), 42us);
  queue.SampleArrived(301, At(21), {});
  auto second = queue.Next(out, 8, 0ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->count, 2u);
  EXPECT_EQ(second->droppedBefore, 3u);  // 104, 105 and 200 never reached the reader
  EXPECT_EQ(second->firstArrived, At(20));
  EXPECT_EQ(second->firstRecorded, 42us);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[1], 301);
  EXPECT_EQ(queue.Dropped(), 3u);
  EXPECT_FALSE(queue.Next(out, 1, 0ms));  // empty
}

// Catches a reader that is handed one sample per wake-up instead of the block it asked for, one
// that never gets the rest once the samples stop, and a stop that is not heard while waiting.
TEST(SampleFeedQueueTest, WaitsForTheBlockThenTakesWhatIsThere) {
  SampleFeedQueue queue;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      queue.SampleArrived(static_cast<std::int16_t>(i), At(i), {});
      if (i % 10 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  std::array<std::int16_t, 80> out{};
  auto block = queue.Next(out, 80, 10s);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->count, 80u);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], i);
  producer.join();
  auto rest = queue.Next(out, 80, 100ms);  // 20 left, then nothing more comes
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->count, 20u);
  EXPECT_EQ(out[0], 80);
  EXPECT_EQ(rest->firstArrived, At(80));

  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.Next(out, 1, 30s, [] { return true; }));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

// Catches a tap that loses, repeats or reorders the board's samples, stamps them on another clock
// than the frames' (or out of order), or goes on being called once removed.
TEST(SessionSampleTapTest, HandsOverEverySampleTheBoardSentWithItsArrival) {
  SessionOptions options;
  options.simConfig.audioSignal = AudioSignal::kRamp;
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  BenchSession session(std::move(options));
  ASSERT_TRUE(session.Open("sim").Ok());
  SampleFeedQueue queue;
  session.AddSampleTap(&queue);
  const auto before = SysClock::now();
  ASSERT_TRUE(session.StartVideo().Ok());

  std::vector<std::int16_t> samples;
  std::vector<SysClock::time_point> starts;
  std::array<std::int16_t, 400> out{};
  while (samples.size() < 4000) {
    auto block = queue.Next(out, out.size(), 5s);
    ASSERT_TRUE(block) << "no audio from the simulated board";
    EXPECT_EQ(block->droppedBefore, 0u);
    starts.push_back(block->firstArrived);
    samples.insert(samples.end(), out.begin(), out.begin() + static_cast<long>(block->count));
  }
  session.RemoveSampleTap(&queue);
  const auto after = SysClock::now();
  EXPECT_EQ(queue.Dropped(), 0u);

  // The ramp counts on from wherever the tap joined it: every sample is the one after the last,
  // but where the link itself lost packets (a slow host: each carried one sample at most), and
  // never one before the last.
  const ReceiveStats stats = session.Stats();
  const std::uint64_t packetsLost = stats.kernelDrops + stats.interfaceDrops + stats.simulatedDrops;
  std::uint64_t skipped = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const auto step = static_cast<std::uint16_t>(samples[i] - samples[i - 1]);
    ASSERT_GE(step, 1u) << "sample " << i << " repeats or goes back";
    ASSERT_LT(step, 0x8000u) << "sample " << i << " goes back";
    skipped += step - 1u;
  }
  EXPECT_LE(skipped, packetsLost);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_GE(starts[i], before);
    EXPECT_LE(starts[i], after);
    if (i > 0) {
      EXPECT_GE(starts[i], starts[i - 1]);
    }
  }
  // 4000 samples are half a second of the board's 8000 a second, paced by its video.
  EXPECT_GE(starts.back() - starts.front(), 300ms);

  const std::uint64_t kept = queue.Queued();
  const int frames = session.FrameCount();
  ASSERT_TRUE(testing::WaitUntil([&] { return session.FrameCount() > frames + 5; }, 10s));
  EXPECT_EQ(queue.Queued(), kept);
}

}  // namespace
}  // namespace tessaro

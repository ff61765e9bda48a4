#include "link/memory_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessaro {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill) {
  return std::vector<std::uint8_t>(n, fill);
}

// Frames must arrive whole, in order, in the right direction.
TEST(MemoryLink, FramesArriveInOrderAtTheOtherEnd) {
  auto ends = CreateMemoryLink({.readTimeout = 50ms});
  EXPECT_TRUE(ends.board->Send(Bytes(1305, 1)).Ok());
  EXPECT_TRUE(ends.board->Send(Bytes(2006, 2)).Ok());
  EXPECT_TRUE(ends.host->Send(Bytes(80, 3)).Ok());

  CapturedFrame frame;
  ASSERT_EQ(ends.host->Next(frame), kNextFrame);
  EXPECT_EQ(frame.bytes.size(), 1305u);
  EXPECT_EQ(frame.wireLength, 1305u);
  EXPECT_EQ(frame.bytes[0], 1);
  ASSERT_EQ(ends.host->Next(frame), kNextFrame);
  EXPECT_EQ(frame.bytes.size(), 2006u);
  EXPECT_EQ(ends.host->Next(frame), kNextTimeout);

  ASSERT_EQ(ends.board->Next(frame), kNextFrame);
  EXPECT_EQ(frame.bytes.size(), 80u);
}

// A reader on an idle link must be woken by BreakLoop instead of waiting out its time-out.
TEST(MemoryLink, BreakLoopWakesAnIdleReader) {
  auto ends = CreateMemoryLink({.readTimeout = 10s});
  int result = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    CapturedFrame frame;
    result = ends.host->Next(frame);
  });
  std::this_thread::sleep_for(20ms);
  ends.host->BreakLoop();
  reader.join();
  EXPECT_EQ(result, kNextBreak);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A full direction drops (and counts) like a kernel buffer; a blocking link waits instead.
TEST(MemoryLink, FullDirectionDropsAndCounts) {
  auto ends = CreateMemoryLink({.bufferBytes = 4000, .readTimeout = 10ms});
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(ends.board->Send(Bytes(1305, static_cast<std::uint8_t>(i))).Ok());
  LinkDrops drops;
  ASSERT_TRUE(ends.host->ReadDrops(drops));
  EXPECT_EQ(drops.simulated, 0u);
  EXPECT_TRUE(ends.board->Send(Bytes(1305, 9)).Ok());
  ASSERT_TRUE(ends.host->ReadDrops(drops));
  // No kernel is involved in the in-process link: its losses say what they are.
  EXPECT_EQ(drops.simulated, 1u);
  EXPECT_EQ(drops.kernel, 0u);

  CapturedFrame frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ends.host->Next(frame), kNextFrame);
    EXPECT_EQ(frame.bytes[0], i);
  }
  EXPECT_EQ(ends.host->Next(frame), kNextTimeout);
}

// Sending towards an end that is gone must neither block nor crash.
TEST(MemoryLink, SendingIntoAClosedEndIsHarmless) {
  auto ends = CreateMemoryLink({.bufferBytes = 2000, .blockWhenFull = true, .readTimeout = 10ms});
  ends.host.reset();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(ends.board->Send(Bytes(1305, 0)).Ok());
  CapturedFrame frame;
  EXPECT_EQ(ends.board->Next(frame), kNextTimeout);
}

}  // namespace
}  // namespace tessaro

// The sample queue: edge cases from one table, and a writer and a reader thread at once.
#include "audio/sample_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

// Byte i of the stream every case writes; its period (251) does not divide the ring sizes, so
// bytes that come out in the wrong order or from the wrong place show.
std::uint8_t StreamByte(std::int64_t i) { return static_cast<std::uint8_t>((i * 7 + 1) % 251); }

enum class Op { kAllocate, kWrite, kRead, kUsed, kFree, kCapacity };

struct Step {
  Op op;
  std::int32_t argument;
  std::int32_t expected;
};

struct QueueCase {
  std::string name;
  std::vector<Step> steps;
};

// Runs the steps; writes take the next bytes of the stream, reads must give them back in order
// and leave the rest of the destination untouched.
void RunCase(const QueueCase& c) {
  SampleQueue queue;
  std::int64_t written = 0;
  std::int64_t read = 0;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(c.name + ", step " + std::to_string(i));
    switch (step.op) {
      case Op::kAllocate:
        EXPECT_EQ(queue.Allocate(step.argument), step.expected);
        break;
      case Op::kWrite: {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(std::max(step.argument, 0)));
        for (std::size_t k = 0; k < source.size(); ++k) source[k] = StreamByte(written + k);
        const std::int32_t stored = queue.Write(source.data(), step.argument);
        EXPECT_EQ(stored, step.expected);
        written += stored;
        break;
      }
      case Op::kRead: {
        constexpr std::uint8_t kUntouched = 0xEE;
        std::vector<std::uint8_t> destination(static_cast<std::size_t>(std::max(step.argument, 0)),
                                              kUntouched);
        const std::int32_t taken = queue.Read(destination.data(), step.argument);
        EXPECT_EQ(taken, step.expected);
        for (std::int32_t k = 0; k < taken; ++k) {
          ASSERT_EQ(destination[k], StreamByte(read + k)) << "byte " << k;
        }
        for (std::size_t k = static_cast<std::size_t>(std::max(taken, 0)); k < destination.size();
             ++k) {
          ASSERT_EQ(destination[k], kUntouched) << "byte " << k << " written past the count";
        }
        read += taken;
        break;
      }
      case Op::kUsed:
        EXPECT_EQ(queue.UsedBytes(), step.expected);
        break;
      case Op::kFree:
        EXPECT_EQ(queue.FreeBytes(), step.expected);
        break;
      case Op::kCapacity:
        EXPECT_EQ(queue.Capacity(), step.expected);
        break;
    }
  }
}

// Catches an off-by-one in the full/empty rule, a lost or reordered byte at the ring's end,
// reads past what is held, and a bad Allocate that destroys the old contents.
TEST(SampleQueue, EdgeCases) {
  const std::vector<QueueCase> cases = {
      {"one byte of 4000 stays free",
       {{Op::kAllocate, 4000, 4000},
        {Op::kFree, 0, 3999},
        {Op::kWrite, 4000, 3999},
        {Op::kUsed, 0, 3999},
        {Op::kFree, 0, 0},
        {Op::kWrite, 1, 0},
        {Op::kRead, 4000, 3999},
        {Op::kUsed, 0, 0},
        {Op::kFree, 0, 3999}}},
      {"a write ending exactly at the end continues at the start",
       {{Op::kAllocate, 4000, 4000},
        {Op::kWrite, 3000, 3000},
        {Op::kRead, 3000, 3000},
        {Op::kWrite, 1000, 1000},
        {Op::kUsed, 0, 1000},
        {Op::kWrite, 10, 10},
        {Op::kUsed, 0, 1010},
        {Op::kRead, 1000, 1000},
        {Op::kRead, 10, 10},
        {Op::kUsed, 0, 0},
        {Op::kFree, 0, 3999}}},
      {"writes and reads across the end are split in order",
       {{Op::kAllocate, 4000, 4000},
        {Op::kWrite, 3500, 3500},
        {Op::kRead, 3500, 3500},
        {Op::kWrite, 1000, 1000},
        {Op::kUsed, 0, 1000},
        {Op::kRead, 600, 600},
        {Op::kRead, 400, 400},
        {Op::kUsed, 0, 0},
        {Op::kWrite, 3999, 3999},
        {Op::kRead, 3999, 3999}}},
      {"a read takes no more than is held",
       {{Op::kAllocate, 100, 100},
        {Op::kRead, 10, 0},
        {Op::kWrite, 30, 30},
        {Op::kRead, 50, 30},
        {Op::kRead, 1, 0},
        {Op::kRead, -4, 0},
        {Op::kWrite, -4, 0},
        {Op::kUsed, 0, 0}}},
      {"Allocate of 0 or less keeps storage and contents",
       {{Op::kAllocate, 100, 100},
        {Op::kWrite, 40, 40},
        {Op::kAllocate, 0, 0},
        {Op::kAllocate, -5, 0},
        {Op::kCapacity, 0, 100},
        {Op::kUsed, 0, 40},
        {Op::kRead, 40, 40}}},
      {"nothing moves before Allocate",
       {{Op::kCapacity, 0, 0},
        {Op::kFree, 0, 0},
        {Op::kUsed, 0, 0},
        {Op::kWrite, 10, 0},
        {Op::kRead, 10, 0},
        {Op::kAllocate, 0, 0},
        {Op::kWrite, 10, 0},
        {Op::kCapacity, 0, 0}}},
      {"Allocate again empties the queue",
       {{Op::kAllocate, 100, 100},
        {Op::kWrite, 50, 50},
        {Op::kAllocate, 200, 200},
        {Op::kUsed, 0, 0},
        {Op::kFree, 0, 199},
        {Op::kRead, 10, 0}}},
  };
  for (const auto& c : cases) RunCase(c);
}

// Catches a data race or a position update that is not atomic with its copy: one writer and one
// reader with random sizes must move every byte, in order, through a small ring.
TEST(SampleQueue, WriterAndReaderThreadsMoveEveryByteInOrder) {
  constexpr std::int64_t kTotal = 1'000'000;
  SampleQueue queue;
  ASSERT_EQ(queue.Allocate(4000), 4000);

  std::uint64_t sumIn = 0;
  std::thread writer([&] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(1, 900);
    std::vector<std::uint8_t> chunk(900);
    std::int64_t next = 0;
    while (next < kTotal) {
      const int want = static_cast<int>(std::min<std::int64_t>(size(random), kTotal - next));
      for (int k = 0; k < want; ++k) chunk[k] = StreamByte(next + k);
      const std::int32_t stored = queue.Write(chunk.data(), want);
      for (int k = 0; k < stored; ++k) sumIn += chunk[k];
      next += stored;
      if (stored == 0) std::this_thread::yield();
    }
  });

  std::uint64_t sumOut = 0;
  std::int64_t got = 0;
  std::int64_t misplaced = 0;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> size(1, 1200);
  std::vector<std::uint8_t> chunk(1200);
  while (got < kTotal) {
    const std::int32_t taken = queue.Read(chunk.data(), size(random));
    for (int k = 0; k < taken; ++k) {
      sumOut += chunk[k];
      if (chunk[k] != StreamByte(got + k)) ++misplaced;
    }
    got += taken;
    if (taken == 0) std::this_thread::yield();
  }
  writer.join();

  EXPECT_EQ(got, kTotal);
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(sumIn, sumOut);
  EXPECT_EQ(queue.UsedBytes(), 0);
  EXPECT_EQ(queue.FreeBytes(), 3999);
}

}  // namespace
}  // namespace tessaro

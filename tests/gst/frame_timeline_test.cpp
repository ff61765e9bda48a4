// The PTS and loss rules of tessarosrc, without GStreamer (these run under every sanitizer).
#include "gst/frame_timeline.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::int64_t kMs = 1'000'000;

// Catches a PTS taken at the push instead of at the frame's arrival, one that goes backwards
// when the host's clock steps, and one below zero for a frame older than the pipeline.
TEST(FrameTimeline, PtsIsTheArrivalOnTheRunningClockAndOnlyRises) {
  FrameTimeline timeline;
  const auto first = timeline.Push(1, milliseconds(5), 100 * kMs);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(first.pts, 95 * kMs);
  EXPECT_EQ(timeline.Push(2, milliseconds(2), 130 * kMs).pts, 128 * kMs);
  // The wall clock stepped forward: the frame looks 50 ms older than it is.
  const auto stepped = timeline.Push(3, milliseconds(50), 160 * kMs);
  EXPECT_EQ(stepped.pts, 128 * kMs + 1);
  EXPECT_FALSE(stepped.first);
  // A negative age (the clock stepped back) counts as none.
  EXPECT_EQ(timeline.Push(4, milliseconds(-30), 200 * kMs).pts, 200 * kMs);

  FrameTimeline early;
  EXPECT_EQ(early.Push(1, milliseconds(40), 10 * kMs).pts, 0);
}

// Catches losses that go unreported (gaps in the numbers, frames skipped as incomplete), losses
// counted before the first frame, and a restarted count read as a huge loss.
TEST(FrameTimeline, CountsGapsSkipsAndOnlyAfterTheFirstFrame) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, std::uint64_t>> steps;  // 'p' push, 's' skip
    std::vector<std::uint64_t> lostAtPushes;
  };
  const std::vector<Case> cases = {
      {"no loss", {{'p', 1}, {'p', 2}, {'p', 3}}, {0, 0, 0}},
      {"a gap of two", {{'p', 1}, {'p', 4}, {'p', 5}}, {0, 2, 0}},
      {"the stream joined late", {{'p', 7}, {'p', 8}}, {0, 0}},
      {"skipped before the first push", {{'s', 1}, {'s', 2}, {'p', 3}, {'p', 4}}, {0, 0}},
      {"a skip and a gap", {{'p', 1}, {'s', 2}, {'p', 5}}, {0, 3}},
      {"a restarted count", {{'p', 10}, {'p', 1}, {'p', 2}}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    FrameTimeline timeline;
    std::vector<std::uint64_t> lost;
    std::int64_t now = 0;
    for (const auto& [kind, number] : c.steps) {
      now += 33 * kMs;
      if (kind == 's') {
        timeline.Skip(number);
      } else {
        lost.push_back(timeline.Push(number, nanoseconds(0), now).lost);
      }
    }
    EXPECT_EQ(lost, c.lostAtPushes) << c.what;
  }
}

// Catches a replay at its own pace stamped by the jitter of its reading instead of the times the
// capture recorded, a first frame not stamped by its arrival, lost frames not counted, and a
// recorded time that runs back (a capture spliced from two) making the stream run back.
TEST(FrameTimeline, ARecordedReplayKeepsTheCapturesSpacing) {
  using std::chrono::microseconds;
  FrameTimeline timeline;
  const microseconds t0(1'700'000'000'000'000);
  EXPECT_EQ(timeline.PushRecorded(1, t0, milliseconds(5), 100 * kMs).pts, 95 * kMs);
  // Read 12 ms late, then 3 ms early: stamped when the capture had them all the same.
  EXPECT_EQ(timeline.PushRecorded(2, t0 + microseconds(100'000), milliseconds(0), 207 * kMs).pts,
            195 * kMs);
  const auto early =
      timeline.PushRecorded(4, t0 + microseconds(300'000), milliseconds(0), 392 * kMs);
  EXPECT_EQ(early.pts, 395 * kMs);
  EXPECT_EQ(early.lost, 1u);
  EXPECT_EQ(timeline.PushRecorded(5, t0 + microseconds(250'000), milliseconds(0), 400 * kMs).pts,
            395 * kMs + 1);
}

// Catches a new stream (a restart of the element) that still carries the old one's numbers.
TEST(FrameTimeline, ResetStartsANewStream) {
  FrameTimeline timeline;
  (void)timeline.Push(1, nanoseconds(0), 50 * kMs);
  timeline.Skip(2);
  timeline.Reset();
  const auto again = timeline.Push(9, nanoseconds(0), 1 * kMs);
  EXPECT_TRUE(again.first);
  EXPECT_EQ(again.lost, 0u);
  EXPECT_EQ(again.pts, 1 * kMs);
}

// Catches a period from the wrong rate, or one invented for a rate the board does not keep.
TEST(FrameTimeline, PeriodOfTheRate) {
  EXPECT_EQ(FramePeriodNs(30), std::optional<std::int64_t>(33'333'333));
  EXPECT_EQ(FramePeriodNs(25), std::optional<std::int64_t>(40'000'000));
  EXPECT_EQ(FramePeriodNs(0), std::nullopt);
}

}  // namespace
}  // namespace tessaro

// The PTS and gap rules of the board's audio, without GStreamer (under every sanitizer).
#include "session/sample_timeline.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kMs = 1'000'000;

// Catches blocks stamped by their own arrival (the jitter of the receive thread would show as
// gaps and overlaps in the sound), a first block not anchored on the running time of its
// arrival, and offsets that do not count samples.
TEST(SampleTimeline, CountsFromTheFirstArrivalThroughJitter) {
  SampleTimeline timeline;
  const auto first = timeline.Push(80, milliseconds(12), 112 * kMs, 0);
  EXPECT_TRUE(first.discont);
  EXPECT_EQ(first.pts, 100 * kMs);
  EXPECT_EQ(first.duration, 10 * kMs);
  EXPECT_EQ(first.offset, 0u);
  // Arriving 30 ms late, then 5 ms early: within the threshold, so counted on.
  const auto late = timeline.Push(80, milliseconds(0), 140 * kMs, 0);
  EXPECT_FALSE(late.discont);
  EXPECT_EQ(late.pts, 110 * kMs);
  EXPECT_EQ(late.offset, 80u);
  const auto early = timeline.Push(160, milliseconds(0), 115 * kMs, 0);
  EXPECT_FALSE(early.discont);
  EXPECT_EQ(early.pts, 120 * kMs);
  EXPECT_EQ(early.duration, 20 * kMs);
  EXPECT_EQ(timeline.Push(8, milliseconds(0), 140 * kMs, 0).offset, 320u);
}

// Catches a gap in the board's audio, or samples the queue dropped, stamped as if continuous
// (the sound would drift from the picture), and a resync that makes the stream run backwards.
TEST(SampleTimeline, AGapOrADropAnchorsAgainWithADiscontinuity) {
  struct Case {
    const char* what;
    std::int64_t arrival;  // of the block after 80 samples counted from 0
    std::uint64_t dropped;
    std::int64_t pts;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"silent for 200 ms", 210 * kMs, 0, 210 * kMs, 80 + 1600},
      {"dropped, arriving late", 60 * kMs, 400, 60 * kMs, 80 + 400},
      {"dropped, arriving early", 5 * kMs, 400, 10 * kMs, 80 + 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleTimeline timeline;
    timeline.Push(80, milliseconds(0), 0, 0);
    const auto after = timeline.Push(80, milliseconds(0), c.arrival, c.dropped);
    EXPECT_TRUE(after.discont);
    EXPECT_EQ(after.pts, c.pts);
    EXPECT_EQ(after.offset, c.offset);
    // Counted on from the new anchor.
    const auto next = timeline.Push(80, milliseconds(0), c.pts + 10 * kMs, 0);
    EXPECT_FALSE(next.discont);
    EXPECT_EQ(next.pts, c.pts + 10 * kMs);
  }
  SampleTimeline reset;
  reset.Push(80, milliseconds(0), 50 * kMs, 0);
  reset.Reset();
  EXPECT_TRUE(reset.Push(80, milliseconds(0), 10 * kMs, 0).discont);
}

}  // namespace
}  // namespace tessaro

// The PTS and loss rules of tessarosrc.
#include "gst/frame_timeline.h"

#include <algorithm>

namespace tessaro {

std::optional<std::int64_t> FramePeriodNs(int fps) {
  if (fps <= 0) return std::nullopt;
  // The division rounds down: 30 fps gives 33'333'333 ns, so thirty periods come 10 ns short of a
  // second.
  return 1'000'000'000LL / fps;
}

// Counts only the numbers in between: after 5, frame 8 adds 8 - 5 - 1 = 2. The first number seen
// adds nothing.
void FrameTimeline::See(std::uint64_t number) {
  // A number at or below the last one is a restarted count (a new video start): no loss.
  if (lastNumber_ && number > *lastNumber_ + 1) pendingLost_ += number - *lastNumber_ - 1;
  lastNumber_ = number;
}

FrameTimeline::Stamp FrameTimeline::Push(std::uint64_t number, std::chrono::nanoseconds age,
                                         std::int64_t runningNow) {
  return StampAt(number, runningNow - std::max<std::int64_t>(0, age.count()));
}

FrameTimeline::Stamp FrameTimeline::StampAt(std::uint64_t number, std::int64_t pts) {
  Stamp stamp;
  // Must be read before lastPts_ is set below. Losses pending at the first pushed frame are
  // cleared unreported.
  stamp.first = !lastPts_.has_value();
  See(number);
  stamp.lost = stamp.first ? 0 : pendingLost_;
  pendingLost_ = 0;
  pts = std::max<std::int64_t>(0, pts);
  // A PTS of 480 after 500 becomes 501.
  if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
  lastPts_ = pts;
  stamp.pts = pts;
  return stamp;
}

FrameTimeline::Stamp FrameTimeline::PushRecorded(std::uint64_t number,
                                                 std::chrono::microseconds recorded,
                                                 std::chrono::nanoseconds age,
                                                 std::int64_t runningNow) {
  if (!anchorRecorded_) {
    Stamp stamp = Push(number, age, runningNow);
    anchorRecorded_ = recorded;
    // Taken after clamping, so later frames are offset from the PTS really given out.
    anchorPts_ = stamp.pts;
    return stamp;
  }
  return StampAt(number, anchorPts_ + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          recorded - *anchorRecorded_)
                                          .count());
}

void FrameTimeline::Skip(std::uint64_t number) {
  See(number);
  // See has counted the gap before this frame and this adds the frame itself: skipping 8 after 5
  // leaves 2 + 1 = 3 pending.
  if (lastPts_) ++pendingLost_;
}

void FrameTimeline::Reset() { *this = FrameTimeline(); }

}  // namespace tessaro

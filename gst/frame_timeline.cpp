// The PTS and loss rules of tessarosrc.
#include "gst/frame_timeline.h"

#include <algorithm>

namespace tessaro {

std::optional<std::int64_t> FramePeriodNs(int fps) {
  if (fps <= 0) return std::nullopt;
  return 1'000'000'000LL / fps;
}

void FrameTimeline::See(std::uint64_t number) {
  // A number at or below the last one is a restarted count (a new video start): no loss.
  if (lastNumber_ && number > *lastNumber_ + 1) pendingLost_ += number - *lastNumber_ - 1;
  lastNumber_ = number;
}

FrameTimeline::Stamp FrameTimeline::Push(std::uint64_t number, std::chrono::nanoseconds age,
                                         std::int64_t runningNow) {
  Stamp stamp;
  stamp.first = !lastPts_.has_value();
  See(number);
  stamp.lost = stamp.first ? 0 : pendingLost_;
  pendingLost_ = 0;
  std::int64_t pts = std::max<std::int64_t>(0, runningNow - std::max<std::int64_t>(0, age.count()));
  if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
  lastPts_ = pts;
  stamp.pts = pts;
  return stamp;
}

void FrameTimeline::Skip(std::uint64_t number) {
  See(number);
  if (lastPts_) ++pendingLost_;
}

void FrameTimeline::Reset() { *this = FrameTimeline(); }

}  // namespace tessaro

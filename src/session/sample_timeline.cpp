// The PTS and gap rules of the board's audio.
#include "session/sample_timeline.h"

#include <algorithm>

namespace tessaro {

SampleTimeline::Stamp SampleTimeline::Push(std::size_t count, std::chrono::nanoseconds age,
                                           std::int64_t runningNow, std::uint64_t droppedBefore) {
  Stamp stamp;
  const std::int64_t arrival =
      std::max<std::int64_t>(0, runningNow - std::max<std::int64_t>(0, age.count()));
  if (!anchor_) {
    anchor_ = arrival;
    sinceAnchor_ = 0;
    stamp.discont = true;
  } else {
    const std::int64_t counted =
        *anchor_ + static_cast<std::int64_t>(sinceAnchor_) * kSamplePeriodNs;
    const std::int64_t late = arrival - counted;
    if (droppedBefore > 0 || late > std::chrono::nanoseconds(kAudioResync).count()) {
      // Never before the end of the last block: the stream does not run backwards.
      anchor_ = std::max(arrival, counted);
      sinceAnchor_ = 0;
      stamp.discont = true;
      // The samples that fell in the gap still count in the stream's numbering.
      offset_ +=
          droppedBefore > 0 ? droppedBefore : static_cast<std::uint64_t>(late / kSamplePeriodNs);
    }
  }
  stamp.pts = *anchor_ + static_cast<std::int64_t>(sinceAnchor_) * kSamplePeriodNs;
  stamp.duration = static_cast<std::int64_t>(count) * kSamplePeriodNs;
  stamp.offset = offset_;
  sinceAnchor_ += count;
  offset_ += count;
  return stamp;
}

}  // namespace tessaro

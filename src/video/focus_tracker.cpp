// Focus peak and history.
#include "video/focus_tracker.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// Keeps recent focus scores in a fixed ring, where head_ is the oldest and size_ the number in
// use, and tracks the peak apart from it, so the peak outlives its sample.
FocusTracker::FocusTracker(Clock::duration span, std::size_t capacity)
    : span_(span), ring_(std::max<std::size_t>(capacity, 1)) {}

void FocusTracker::Add(Clock::time_point time, double score) {
  if (std::isnan(score)) return;
  if (!started_) {
    started_ = true;
    start_ = time;
  }
  const FocusSample sample{std::chrono::duration<double>(time - start_).count(), score};
  const double oldest = sample.seconds - std::chrono::duration<double>(span_).count();
  // With a 60 s span, a score at 75 s drops those before 15 s; one at exactly 15 s stays.
  while (size_ > 0 && ring_[head_].seconds < oldest) {
    head_ = (head_ + 1) % ring_.size();
    --size_;
  }
  if (size_ == ring_.size()) {
    head_ = (head_ + 1) % ring_.size();
    --size_;
  }
  ring_[(head_ + size_) % ring_.size()] = sample;
  ++size_;
  // Strictly greater, so an equal later score keeps the first peak's time.
  if (!hasPeak_ || score > peak_.score) {
    hasPeak_ = true;
    peak_ = sample;
  }
}

void FocusTracker::Reset() {
  head_ = 0;
  size_ = 0;
  started_ = false;
  hasPeak_ = false;
  peak_ = {};
}

void FocusTracker::CopyHistory(std::vector<FocusSample>& out) const {
  out.clear();
  for (std::size_t i = 0; i < size_; ++i) out.push_back(At(i));
}

}  // namespace tessaro

// The focus score over time, for focusing a lens by hand: the peak since the last reset and the
// last minute of scores as strip chart data.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace tessaro {

struct FocusSample {
  double seconds = 0;  // since the first score after construction or Reset
  double score = 0;
};

// Keeps its history in a ring made once, so adding a score never allocates.
class FocusTracker {
 public:
  using Clock = std::chrono::steady_clock;

  // `span` of history kept; `capacity` scores at most (the oldest go first when it is full).
  explicit FocusTracker(Clock::duration span = std::chrono::seconds(60),
                        std::size_t capacity = std::size_t{60} * 120);

  // Adds a score at `time`; scores older than the span before it leave the history. A score
  // that is not a number is ignored.
  void Add(Clock::time_point time, double score);
  // Forgets the peak and the history; the next score starts the time axis again.
  void Reset();

  bool HasPeak() const { return hasPeak_; }
  // The highest score since construction or Reset, and when it came.
  double Peak() const { return peak_.score; }
  double PeakSeconds() const { return peak_.seconds; }

  std::size_t Size() const { return size_; }
  // Sample `i` of the history, oldest first.
  FocusSample At(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
  // The history, oldest first, into `out` (reserved by the caller, it does not allocate).
  void CopyHistory(std::vector<FocusSample>& out) const;

 private:
  Clock::duration span_;
  std::vector<FocusSample> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool started_ = false;
  Clock::time_point start_{};
  bool hasPeak_ = false;
  FocusSample peak_;
};

}  // namespace tessaro

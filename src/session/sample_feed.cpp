// The samples' fan-out and the ring a reader takes them from.
#include "session/sample_feed.h"

#include <algorithm>
#include <limits>

namespace tessaro {

// Passes each arriving sample to the registered taps and, in a queue that is such a tap, stores it
// in a fixed ring until a reader takes it. SampleArrived fills the ring on the sender's thread and
// Next empties it in blocks on the reader's, both under queueLock_. Dropped samples are noted on
// the next one kept, which is how Next knows where a block must end.
void SampleTaps::Add(SampleTap* tap) {
  MutexLock lock(tapsLock_);
  taps_.push_back(tap);
}

void SampleTaps::Remove(SampleTap* tap) {
  MutexLock lock(tapsLock_);
  std::erase(taps_, tap);
}

void SampleTaps::SampleArrived(std::int16_t sample, std::chrono::system_clock::time_point arrived,
                               std::chrono::microseconds recorded) {
  MutexLock lock(tapsLock_);
  for (SampleTap* tap : taps_) tap->SampleArrived(sample, arrived, recorded);
}

SampleFeedQueue::SampleFeedQueue(std::size_t capacity) {
  MutexLock lock(queueLock_);
  // At least one slot, because every index is taken modulo the ring's size.
  ring_.resize(std::max<std::size_t>(capacity, 1));
}

void SampleFeedQueue::SampleArrived(std::int16_t sample,
                                    std::chrono::system_clock::time_point arrived,
                                    std::chrono::microseconds recorded) {
  bool wake = false;
  {
    MutexLock lock(queueLock_);
    // A full ring keeps its old samples and drops the new one. The per-gap count stops at its
    // maximum instead of wrapping to 0, which would hide the gap.
    if (used_ == ring_.size()) {
      ++dropped_;
      if (droppedSinceLast_ < std::numeric_limits<std::uint32_t>::max()) ++droppedSinceLast_;
      return;
    }
    // The first free slot: with 4 slots, head_ 3 and used_ 2 it is (3 + 2) % 4 = 1.
    Slot& slot = ring_[(head_ + used_) % ring_.size()];
    slot.sample = sample;
    slot.droppedBefore = droppedSinceLast_;
    slot.arrived = arrived;
    slot.recorded = recorded;
    // A gap ends the waiting reader's run as surely as a full block does.
    wake = wanted_ > 0 && (used_ + 1 >= wanted_ || droppedSinceLast_ > 0);
    droppedSinceLast_ = 0;
    ++used_;
    ++queued_;
    // Cleared so that the samples after this one don't notify again before the reader has run.
    if (wake) wanted_ = 0;
  }
  if (wake) arrived_.notify_one();
}

std::size_t SampleFeedQueue::RunLocked(std::size_t limit) const {
  const std::size_t end = std::min(limit, used_);
  // The oldest sample's own gap lies before the block, so it doesn't end the run. With
  // droppedBefore 0, 0, 3, 0 the run is 2; once those are taken, the next run starts at the 3 and
  // is 2 again.
  std::size_t run = 0;
  while (run < end && (run == 0 || ring_[(head_ + run) % ring_.size()].droppedBefore == 0)) ++run;
  return run;
}

std::optional<SampleBlock> SampleFeedQueue::Next(std::span<std::int16_t> out, std::size_t atLeast,
                                                 std::chrono::milliseconds timeout,
                                                 const std::function<bool()>& stop) {
  if (out.empty()) return std::nullopt;
  // More than `out` holds could never be met: 2000 asked for a span of 1024 becomes 1024, and 0
  // becomes 1.
  atLeast = std::clamp<std::size_t>(atLeast, 1, out.size());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(queueLock_);
  for (;;) {
    const std::size_t run = RunLocked(out.size());
    // A run shorter than both the stored samples and `out` can only have been stopped by a gap, so
    // waiting would not lengthen it.
    const bool gapAhead = run > 0 && run < used_ && run < out.size();
    const auto now = std::chrono::steady_clock::now();
    if (run >= atLeast || gapAhead || (run > 0 && now >= deadline)) {
      SampleBlock block;
      block.count = run;
      block.firstArrived = ring_[head_].arrived;
      block.firstRecorded = ring_[head_].recorded;
      block.droppedBefore = ring_[head_].droppedBefore;
      for (std::size_t i = 0; i < run; ++i) out[i] = ring_[(head_ + i) % ring_.size()].sample;
      head_ = (head_ + run) % ring_.size();
      used_ -= run;
      return block;
    }
    // Only an empty queue gets here past the deadline; a shorter run was returned above.
    if (now >= deadline) return std::nullopt;
    if (stop) {
      // Outside the lock: a reader's stop may wait on locks of its own.
      lock.unlock();
      const bool stopNow = stop();
      lock.lock();
      if (stopNow) return std::nullopt;
    }
    wanted_ = atLeast;
    // Waits in slices of at most 50 ms so that `stop` is asked again; an early wake-up just goes
    // round the loop.
    arrived_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                deadline - now, std::chrono::milliseconds(50)));
    wanted_ = 0;
  }
}

std::uint64_t SampleFeedQueue::Dropped() const {
  MutexLock lock(queueLock_);
  return dropped_;
}

std::uint64_t SampleFeedQueue::Queued() const {
  MutexLock lock(queueLock_);
  return queued_;
}

void SampleFeedQueue::Clear() {
  MutexLock lock(queueLock_);
  // The slots' contents stay until overwritten, and the totals and any gap not yet reported are
  // kept.
  head_ = used_ = 0;
}

}  // namespace tessaro

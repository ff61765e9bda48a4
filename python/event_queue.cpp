// The queue of the session's events between the monitor thread and the script.
#include "python/event_queue.h"

#include <algorithm>

namespace tessaro::python {

// Passes events from the thread that reports them to two separate readers, Next for the script's
// queue and NextForCallbacks for its callbacks. An event is copied into both deques while
// callbacks are wanted, so taking it from one leaves it in the other. One mutex guards all state,
// and each deque discards its oldest entry at the limit, though only losses from the script's
// queue are counted.
void EventQueue::OnSessionEvent(const SessionEvent& event) {
  {
    std::lock_guard lock(lock_);
    if (queue_.size() >= kMaxQueuedEvents) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(event);
    if (callbacksWanted_) {
      if (forCallbacks_.size() >= kMaxQueuedEvents) forCallbacks_.pop_front();
      forCallbacks_.push_back(event);
    }
  }
  arrived_.notify_all();
}

std::optional<SessionEvent> EventQueue::Next(std::optional<std::chrono::milliseconds> timeout,
                                             const std::function<bool()>& stop) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  std::unique_lock lock(lock_);
  for (;;) {
    // Looked at before the deadline, so a timeout of 0 still returns an event already queued.
    if (!queue_.empty()) {
      SessionEvent event = std::move(queue_.front());
      queue_.pop_front();
      return event;
    }
    const auto now = Clock::now();
    if (deadline && now >= *deadline) return std::nullopt;
    if (stop) {
      // Outside the lock: the stop takes the GIL, and the monitor must not wait for that.
      lock.unlock();
      const bool stopNow = stop();
      lock.lock();
      if (stopNow) return std::nullopt;
      // An event that came while the lock was open notified nobody, so waiting now could miss it
      // for a whole interval.
      if (!queue_.empty()) continue;
    }
    Clock::duration wait = std::chrono::milliseconds(20);
    // With 5 ms left the wait is 5 ms, not 20.
    if (deadline) wait = std::min<Clock::duration>(wait, *deadline - now);
    arrived_.wait_for(lock, wait);
  }
}

std::optional<SessionEvent> EventQueue::NextForCallbacks() {
  std::lock_guard lock(lock_);
  if (forCallbacks_.empty()) return std::nullopt;
  SessionEvent event = std::move(forCallbacks_.front());
  forCallbacks_.pop_front();
  return event;
}

void EventQueue::SetCallbacksWanted(bool wanted) {
  std::lock_guard lock(lock_);
  callbacksWanted_ = wanted;
  // Events kept for callbacks nobody wants now must not reach ones set later.
  if (!wanted) forCallbacks_.clear();
}

std::uint64_t EventQueue::Dropped() const {
  std::lock_guard lock(lock_);
  return dropped_;
}

}  // namespace tessaro::python

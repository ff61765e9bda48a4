// The session's events as a script receives them: the listener keeps each one (on the session's
// monitor thread, without taking the GIL) until the script takes it from the queue, and apart
// from that until its callbacks have been run on the script's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "session/session_events.h"

namespace tessaro::python {

// A script that never reads its queue must not make it grow without end: past this many, the
// oldest event goes (and is counted).
inline constexpr std::size_t kMaxQueuedEvents = 1024;

class EventQueue final : public SessionListener {
 public:
  void OnSessionEvent(const SessionEvent& event) override;

  // The oldest event not yet taken, waiting at most `timeout` (nullopt: without end) and looking
  // at `stop` every few milliseconds; nullopt on time-out or stop.
  std::optional<SessionEvent> Next(std::optional<std::chrono::milliseconds> timeout,
                                   const std::function<bool()>& stop);
  // The oldest event not yet handed to the callbacks; only kept while callbacks are wanted.
  std::optional<SessionEvent> NextForCallbacks();
  void SetCallbacksWanted(bool wanted);

  // Events that went unread because the queue was full.
  std::uint64_t Dropped() const;

 private:
  mutable std::mutex lock_;  // everything below, between the monitor thread and the script
  std::condition_variable arrived_;
  std::deque<SessionEvent> queue_;
  std::deque<SessionEvent> forCallbacks_;
  bool callbacksWanted_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace tessaro::python

// Waits that release the GIL and still hear Ctrl-C. Every 50 ms the waiting thread takes the GIL
// for a moment, runs Python's signal handlers (and, where the wait allows it, the script's event
// callbacks), and ends the wait when one of them raised; what was raised is raised again once
// the wait has cleaned up (a PTZ stop sent, a frame tap removed).
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::python {

inline constexpr std::chrono::milliseconds kSignalPeriod{50};
// "Without end": far enough for any bench, near enough for the clock's arithmetic.
inline constexpr std::chrono::milliseconds kForever{std::chrono::hours(24 * 365 * 30)};

class Interrupts {
 public:
  // `tick` runs with the GIL held at each look (the event callbacks); an exception from it ends
  // the wait like a signal's. Made with the GIL held. On the main thread, SIGTERM and SIGHUP
  // whose action is the default (the process would die in the middle of a send, the head left
  // moving) raise SystemExit(128 + the signal) for as long as the wait lives, so that it cleans
  // up as for Ctrl-C; the script's own handlers, and signals it ignores, are left as they are.
  explicit Interrupts(std::function<void()> tick = {});
  ~Interrupts();  // the default actions back
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // A stop callback for the session's waits: called without the GIL, looks at most every 50 ms.
  // True once a handler or the tick raised.
  bool operator()();
  // Looks now, whatever the time since the last look (with the GIL released).
  bool LookNow();
  bool Raised() const { return error_.has_value(); }

  // With the GIL held: raises what was raised (KeyboardInterrupt for Ctrl-C) with `note` added to
  // it, so that the traceback also says what went out before the stop. Nothing when nothing was.
  void RaiseIfRaised(const std::string& note = {});

 private:
  std::function<void()> tick_;
  std::chrono::steady_clock::time_point next_;
  std::optional<pybind11::error_already_set> error_;
  bool counted_ = false;       // a wait on the main thread, counted in the depth
  std::vector<int> replaced_;  // the signals whose default action this wait replaced
};

// Sleeps `duration` with the GIL released in slices of at most 50 ms, ending early when `stop`
// says so (called without the GIL).
void SleepUnless(std::chrono::steady_clock::duration duration, const std::function<bool()>& stop);

// Seconds from Python (a number, or None for no limit) as milliseconds; refuses what is negative
// or not a number with InvalidValue naming `what`.
std::optional<std::chrono::milliseconds> Seconds(const pybind11::object& value, const char* what);

}  // namespace tessaro::python

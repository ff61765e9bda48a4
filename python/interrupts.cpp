// Looking at Python's signals and the event callbacks from a wait that released the GIL.
#include "python/interrupts.h"

#include <Python.h>

#include <cmath>
#include <csignal>
#include <thread>

#include "python/arguments.h"
#include "python/errors.h"

namespace tessaro::python {
namespace py = pybind11;

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};

// Waits in a wait (a callback that waits) leave the handlers to the outermost one.
int stopHandlerDepth = 0;  // under the GIL

void RaiseSystemExit(int signalNumber, const py::object& /*frame*/) {
  PyErr_SetObject(PyExc_SystemExit, py::int_(128 + signalNumber).ptr());
  throw py::error_already_set();
}

}  // namespace

Interrupts::Interrupts(std::function<void()> tick)
    : tick_(std::move(tick)), next_(std::chrono::steady_clock::now() + kSignalPeriod) {
  // Python lets only the main thread set handlers; its signals are handled there too.
  const py::module_ threading = py::module_::import("threading");
  if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
  counted_ = true;
  if (stopHandlerDepth++ > 0) return;
  const py::module_ signal = py::module_::import("signal");
  const py::object byDefault = signal.attr("SIG_DFL");
  for (const int number : kEndingSignals) {
    if (!signal.attr("getsignal")(number).equal(byDefault)) continue;
    signal.attr("signal")(number, py::cpp_function(&RaiseSystemExit));
    replaced_.push_back(number);
  }
}

Interrupts::~Interrupts() {
  if (!counted_) return;  // not on the main thread
  --stopHandlerDepth;
  if (replaced_.empty()) return;
  try {
    const py::module_ signal = py::module_::import("signal");
    for (const int number : replaced_) signal.attr("signal")(number, signal.attr("SIG_DFL"));
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("restoring the default signal actions after a wait");
  }
}

bool Interrupts::operator()() {
  if (error_) return true;
  if (std::chrono::steady_clock::now() < next_) return false;
  return LookNow();
}

bool Interrupts::LookNow() {
  if (error_) return true;
  next_ = std::chrono::steady_clock::now() + kSignalPeriod;
  py::gil_scoped_acquire gil;
  // Handlers run only on the main thread; elsewhere this returns 0 and the wait runs its course.
  if (PyErr_CheckSignals() != 0) {
    // Built without arguments, error_already_set fetches the pending Python error and clears it,
    // so this has to happen while the GIL is held.
    error_.emplace();
    return true;
  }
  if (tick_) {
    try {
      tick_();
    } catch (py::error_already_set& raised) {
      error_.emplace(std::move(raised));
      return true;
    }
  }
  return false;
}

void Interrupts::RaiseIfRaised(const std::string& note) {
  if (!error_) return;
  // Taken out and reset before the throw, so that the same exception is not raised twice.
  py::error_already_set raised = std::move(*error_);
  error_.reset();
  if (!note.empty()) {
    const py::object value = raised.value();
    // Exceptions of older Pythons have no add_note; there the exception goes out without the note.
    if (py::hasattr(value, "add_note")) value.attr("add_note")(note);
  }
  throw raised;
}

void SleepUnless(std::chrono::steady_clock::duration duration, const std::function<bool()>& stop) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + duration;
  py::gil_scoped_release released;
  while (!(stop && stop())) {
    const auto now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
}

std::optional<std::chrono::milliseconds> Seconds(const py::object& value, const char* what) {
  if (value.is_none()) return std::nullopt;
  if (!IsRealNumber(value)) {
    throw py::type_error(std::string(what) + " is a number of seconds or None, not " +
                         py::repr(value).cast<std::string>());
  }
  const double seconds = value.cast<double>();
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) {
    Raise(FailureKind::kInvalid, std::string(what) +
                                     " must be a number of seconds from 0 on, not " +
                                     py::repr(value).cast<std::string>());
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace tessaro::python

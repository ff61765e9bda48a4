// The session's events for a script: tessaro.Event, the queue (next_event, events) and the
// callbacks run on the script's thread.
#include <pybind11/stl.h>

#include <optional>

#include "python/board.h"
#include "python/frame_object.h"
#include "python/interrupts.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

const char* KindName(SessionEventKind kind) {
  switch (kind) {
    case SessionEventKind::kOpened:
      return "opened";
    case SessionEventKind::kClosed:
      return "closed";
    case SessionEventKind::kLinkChanged:
      return "link";
    case SessionEventKind::kReopened:
      return "reopened";
    case SessionEventKind::kCameraChanged:
      return "camera_changed";
    case SessionEventKind::kUpgradeProgress:
      return "upgrade_progress";
    case SessionEventKind::kUpgradeEnded:
      return "upgrade_ended";
    case SessionEventKind::kRecordingEnded:
      return "recording_ended";
    case SessionEventKind::kAudioDumpFailed:
      return "audio_dump_failed";
    case SessionEventKind::kMtuTooLow:
      return "mtu_too_low";
  }
  return "unknown";
}

// An attribute that only some kinds of event have: None for the others.
template <typename T>
py::object When(bool applies, T value) {
  return applies ? py::cast(std::move(value)) : py::object(py::none());
}

py::object Identity(bool applies, const CameraIdentity& identity) {
  return applies ? py::object(py::make_tuple(identity.type, identity.version))
                 : py::object(py::none());
}

py::object Reason(const SessionEvent& e) {
  const std::string& reason = e.kind == SessionEventKind::kLinkChanged ? e.link.reason : e.reason;
  return reason.empty() ? py::object(py::none()) : py::object(py::str(reason));
}

py::object NextEvent(Board& board, const py::object& timeout) {
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  Interrupts interrupts([&board] { board.DispatchEvents(); });
  std::optional<SessionEvent> event;
  {
    py::gil_scoped_release released;
    event = board.Events().Next(limit, [&] { return interrupts(); });
  }
  interrupts.RaiseIfRaised();
  return event ? py::cast(std::move(*event)) : py::object(py::none());
}

// The events of a `for` loop: until none comes within the time-out.
class EventIterator {
 public:
  EventIterator(std::shared_ptr<Board> board, py::object timeout)
      : board_(std::move(board)), timeout_(std::move(timeout)) {}
  py::object Next() {
    py::object event = NextEvent(*board_, timeout_);
    if (event.is_none()) throw py::stop_iteration();
    return event;
  }

 private:
  std::shared_ptr<Board> board_;
  py::object timeout_;
};

}  // namespace

void BindBoardEvents(py::module_& m, BoardClass& board) {
  py::class_<SessionEvent>(m, "Event", R"doc(
Something the session saw happen, in the order it happened. ``kind`` says what:

- 'opened', 'closed': the adapter was opened or closed
- 'link': the link's condition changed: ``link`` is its state ('streaming', 'no-video',
  'link-down', 'adapter-gone', 'capture-error', 'replay-ended', 'idle', 'closed'),
  ``silent_seconds`` and ``reason`` say more
- 'reopened': the adapter came back and the video resumed
- 'camera_changed': the board's type or version changed (``before``, ``after``: (type, version))
- 'upgrade_progress', 'upgrade_ended': a firmware upgrade's ``progress`` and its end (``reason``
  says why it failed)
- 'recording_ended': a recording of ``path`` ended by itself (``kept``, ``reason``)
- 'audio_dump_failed', 'mtu_too_low' (``mtu``; ``reason`` holds the command that fixes it)

``text`` is the line tessaro-cli prints for it.
)doc")
      .def_property_readonly(
          "kind", [](const SessionEvent& e) { return KindName(e.kind); },
          "What happened (see the class).")
      .def_property_readonly(
          "text", [](const SessionEvent& e) { return EventText(e, true); },
          "The line tessaro-cli prints for it.")
      .def_property_readonly(
          "time", [](const SessionEvent& e) { return UtcDateTime(e.time); },
          "When it happened, as an aware datetime in UTC.")
      .def_readonly("adapter", &SessionEvent::adapter)
      .def_property_readonly("link",
                             [](const SessionEvent& e) {
                               return When(e.kind == SessionEventKind::kLinkChanged,
                                           std::string(LinkStateName(e.link.state)));
                             })
      .def_property_readonly("silent_seconds",
                             [](const SessionEvent& e) {
                               return When(e.kind == SessionEventKind::kLinkChanged,
                                           e.link.silentSeconds);
                             })
      .def_property_readonly("reason", &Reason)
      .def_property_readonly("before",
                             [](const SessionEvent& e) {
                               return Identity(e.kind == SessionEventKind::kCameraChanged,
                                               e.before);
                             })
      .def_property_readonly("after",
                             [](const SessionEvent& e) {
                               return Identity(e.kind == SessionEventKind::kCameraChanged, e.after);
                             })
      .def_property_readonly("progress",
                             [](const SessionEvent& e) {
                               return When(e.kind == SessionEventKind::kUpgradeProgress ||
                                               e.kind == SessionEventKind::kUpgradeEnded,
                                           e.progress);
                             })
      .def_property_readonly("path",
                             [](const SessionEvent& e) {
                               return When(e.kind == SessionEventKind::kRecordingEnded, e.path);
                             })
      .def_property_readonly("kept",
                             [](const SessionEvent& e) {
                               return When(e.kind == SessionEventKind::kRecordingEnded, e.kept);
                             })
      .def_property_readonly(
          "mtu",
          [](const SessionEvent& e) { return When(e.kind == SessionEventKind::kMtuTooLow, e.mtu); })
      .def("__repr__", [](const SessionEvent& e) {
        return std::string("<tessaro.Event ") + KindName(e.kind) + ": " + EventText(e, true) + ">";
      });

  py::class_<EventIterator>(m, "EventIterator", "The events of Board.events(), oldest first.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EventIterator::Next);

  board
      .def("next_event", &NextEvent, py::arg("timeout") = py::none(), R"doc(
The oldest event not yet taken, waiting at most ``timeout`` seconds (None: until one comes);
None when none came.
)doc")
      .def(
          "events",
          [](std::shared_ptr<Board> b, py::object timeout) {
            return EventIterator(std::move(b), std::move(timeout));
          },
          py::arg("timeout") = 0.0, R"doc(
An iterator over the events: those waiting, then each that comes within ``timeout`` seconds of
the last (0: only those waiting; None: without end, until Ctrl-C).
)doc")
      .def_property_readonly(
          "events_dropped", [](Board& b) { return b.Events().Dropped(); },
          "Events that went unread because more than 1024 waited.")
      .def(
          "on_event",
          [](Board& b, py::object callback) {
            b.AddCallback(callback);
            return callback;
          },
          py::arg("callback"), R"doc(
Calls ``callback(event)`` for every event from now on, on the script's own thread: in
poll_events(), and while the board waits for frames, events, the camera or an upgrade. The
events still go to the queue too. Returns the callback, so it can decorate a function.
An exception from a callback ends the wait it ran in and is raised from there.
)doc")
      .def("remove_event_callback", &Board::RemoveCallback, py::arg("callback"),
           "Stops calling it; False when it was not registered.")
      .def("poll_events", &Board::DispatchEvents,
           "Runs the callbacks for the events that came since they last ran; returns how many.");
}

}  // namespace tessaro::python

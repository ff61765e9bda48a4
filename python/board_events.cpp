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

// An attribute that only some kinds of event have is None for the others.
py::object None() { return py::none(); }

// Builds the (type, version) pair behind both "before" and "after", so a script can compare the
// two with == or unpack them in the same order.
py::object Identity(const CameraIdentity& identity) {
  return py::make_tuple(identity.type, identity.version);
}

// Empty text becomes None, so a script can test a missing reason with "is None". Adapter below
// does not go through here and keeps its empty string.
py::object TextOrNone(const std::string& text) {
  return text.empty() ? None() : py::object(py::str(text));
}

// Each attribute of the event, from the fields its kind has; the adapter is "" where the kind
// names none, as it always was.
std::string Adapter(const SessionEvent& e) {
  // Each kind has its own lambda and there is no catch-all, so a kind added to SessionEventKinds
  // stops this from compiling until someone decides what it returns. The lambdas must all return
  // std::string, because std::visit needs one result type. The cast hands std::visit the base that
  // holds the kinds instead of the event itself.
  return std::visit(Overloaded{
                        [](const AdapterOpened& k) { return k.adapter; },
                        [](const AdapterClosed& k) { return k.adapter; },
                        [](const LinkChanged& k) { return k.adapter; },
                        [](const AdapterReopened& k) { return k.adapter; },
                        [](const CameraChanged& k) { return k.adapter; },
                        [](const UpgradeProgressed&) { return std::string(); },
                        [](const UpgradeEnded&) { return std::string(); },
                        [](const RecordingEnded&) { return std::string(); },
                        [](const AudioDumpFailed&) { return std::string(); },
                        [](const MtuTooLow& k) { return k.adapter; },
                    },
                    static_cast<const SessionEventKinds&>(e));
}

// One Python attribute gathers differently named fields: the link's reason, the reasons of an
// ended upgrade, an ended recording and a failed audio dump, and for MtuTooLow its fix. The None()
// helper returns py::object and not py::none, which gives every lambda here the same return type,
// as std::visit requires.
py::object Reason(const SessionEvent& e) {
  return std::visit(Overloaded{
                        [](const AdapterOpened&) { return None(); },
                        [](const AdapterClosed&) { return None(); },
                        [](const LinkChanged& k) { return TextOrNone(k.link.reason); },
                        [](const AdapterReopened&) { return None(); },
                        [](const CameraChanged&) { return None(); },
                        [](const UpgradeProgressed&) { return None(); },
                        [](const UpgradeEnded& k) { return TextOrNone(k.reason); },
                        [](const RecordingEnded& k) { return TextOrNone(k.reason); },
                        [](const AudioDumpFailed& k) { return TextOrNone(k.reason); },
                        [](const MtuTooLow& k) { return TextOrNone(k.fix); },
                    },
                    static_cast<const SessionEventKinds&>(e));
}

// As gives a null pointer when the event is of another kind, so the two kinds that carry progress
// are tried in turn. A progress of 0 comes out as the int 0, not None, so a script should test "is
// None" and not truth.
py::object Progress(const SessionEvent& e) {
  if (const auto* k = e.As<UpgradeProgressed>()) return py::int_(k->progress);
  if (const auto* k = e.As<UpgradeEnded>()) return py::int_(k->progress);
  return None();
}

// Entered with the GIL held, which is given up only for the wait itself. Everything that touches
// Python objects, such as reading the timeout, raising and casting the event, stays outside the
// inner block.
py::object NextEvent(Board& board, const py::object& timeout) {
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  // The board's callbacks are run through this object, so they are heard while the script is
  // blocked here. It captures the board by reference, which is fine because it lives no longer
  // than this call.
  Interrupts interrupts([&board] { board.DispatchEvents(); });
  // Declared outside the block so that the event outlives the GIL release and can be cast once the
  // GIL is back.
  std::optional<SessionEvent> event;
  {
    py::gil_scoped_release released;
    // The predicate is called on this thread while the GIL is released, so whatever runs Python
    // code from it has to take the GIL again first.
    event = board.Events().Next(limit, [&] { return interrupts(); });
  }
  // Must come after the block, with the GIL held again, and before the return: an exception kept
  // during the wait takes precedence over an event or None.
  interrupts.RaiseIfRaised();
  return event ? py::cast(std::move(*event)) : py::object(py::none());
}

// The events of a `for` loop: until none comes within the time-out.
class EventIterator {
 public:
  // Shares ownership of the board, so the loop keeps working when the script holds no other
  // reference, as in a loop directly over a freshly opened board's events. The timeout stays a
  // Python object and is converted on each step, so a bad value raises at the first step and not
  // when the iterator is made.
  EventIterator(std::shared_ptr<Board> board, py::object timeout)
      : board_(std::move(board)), timeout_(std::move(timeout)) {}
  // The timeout starts anew for each event and does not limit the whole loop. With 0.5, events
  // arriving at 0.4 s and 0.8 s are both returned, and the loop ends at about 1.3 s if nothing
  // follows. The end is not remembered: another call after StopIteration waits on the queue again.
  py::object Next() {
    py::object event = NextEvent(*board_, timeout_);
    // None can mark the end because a real event is always cast to an Event object.
    if (event.is_none()) throw py::stop_iteration();
    return event;
  }

 private:
  std::shared_ptr<Board> board_;
  py::object timeout_;
};

}  // namespace

// Event and EventIterator are registered without a constructor, so scripts only receive them from
// the board. Both must be registered before an instance is cast, since pybind11 raises TypeError
// for an unknown type.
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
          "kind", [](const SessionEvent& e) { return std::string(EventKindName(e)); },
          "What happened (see the class).")
      .def_property_readonly(
          "text", [](const SessionEvent& e) { return EventText(e, true); },
          "The line tessaro-cli prints for it.")
      .def_property_readonly(
          "time", [](const SessionEvent& e) { return UtcDateTime(e.time); },
          "When it happened, as an aware datetime in UTC.")
      .def_property_readonly("adapter", &Adapter)
      .def_property_readonly(
          "link",
          [](const SessionEvent& e) {
            const auto* k = e.As<LinkChanged>();
            return k ? py::object(py::str(std::string(LinkStateName(k->link.state)))) : None();
          })
      .def_property_readonly("silent_seconds",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<LinkChanged>();
                               // A link change with no silence gives 0, while other kinds of event
                               // give None.
                               return k ? py::object(py::int_(k->link.silentSeconds)) : None();
                             })
      .def_property_readonly("reason", &Reason)
      .def_property_readonly("before",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<CameraChanged>();
                               return k ? Identity(k->before) : None();
                             })
      .def_property_readonly("after",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<CameraChanged>();
                               return k ? Identity(k->after) : None();
                             })
      .def_property_readonly("progress", &Progress)
      .def_property_readonly("path",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<RecordingEnded>();
                               return k ? py::object(py::str(k->path)) : None();
                             })
      .def_property_readonly("kept",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<RecordingEnded>();
                               // Has three outcomes: True or False for an ended recording and None
                               // for other kinds, so "not event.kept" alone does not mean that a
                               // recording was discarded.
                               return k ? py::object(py::bool_(k->kept)) : None();
                             })
      .def_property_readonly("mtu",
                             [](const SessionEvent& e) {
                               const auto* k = e.As<MtuTooLow>();
                               return k ? py::object(py::int_(k->mtu)) : None();
                             })
      .def("__repr__", [](const SessionEvent& e) {
        // Uses the same EventText call as the "text" property, so a printed event shows its kind
        // followed by that line.
        return "<tessaro.Event " + std::string(EventKindName(e)) + ": " + EventText(e, true) + ">";
      });

  py::class_<EventIterator>(m, "EventIterator", "The events of Board.events(), oldest first.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EventIterator::Next);

  // next_event and the iterators take from the one queue of the board, so an event taken by one is
  // not seen by another. Their defaults differ: next_event waits without end, while events()
  // returns only what is already waiting.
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
            // Passed as a copy and not moved, because the same reference is returned below; a
            // moved-from object would leave a decorated function's name without its function.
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

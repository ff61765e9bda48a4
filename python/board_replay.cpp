// Board's player of a replayed capture file: seek and step to a frame, which is held there and
// returned; play at a speed and pause; where the player is.
#include <pybind11/pybind11.h>

#include <chrono>
#include <thread>

#include "link/capture_replay.h"
#include "python/board.h"
#include "python/interrupts.h"

namespace tessaro::python {
namespace {

namespace py = pybind11;

// Needs the GIL held, since Run releases it. The operation lock covers only fetching the pointer;
// callers then use the player outside it, and their shared ownership keeps the player alive even
// if the board closes meanwhile. A closed board raises from Run.
std::shared_ptr<CaptureReplay> ReplayOf(Board& board) {
  std::shared_ptr<CaptureReplay> replay = board.Run([](BenchSession& s) { return s.Replay(); });
  if (!replay) {
    Raise(FailureKind::kState,
          board.Name() + " is not a capture file that can seek (open it as \"file:PATH\")");
  }
  return replay;
}

// The frame queue of one seek, taken off the board when the call ends.
class SeekQueue {
 public:
  // The board keeps the address of queue_, so this object must not be copied and has to detach
  // before the queue is destroyed. The destructor body runs before the members go, also when an
  // exception leaves HoldAfter.
  explicit SeekQueue(Board& board) : board_(board), queue_(2) { board_.Attach(&queue_); }
  ~SeekQueue() { board_.Detach(&queue_); }
  SeekQueue(const SeekQueue&) = delete;
  SeekQueue& operator=(const SeekQueue&) = delete;
  FrameQueue& Queue() { return queue_; }

 private:
  Board& board_;
  FrameQueue queue_;
};

// Holds the player, makes `move`, and returns the frame it shows for it: the first frame shown
// after the frames already delivered.
FrameCopy HoldAfter(Board& board, const std::function<Result<void>(CaptureReplay&)>& move,
                    const py::object& timeout) {
  // Converted first, so a bad timeout raises before the player has been touched. The limit applies
  // to each wait below separately, not to their sum.
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  const std::shared_ptr<CaptureReplay> replay = ReplayOf(board);
  // A script that seeks drives the player: the end holds the last frame instead of ending.
  replay->SetHoldAtEnd(true);
  // Paused before the video is started, so a video that this call starts does not first play on
  // through the file.
  replay->Pause();
  board.EnsureVideo();
  {
    py::gil_scoped_release released;
    // A timeout of None becomes 24 hours here, because the loop needs a point in time to compare
    // with. Passing it raises nothing; the call simply goes on to the move.
    const auto until = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(24));
    while (!replay->Holding() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Read only after the wait for the player to hold, so that the count has settled. If it is 120,
  // late frames numbered up to 120 are skipped below and 121 is the first accepted. The number
  // counts delivered frames, not places in the file, so a step backwards also gives a higher one.
  const std::uint64_t delivered =
      board.Run([](BenchSession& s) { return s.Video().Stats().framesCompleted; });
  // Attached before the move, or the frame shown for it could pass before anyone listens.
  SeekQueue seek(board);
  Check(move(*replay));
  for (;;) {
    std::optional<FrameCopy> frame = board.WaitFrame(seek.Queue(), limit);
    if (!frame) Raise(FailureKind::kState, "no frame: the capture file " + board.Name() + " ended");
    // Older frames still on their way to the display can reach the new queue too, so the loop
    // drops them and waits again.
    if (frame->number > delivered) return std::move(*frame);
  }
}

py::dict Position(Board& board) {
  const ReplayPosition at = ReplayOf(board)->Position();
  py::dict out;
  out["frame"] = at.frame;
  out["frames"] = at.frames;
  // A duration of double counts in seconds, so 1500 ms becomes 1.5.
  out["time"] = std::chrono::duration<double>(at.time).count();
  out["playing"] = at.playing;
  out["at_end"] = at.atEnd;
  out["speed"] = at.speed;
  out["loop"] = at.loop;
  return out;
}

}  // namespace

void BindBoardReplay(py::module_&, BoardClass& board) {
  board
      .def(
          "seek",
          [](Board& b, int frame, const py::object& timeout) {
            return HoldAfter(
                b, [frame](CaptureReplay& r) { return r.Seek(frame); }, timeout);
          },
          py::arg("frame"), py::arg("timeout") = 5.0, R"doc(
On a replayed capture file ("file:PATH"): goes to its frame ``frame`` (0 is the first complete
frame), holds it there (paused) and returns that Frame. From then on the file holds its last
frame at its end instead of ending. StateError on another adapter, InvalidValue for a frame
the file does not hold.
)doc")
      .def(
          "step",
          [](Board& b, int count, const py::object& timeout) {
            return HoldAfter(
                b,
                [count](CaptureReplay& r) {
                  // The empty Result stands for success, so that a step fits the same signature as
                  // a seek, whose failure Check raises.
                  r.Step(count);
                  return Result<void>();
                },
                timeout);
          },
          py::arg("count") = 1, py::arg("timeout") = 5.0, R"doc(
On a replayed capture file: ``count`` frames on (back when negative, kept within the file),
held there, and returns that Frame.
)doc")
      .def(
          "play",
          [](Board& b, double speed) {
            const std::shared_ptr<CaptureReplay> replay = ReplayOf(b);
            // Checked before Play, so a refused speed raises without setting the player going.
            Check(replay->SetSpeed(speed));
            // Leaves the hold at the end as it is: after an earlier seek or step, playing on still
            // stops at the last frame.
            replay->Play();
            b.EnsureVideo();
          },
          py::arg("speed") = 0.0, R"doc(
On a replayed capture file: plays on from where it is, at ``speed`` times the capture's pace
(0.25 to 4), or 0 for as fast as the file reads.
)doc")
      .def(
          "pause", [](Board& b) { ReplayOf(b)->Pause(); },
          "On a replayed capture file: holds the frame being shown.")
      .def_property_readonly("replay_position", &Position, R"doc(
On a replayed capture file: a dict of frame (the one shown last, -1 before any), frames, time
(its capture time, seconds since the epoch), playing, at_end, speed and loop.
)doc");
}

}  // namespace tessaro::python

// The firmware upgrade from a script: tessaro.Upgrade, started through the session, its progress
// handed to a callback on the script's thread, and its end raised with the words tessaro-cli
// prints.
#include <pybind11/functional.h>

#include <memory>
#include <string>

#include "maint/upgrade_job.h"
#include "python/board.h"
#include "python/frame_object.h"
#include "python/interrupts.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

using Clock = std::chrono::steady_clock;

const char* EndName(UpgradeEnd end) {
  switch (end) {
    case UpgradeEnd::kRunning:
      return "running";
    case UpgradeEnd::kComplete:
      return "complete";
    case UpgradeEnd::kStopped:
      return "stopped";
    case UpgradeEnd::kSendFailed:
      return "send-failed";
    case UpgradeEnd::kImageUnreadable:
      return "image-unreadable";
    case UpgradeEnd::kNoAck:
      return "no-ack";
    case UpgradeEnd::kReceiveEnded:
      return "receive-ended";
  }
  return "running";
}

// What a change of the image during the send means for the board.
std::string ImageChangeText(const std::string& path, const UpgradeJob& job, int progress) {
  const std::string lengths = " (" + std::to_string(job.imageLength.load()) +
                              " bytes at the start, " +
                              std::to_string(job.imageLengthAtEnd.load()) + " now)";
  switch (job.imageChange.load()) {
    case ImageChange::kShorter:
      return "upgrade ended at " + std::to_string(progress) + "%: " + path +
             " got shorter while it was sent" + lengths + "; the board did not get the whole image";
    case ImageChange::kLonger:
      return path + " grew while it was sent" + lengths + "; the board got the " +
             std::to_string(job.imageLength.load()) +
             " bytes announced at the start, which may not be the image meant";
    case ImageChange::kModified:
      return path +
             " was written to while it was sent; the board may hold a mix of old and new contents";
    case ImageChange::kNone:
      break;
  }
  return {};
}

class Upgrade {
 public:
  Upgrade(std::shared_ptr<Board> board, std::shared_ptr<UpgradeJob> job, std::string path,
          long long length, bool stopVideoAfter)
      : board_(std::move(board)),
        job_(std::move(job)),
        path_(std::move(path)),
        length_(length),
        stopVideoAfter_(stopVideoAfter) {}

  int Progress() const { return job_->Progress(); }
  bool Running() const { return job_->Running(); }
  const char* End() const { return EndName(job_->End()); }
  py::object Reason() const {
    const std::string reason = job_->FailureReason();
    return reason.empty() ? py::object(py::none()) : py::object(py::str(reason));
  }

  // Stops the worker (joined: nothing sends once this returns) and the video this upgrade
  // started. Safe to repeat; the board may have closed meanwhile (which stopped it).
  void Finish() {
    if (finished_) return;
    // Set before the work, not after it: Wait calls Finish and then raises inside its try block,
    // so the catch there calls Finish a second time, and that call must do nothing.
    finished_ = true;
    if (board_->Closed()) return;
    board_->Run([this](BenchSession& s) {
      // The board may be running a later upgrade by now. Comparing the jobs keeps an old handle
      // from stopping it.
      if (s.CurrentUpgrade() == job_) s.StopUpgrade();
      linkAtEnd_ = s.Condition();  // before the video's stop makes it idle
      if (stopVideoAfter_) s.StopVideo();
    });
  }

  void Stop() { Finish(); }

  py::dict Wait(const py::object& progress, const py::object& timeout) {
    const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    Interrupts interrupts([this] { board_->DispatchEvents(); });
    auto report = [&](int percent) {
      if (percent < 0 || percent == shown_) return;
      shown_ = percent;
      if (!progress.is_none()) progress(percent);
    };
    try {
      for (;;) {
        SleepUnless(kSignalPeriod, [this] { return !job_->Running() || board_->Closed(); });
        const bool running = job_->Running() && !board_->Closed();
        report(job_->Progress());
        if (interrupts.LookNow()) {
          Finish();
          interrupts.RaiseIfRaised("upgrade stopped at " + std::to_string(std::max(shown_, 0)) +
                                   "%: interrupted");
        }
        if (!running) break;
        if (Clock::now() >= deadline) {
          Finish();
          Raise(FailureKind::kTimeout, "upgrade stopped at " + std::to_string(std::max(shown_, 0)) +
                                           "%: it took longer than " + SecondsText(*limit));
        }
      }
    } catch (...) {
      Finish();
      throw;
    }
    if (board_->Closed()) Raise(FailureKind::kState, "the board was closed during the upgrade");
    Finish();
    report(job_->Progress());
    return Outcome();
  }

 private:
  py::dict Outcome() {
    const std::string at =
        std::to_string(std::max(job_->Progress() >= 0 ? job_->Progress() : shown_, 0));
    switch (job_->End()) {
      case UpgradeEnd::kSendFailed:
        Raise(FailureKind::kSend, "upgrade failed: " + job_->FailureReason());
      case UpgradeEnd::kImageUnreadable:
        Raise(FailureKind::kFile, "upgrade failed: " + job_->FailureReason());
      case UpgradeEnd::kNoAck:
        Raise(FailureKind::kTimeout, "upgrade stopped at " + std::to_string(std::max(shown_, 0)) +
                                         "%: " + job_->FailureReason());
      case UpgradeEnd::kReceiveEnded:
        Raise(FailureKind::kCapture,
              "upgrade stopped at " + std::to_string(std::max(shown_, 0)) +
                  "%: " + job_->FailureReason() +
                  (linkAtEnd_.reason.empty() ? std::string() : " (" + linkAtEnd_.reason + ")"));
      case UpgradeEnd::kStopped:
      case UpgradeEnd::kRunning:
        Raise(FailureKind::kInterrupted, "upgrade stopped at " + at + "%: stopped");
      case UpgradeEnd::kComplete:
        break;
    }
    const int percent = job_->Progress();
    if (const std::string change = ImageChangeText(path_, *job_, percent); !change.empty()) {
      Raise(FailureKind::kFile, change);
    }
    const long long sent = job_->imageLength.load();
    if (percent != 100 || sent != length_) {
      // Changed between the check at the start and the worker's open.
      Raise(FailureKind::kFile, path_ + " changed before it was sent (" + std::to_string(length_) +
                                    " bytes, then " + std::to_string(sent) +
                                    "); the upgrade ended at " + std::to_string(percent) + "%");
    }
    py::dict d;
    d["bytes"] = sent;
    d["blocks"] = UpgradeBlocks(sent);
    return d;
  }

  std::shared_ptr<Board> board_;
  std::shared_ptr<UpgradeJob> job_;
  std::string path_;
  long long length_;
  bool stopVideoAfter_;
  bool finished_ = false;
  // Starts below zero so that 0% counts as new and is reported once.
  int shown_ = -1;
  LinkCondition linkAtEnd_;
};

std::unique_ptr<Upgrade> StartUpgrade(const std::shared_ptr<Board>& board, const py::object& path) {
  const std::string image = PathText(path);
  long long length = 0;
  {
    py::gil_scoped_release released;
    length = Take(CheckUpgradeImage(image));
  }
  // The board would take an empty image as one; from a script it is almost surely a mistake.
  if (length == 0) Raise(FailureKind::kInvalid, "image " + image + " is empty; nothing to send");
  bool videoWasRunning = false;
  std::shared_ptr<UpgradeJob> job = Take(board->Run([&](BenchSession& s) {
    // A second start would stop the first half-way and leave the board a broken image.
    if (s.UpgradeRunning()) {
      return Result<std::shared_ptr<UpgradeJob>>(
          Fail(FailureKind::kState, "an upgrade is already running on " + board->Name() +
                                        "; wait for its end or stop it first"));
    }
    videoWasRunning = s.VideoRunning();
    return s.StartUpgrade(image);
  }));
  return std::make_unique<Upgrade>(board, std::move(job), image, length, !videoWasRunning);
}

}  // namespace

void BindBoardUpgrade(py::module_& m, BoardClass& board) {
  py::class_<Upgrade>(m, "Upgrade", "A firmware upgrade started by Board.start_upgrade().")
      .def_property_readonly("progress", &Upgrade::Progress,
                             "Percent of the image sent, -1 after a failure.")
      .def_property_readonly("running", &Upgrade::Running,
                             "True until the worker has ended or was stopped.")
      .def_property_readonly(
          "end", &Upgrade::End,
          "'running', 'complete', 'stopped', 'send-failed', 'image-unreadable', 'no-ack' "
          "or 'receive-ended'.")
      .def_property_readonly("reason", &Upgrade::Reason, "Why it failed, or None.")
      .def("stop", &Upgrade::Stop, "Stops the upgrade half-way (and the video it started).")
      .def("wait", &Upgrade::Wait, py::arg("progress") = py::none(),
           py::arg("timeout") = py::none(), R"doc(
Waits for the end, calling ``progress(percent)`` on this thread at each new percentage.
Returns {'bytes', 'blocks'} once the last block was acknowledged; otherwise raises with the
words of tessaro-cli: TimeoutError when a frame waited longer than open()'s ack_timeout (or
the whole upgrade longer than ``timeout`` seconds), SendError, FileError, CaptureError.
Ctrl-C stops the upgrade and raises KeyboardInterrupt.
)doc");

  board
      .def("start_upgrade", &StartUpgrade, py::arg("path"), R"doc(
Starts a firmware upgrade with the image at ``path`` and returns its Upgrade; the video starts
for the acknowledgements (and stops again at the end when this started it). An empty image, one
of more than 65535 blocks or a file that cannot be read is refused before anything is sent.
)doc")
      .def(
          "upgrade",
          [](const std::shared_ptr<Board>& b, const py::object& path, const py::object& progress,
             const py::object& timeout) {
            std::unique_ptr<Upgrade> upgrade = StartUpgrade(b, path);
            return upgrade->Wait(progress, timeout);
          },
          py::arg("path"), py::kw_only(), py::arg("progress") = py::none(),
          py::arg("timeout") = py::none(), R"doc(
Sends a firmware image and waits for its end: start_upgrade(path).wait(progress, timeout).
)doc");
}

}  // namespace tessaro::python

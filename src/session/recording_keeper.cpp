// The session's recording and how it ends.
#include "session/recording_keeper.h"

namespace tessaro {

// Every method takes lock_ before touching the one StreamRecording, so starts, stops, failures and
// status reads from different threads run one after another. Stop and EndForClose finish the file,
// Abandon gives it up, and EndOnFailure does either, depending on `keep`, and describes the
// outcome as an event. Observe polls for a write failure and hands it to EndOnFailure.
Result<void> RecordingKeeper::Start(RecordingTap& tap, const std::string& path) {
  MutexLock lock(lock_);
  return recording_.Start(tap, path);
}

Result<RecordingStatus> RecordingKeeper::Stop() {
  MutexLock lock(lock_);
  if (!recording_.Active()) return Fail(FailureKind::kState, "nothing is being recorded");
  RecordingStatus status;
  status.path = recording_.Path();
  status.frames = recording_.Frames();
  Result<void> stopped = recording_.Stop();
  status.elapsed = recording_.Elapsed();
  status.bytes = recording_.Bytes();
  // A failed stop returns only its error and drops the figures gathered above. On success `active`
  // stays false, as the recording is over.
  if (!stopped.Ok()) return stopped.Error();
  return status;
}

void RecordingKeeper::Abandon() {
  MutexLock lock(lock_);
  recording_.Abandon();
}

RecordingStatus RecordingKeeper::Status() const {
  MutexLock lock(lock_);
  RecordingStatus status;
  status.active = recording_.Active();
  status.path = recording_.Path();
  status.elapsed = recording_.Elapsed();
  status.bytes = recording_.Bytes();
  status.frames = recording_.Frames();
  return status;
}

void RecordingKeeper::EndForClose() {
  MutexLock lock(lock_);
  if (recording_.Active()) (void)recording_.Stop();
}

std::optional<SessionEvent> RecordingKeeper::EndOnFailure(const std::string& reason, bool keep) {
  RecordingEnded event;
  MutexLock lock(lock_);
  if (!recording_.Active()) return std::nullopt;
  event.path = recording_.Path();
  const std::uint64_t frames = recording_.Frames();
  Result<void> stopped;
  if (keep) {
    stopped = recording_.Stop();
  } else {
    recording_.Abandon();
  }
  event.elapsed = recording_.Elapsed();
  event.bytes = keep ? recording_.Bytes() : 0;
  event.kept = keep && stopped.Ok();
  if (!keep) {
    // For a.avi, 120 frames and the reason "disk full": "writing a.avi failed after 120 frames:
    // disk full; nothing written to a.avi".
    event.reason = "writing " + event.path + " failed after " + std::to_string(frames) +
                   " frames: " + reason + "; nothing written to " + event.path;
  } else {
    event.reason = stopped.Ok() ? reason : reason + "; " + stopped.Reason();
  }
  return SessionEvent(std::move(event));
}

std::optional<SessionEvent> RecordingKeeper::Observe() {
  std::string failure;
  {
    // The inner block releases lock_ before EndOnFailure takes it again and checks once more that
    // a recording is active.
    MutexLock lock(lock_);
    if (recording_.Active()) failure = recording_.WriteFailure();
  }
  if (failure.empty()) return std::nullopt;
  return EndOnFailure(failure, false);
}

}  // namespace tessaro

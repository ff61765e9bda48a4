// The session's recording of the link: one StreamRecording under its own lock, started on the
// open link's tap, stopped by the front end, and ended by itself when the capture or the disk
// fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "session/session_events.h"
#include "session/stream_recording.h"

namespace tessaro {

struct RecordingStatus {
  bool active = false;
  std::string path;
  std::chrono::steady_clock::duration elapsed{};
  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
};

class RecordingKeeper {
 public:
  [[nodiscard]] Result<void> Start(RecordingTap& tap, const std::string& path);
  // Ends the recording and renames the file over its target; what was recorded, or why not.
  [[nodiscard]] Result<RecordingStatus> Stop();
  // Ends the recording without keeping it: the target stays as it was.
  void Abandon();
  RecordingStatus Status() const;

  // The front end closes the link: the file is whole under its name before its tap goes.
  void EndForClose();
  // The recording ends by a failure: kept whole when the capture failed, abandoned when its
  // own file could not be written. The event that says so; nullopt when nothing was recorded.
  std::optional<SessionEvent> EndOnFailure(const std::string& reason, bool keep);
  // The monitor's look: a recording whose file could not be written ends at once.
  std::optional<SessionEvent> Observe();

 private:
  mutable Mutex lock_;
  StreamRecording recording_ GUARDED_BY(lock_);
};

}  // namespace tessaro

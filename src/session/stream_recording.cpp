// The window's recording: the capture file writer behind the handle's tap.
#include "session/stream_recording.h"

#include <sys/stat.h>

#include <cstdio>

namespace tessaro {

// A recording still running is finished as Stop does it, file committed included. The result is
// discarded here, so a caller that must know whether the file was written calls Stop itself first.
StreamRecording::~StreamRecording() { (void)Stop(); }

// Whatever can fail works on locals. The members change only once file and recorder are both open,
// so a failed start leaves the last recording's path, length and frame count readable.
Result<void> StreamRecording::Start(RecordingTap& tap, const std::string& path) {
  if (Active()) return Fail(FailureKind::kState, "a recording to " + path_ + " is running");
  auto file = std::make_unique<ReplacingFile>();
  if (!file->Open(path))
    return Fail(FailureKind::kFile, "cannot write " + path + ": " + file->Error());
  auto recorder = std::make_unique<PcapRecorder>();
  std::string error;
  if (recorder->Open(file->Descriptor(), error) != 0) {
    return Fail(FailureKind::kFile, "cannot write " + path + ": " + error);
  }
  file_ = std::move(file);
  recorder_ = std::move(recorder);
  path_ = path;
  started_ = std::chrono::steady_clock::now();
  tap_ = &tap;
  frames_ = 0;
  // Attached last: frames can reach the recorder from here on, so it must be open and owned by
  // then.
  tap_->Attach(recorder_.get());
  return {};
}

Result<void> StreamRecording::Stop() {
  if (tap_ == nullptr) return {};
  // The tap lets go first: no thread writes once the file is being closed.
  frames_ = tap_->Records();
  // The count is read before the detach, because Frames answers from frames_ once tap_ is null.
  std::string why = tap_->Detach();
  tap_ = nullptr;
  length_ = std::chrono::steady_clock::now() - started_;
  std::string error;
  // Each step runs only if the ones before it succeeded, so `why` keeps the first failure and a
  // partial file is never committed.
  if (why.empty() && recorder_->Close(error) != 0) why = error;
  if (why.empty() && !file_->Commit()) why = file_->Error();
  if (!why.empty()) file_->Abandon();
  // The recorder goes before the file whose descriptor it was opened on.
  recorder_.reset();
  file_.reset();
  if (!why.empty()) {
    return Fail(FailureKind::kFile,
                "writing " + path_ + " failed: " + why + "; nothing written to " + path_);
  }
  return {};
}

void StreamRecording::Abandon() {
  if (tap_ == nullptr) return;
  frames_ = tap_->Records();
  (void)tap_->Detach();
  tap_ = nullptr;
  length_ = std::chrono::steady_clock::now() - started_;
  file_->Abandon();
  recorder_.reset();
  file_.reset();
}

std::uint64_t StreamRecording::Frames() const {
  return tap_ != nullptr ? tap_->Records() : frames_;
}

std::string StreamRecording::WriteFailure() const {
  return tap_ != nullptr ? tap_->Failure() : std::string();
}

std::chrono::steady_clock::duration StreamRecording::Elapsed() const {
  return tap_ != nullptr ? std::chrono::steady_clock::now() - started_ : length_;
}

std::uint64_t StreamRecording::Bytes() const {
  struct stat info {};
  // While recording, the size comes from the open descriptor, since the data is not yet under
  // path_. With file_ gone, the target itself is asked.
  if (file_ != nullptr && ::fstat(file_->Descriptor(), &info) == 0) {
    return static_cast<std::uint64_t>(info.st_size);
  }
  if (file_ == nullptr && !path_.empty() && ::stat(path_.c_str(), &info) == 0) {
    return static_cast<std::uint64_t>(info.st_size);
  }
  return 0;
}

std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
  const auto total = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  if (total >= 3600) {
    // 3723 s gives 3723/3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  }
  return text;
}

std::string SizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
  }
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  // 12,000,000 bytes start as 12000.0 KB and become 12.0 MB after one division. The bound on unit
  // keeps the index inside the table, so larger sizes stay in TB.
  while (value >= 1000.0 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace tessaro

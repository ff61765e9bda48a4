/*
 * Passes frames between the caller and an inner capture handle and copies them to a recorder while
 * one is attached. The send and read paths test an atomic flag first, without the lock; Record
 * then checks the recorder pointer under it, so a frame that races with Detach goes unwritten.
 */
#include "link/recording_tap.h"

#include <sys/time.h>

namespace tessaro {

void RecordingTap::Attach(PcapRecorder* recorder) {
  std::lock_guard guard(lock_);
  recorder_ = recorder;
  failure_.clear();
  attached_.store(recorder != nullptr);
}

// Taking the lock waits out a write in progress, so none touches the recorder after the return.
// The failure text stays readable until the next Attach clears it.
std::string RecordingTap::Detach() {
  std::lock_guard guard(lock_);
  recorder_ = nullptr;
  attached_.store(false);
  return failure_;
}

std::string RecordingTap::Failure() const {
  std::lock_guard guard(lock_);
  return failure_;
}

bool RecordingTap::Recording() const {
  std::lock_guard guard(lock_);
  return recorder_ != nullptr;
}

std::uint64_t RecordingTap::Records() const {
  std::lock_guard guard(lock_);
  return recorder_ != nullptr ? recorder_->Records() : 0;
}

Result<void> RecordingTap::Send(std::span<const std::uint8_t> frame) {
  if (!attached_.load()) return inner_.Send(frame);
  // The frame is recorded under the same lock as it is sent, so that an answer read at once on
  // the other thread cannot be written before the frame it answers.
  std::lock_guard guard(lock_);
  Result<void> result = inner_.Send(frame);
  if (result.Ok()) Record(frame, static_cast<std::uint32_t>(frame.size()));
  return result;
}

int RecordingTap::Next(CapturedFrame& frame) {
  const int result = inner_.Next(frame);
  if (result == kNextFrame && attached_.load()) {
    std::lock_guard guard(lock_);
    Record(frame.bytes, frame.wireLength);
  }
  return result;
}

int RecordingTap::NextBatch(int maxFrames, FrameVisitor visit, void* context) {
  if (!attached_.load()) return inner_.NextBatch(maxFrames, visit, context);
  // Lives on this call's stack, so the inner link may use it only until its NextBatch returns.
  struct Recorded {
    RecordingTap* tap;
    FrameVisitor visit;
    void* context;
  } recorded{this, visit, context};
  return inner_.NextBatch(
      maxFrames,
      [](void* c, const CapturedFrame& frame) {
        auto* r = static_cast<Recorded*>(c);
        {
          // Released before the visitor runs: a visitor that sends through this tap would
          // otherwise block on the lock its own thread holds.
          std::lock_guard guard(r->tap->lock_);
          r->tap->Record(frame.bytes, frame.wireLength);
        }
        r->visit(r->context, frame);
      },
      &recorded);
}

void RecordingTap::Record(std::span<const std::uint8_t> bytes, std::uint32_t wireLength) {
  if (recorder_ == nullptr || !failure_.empty()) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  std::string error;
  // A failure without text still needs a non-empty string, since that is what stops later writes.
  if (recorder_->Write(bytes, wireLength, now, error) != 0)
    failure_ = error.empty() ? "write error" : error;
}

}  // namespace tessaro

// Triple-buffered frame hand-over between a filling thread and a drawing thread.
#include "video/frame_mailbox.h"

#include <utility>

namespace tessaro {

FrameMailbox::FrameMailbox(int width, int height, int pitch)
    : width_(width), height_(height), pitch_(pitch) {
  const std::size_t bytes = static_cast<std::size_t>(pitch > 0 ? pitch : 0) *
                            static_cast<std::size_t>(height > 0 ? height : 0);
  for (auto& buffer : buffers_) buffer.assign(bytes, 0);
}

void FrameMailbox::Publish(const FramePlacement& placement) {
  std::lock_guard lock(exchangeLock_);
  std::swap(write_, pending_);
  pendingPlacement_ = placement;
  fresh_ = true;
  ++published_;
}

bool FrameMailbox::TakeLatest(const std::uint8_t*& bytes, FramePlacement& placement) {
  std::lock_guard lock(exchangeLock_);
  if (!fresh_) return false;
  std::swap(read_, pending_);
  fresh_ = false;
  bytes = buffers_[read_].data();
  placement = pendingPlacement_;
  return true;
}

std::uint64_t FrameMailbox::Published() const {
  std::lock_guard lock(exchangeLock_);
  return published_;
}

}  // namespace tessaro

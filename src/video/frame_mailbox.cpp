// Triple-buffered frame hand-over between a filling thread and a drawing thread.
#include "video/frame_mailbox.h"

#include <algorithm>
#include <utility>

namespace tessaro {

FrameMailbox::FrameMailbox(int width, int height, int pitch, std::size_t capacity)
    : width_(width),
      height_(height),
      pitch_(pitch),
      capacity_(std::max(capacity, static_cast<std::size_t>(pitch > 0 ? pitch : 0) *
                                       static_cast<std::size_t>(height > 0 ? height : 0))) {
  // UYVY black over the frame; the rest of a larger buffer is never read before it is written.
  const std::size_t frameBytes = static_cast<std::size_t>(pitch > 0 ? pitch : 0) *
                                 static_cast<std::size_t>(height > 0 ? height : 0);
  for (auto& buffer : buffers_) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(capacity_, 1));
    for (std::size_t i = 0; i + 1 < frameBytes; i += 2) {
      buffer[i] = 0x80;
      buffer[i + 1] = 0x10;
    }
  }
}

bool FrameMailbox::TradeWriteBuffer(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t capacity) {
  if (capacity != capacity_ || !buffer) return false;
  // The write buffer is the producer's alone: no lock.
  std::swap(buffers_[write_], buffer);
  return true;
}

void FrameMailbox::Publish(const FramePlacement& placement) {
  std::lock_guard lock(exchangeLock_);
  // This changes what WriteBuffer returns, so the producer must ask for it again after each
  // Publish.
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
  bytes = buffers_[read_].get();
  placement = pendingPlacement_;
  return true;
}

bool FrameMailbox::CopyNewest(std::vector<std::uint8_t>& out) const {
  const std::size_t bytes = static_cast<std::size_t>(pitch_ > 0 ? pitch_ : 0) *
                            static_cast<std::size_t>(height_ > 0 ? height_ : 0);
  out.reserve(bytes);  // before the lock, which is held for the copy only
  std::lock_guard lock(exchangeLock_);
  if (published_ == 0) return false;
  // Neither side writes the pending or the read buffer while the lock is held.
  const std::uint8_t* newest = buffers_[fresh_ ? pending_ : read_].get();
  out.assign(newest, newest + bytes);
  return true;
}

std::uint64_t FrameMailbox::Published() const {
  std::lock_guard lock(exchangeLock_);
  return published_;
}

}  // namespace tessaro

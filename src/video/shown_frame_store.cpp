// Copy on request on the display thread, hand-over by swapping buffers on the GUI thread.
#include "video/shown_frame_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessaro {

void ShownFrameStore::FrameShown(const ShownFrame& frame) {
  // The null test comes first, so a frame without pixels does not use up the request. The exchange
  // clears the flag, so requests made before a copy share that one copy.
  if (frame.pixels == nullptr || !wanted_.exchange(false, std::memory_order_relaxed)) return;
  const FrameGeometry& geometry = frame.geometry;
  const std::size_t bytes =
      std::min(kFrameBufferBytes, static_cast<std::size_t>(geometry.width) *
                                      static_cast<std::size_t>(geometry.height) * 2);
  std::lock_guard lock(copyLock_);
  std::memcpy(latest_.bytes.data(), frame.pixels, bytes);
  latest_.width = geometry.width;
  latest_.height = geometry.height;
  if (frame.received != nullptr) latest_.received = *frame.received;
  ++latest_.sequence;
}

bool ShownFrameStore::Take(InspectedFrame& frame) {
  std::lock_guard lock(copyLock_);
  // Sequences start at 0 and the first copy is 1, so a fresh frame takes it.
  if (latest_.sequence <= frame.sequence) return false;
  // The caller's buffer becomes the next copy's target, so it must already hold kFrameBufferBytes.
  std::swap(frame.bytes, latest_.bytes);
  frame.width = latest_.width;
  frame.height = latest_.height;
  frame.received = latest_.received;
  frame.sequence = latest_.sequence;
  return true;
}

}  // namespace tessaro

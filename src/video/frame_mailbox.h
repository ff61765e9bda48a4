// Hands finished UYVY frames from the thread that fills them to the thread that draws them,
// without either one waiting on the other beyond an index swap (three buffers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "video/video_rect.h"

namespace tessaro {

// Where a published frame goes: `source` in frame pixels, `dest` relative to the window.
struct FramePlacement {
  Rect source;
  Rect dest;
  bool overlay = false;
  std::uint32_t colorKey = 0;
};

class FrameMailbox {
 public:
  // Allocates the three buffers of height rows of `pitch` bytes once, each `capacity` bytes long
  // when that is more (so that buffers of that size can be traded in); they start out black.
  FrameMailbox(int width, int height, int pitch, std::size_t capacity = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }
  std::size_t Capacity() const { return capacity_; }

  // Producer side (one thread at a time): the buffer the next frame is written into.
  std::uint8_t* WriteBuffer() { return buffers_[write_].get(); }
  // Producer: instead of writing the write buffer, makes `buffer` (a whole frame, Capacity()
  // bytes long) the write buffer and gives the former one back in it. No copy; false and
  // nothing changed for a buffer of another size.
  bool TradeWriteBuffer(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t capacity);
  // Producer: makes the write buffer the newest frame; an untaken older one is overwritten.
  void Publish(const FramePlacement& placement);

  // Consumer side: when a frame newer than the last taken one exists, makes it the read
  // buffer and gives true with its bytes and placement. The bytes stay valid until the next
  // successful TakeLatest.
  bool TakeLatest(const std::uint8_t*& bytes, FramePlacement& placement);

  // Any thread: a copy of the newest published frame (height rows of `pitch` bytes); false
  // before the first.
  bool CopyNewest(std::vector<std::uint8_t>& out) const;

  // Frames published so far.
  std::uint64_t Published() const;

 private:
  const int width_;
  const int height_;
  const int pitch_;
  const std::size_t capacity_;
  std::array<std::unique_ptr<std::uint8_t[]>, 3> buffers_;
  int write_ = 0;                    // touched by the producer only
  mutable std::mutex exchangeLock_;  // guards the fields below (and the roles of pending, read)
  int pending_ = 1;
  int read_ = 2;
  bool fresh_ = false;
  FramePlacement pendingPlacement_;
  std::uint64_t published_ = 0;
};

}  // namespace tessaro

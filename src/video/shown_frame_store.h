// The frame the display thread last showed, copied on request for the window's inspection tools
// (scopes, pixel values, missing lines, the frozen picture). Storage is made once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/video_path.h"

namespace tessaro {

// One shown frame as the window inspects it.
struct InspectedFrame {
  InspectedFrame() { bytes.resize(kFrameBufferBytes); }
  // Without storage, for a frame that may never be needed: Allocate() before the first copy.
  struct Unallocated {};
  explicit InspectedFrame(Unallocated) {}
  void Allocate() { bytes.resize(kFrameBufferBytes); }
  std::vector<std::uint8_t> bytes;  // kFrameBufferBytes once made; width * height * 2 used
  int width = 0;                    // 0: no frame yet
  int height = 0;
  HalfLineMap received;
  std::uint64_t sequence = 0;  // the store's count of copies when this one was made
};

class ShownFrameStore : public ShownFrameTap {
 public:
  // Display thread: copies the frame when one was requested, else returns at once.
  void FrameShown(const ShownFrame& frame) override;

  // Any thread: the next shown frame is to be copied.
  void Request() { wanted_.store(true, std::memory_order_relaxed); }

  // When a copy newer than `frame` exists, trades buffers with it (no copy, no allocation) and
  // gives true.
  bool Take(InspectedFrame& frame);

 private:
  std::atomic<bool> wanted_{false};
  std::mutex copyLock_;  // guards latest_
  InspectedFrame latest_;
};

}  // namespace tessaro

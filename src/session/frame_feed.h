// Shown frames for whoever reads them besides the screen: the window's instruments, a script,
// a headless snapshot or measurement. The display thread hands each frame to every tap; a
// queue copies it once into storage that is reused, and its reader takes it in its own time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/thread_annotations.h"
#include "link/video_path.h"

namespace tessaro {

// One shown frame, owned by its reader.
struct FrameCopy {
  std::uint64_t number = 0;  // its place among the frames completed since the video started
  std::chrono::system_clock::time_point completed;
  // When a capture file recorded its last packet (a replay); zero from a live link.
  std::chrono::microseconds recorded{0};
  FrameGeometry geometry;
  HalfLineMap received;
  // width * height * 2 UYVY bytes. The storage goes back to its queue when the last owner lets
  // go, so that a reader that keeps up costs no allocation per frame.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

// Hands every shown frame to the taps registered now; the display thread's one tap.
class FrameTaps final : public ShownFrameTap {
 public:
  void Add(ShownFrameTap* tap);
  void Remove(ShownFrameTap* tap);  // returns once no call to `tap` runs any more
  void FrameShown(const ShownFrame& frame) override;

 private:
  Mutex tapsLock_;  // held while the frame is handed on
  std::vector<ShownFrameTap*> taps_ GUARDED_BY(tapsLock_);
};

class FrameQueue final : public ShownFrameTap {
 public:
  // Holds at most `capacity` frames not yet taken; when full, the oldest goes (and is counted).
  explicit FrameQueue(std::size_t capacity = 8);
  ~FrameQueue() override;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  void FrameShown(const ShownFrame& frame) override;

  // The oldest frame not yet taken, waiting at most `timeout`; nullopt on time-out or when
  // `stop` (looked at every 50 ms) says so.
  std::optional<FrameCopy> Next(std::chrono::milliseconds timeout,
                                const std::function<bool()>& stop = {});
  // Frames the queue let go because its reader did not take them in time.
  std::uint64_t Dropped() const;
  // Frames queued so far.
  std::uint64_t Queued() const;
  // Forgets the frames not yet taken (a reader that wants only what comes next).
  void Clear();

 private:
  struct Pool;
  const std::size_t capacity_;
  std::shared_ptr<Pool> pool_;
  mutable std::mutex queueLock_;  // frames_ and the counts
  std::condition_variable arrived_;
  std::deque<FrameCopy> frames_;
  std::uint64_t dropped_ = 0;
  std::uint64_t queued_ = 0;
};

}  // namespace tessaro

// The shown frames' fan-out and the queue a reader takes them from.
#include "session/frame_feed.h"

#include <algorithm>
#include <cstring>

namespace tessaro {

// Passes each shown frame to the registered taps, one of which can be a queue that copies the
// frame for a reader on another thread. FrameShown fills a buffer from the pool and queues it
// under queueLock_, and Next moves it out to the reader. When the last owner drops the pixels, the
// buffer returns to the pool. Where both locks are held, queueLock_ comes first and poolLock
// second.
void FrameTaps::Add(ShownFrameTap* tap) {
  MutexLock lock(tapsLock_);
  taps_.push_back(tap);
}

void FrameTaps::Remove(ShownFrameTap* tap) {
  MutexLock lock(tapsLock_);
  std::erase(taps_, tap);
}

// The lock stays held through every call, so a slow tap delays the taps after it as well as Add
// and Remove.
void FrameTaps::FrameShown(const ShownFrame& frame) {
  MutexLock lock(tapsLock_);
  for (ShownFrameTap* tap : taps_) tap->FrameShown(frame);
}

// Frame storage that comes back when its last owner lets go. Kept apart from the queue, so that
// a frame a reader still holds may outlive the queue.
struct FrameQueue::Pool : std::enable_shared_from_this<FrameQueue::Pool> {
  explicit Pool(std::size_t count) : keep(count) {}

  std::shared_ptr<std::vector<std::uint8_t>> Take(std::size_t bytes) {
    std::unique_ptr<std::vector<std::uint8_t>> buffer;
    {
      std::lock_guard lock(poolLock);
      if (!spare.empty()) {
        buffer = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!buffer) buffer = std::make_unique<std::vector<std::uint8_t>>();
    buffer->resize(bytes);
    // A weak reference, so a frame still held does not keep the pool alive; once the pool is gone,
    // the deleter frees the buffer itself.
    std::weak_ptr<Pool> home = weak_from_this();
    return std::shared_ptr<std::vector<std::uint8_t>>(
        buffer.release(), [home](std::vector<std::uint8_t>* v) {
          if (std::shared_ptr<Pool> pool = home.lock()) {
            pool->Return(std::unique_ptr<std::vector<std::uint8_t>>(v));
          } else {
            delete v;
          }
        });
  }

  void Return(std::unique_ptr<std::vector<std::uint8_t>> buffer) {
    std::lock_guard lock(poolLock);
    // Beyond `keep` spares the buffer is freed here, which bounds the idle memory.
    if (spare.size() < keep) spare.push_back(std::move(buffer));
  }

  const std::size_t keep;
  std::mutex poolLock;  // spare
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> spare;
};

// A capacity of 0 becomes 1. The pool keeps two spares more than the queue holds: 10 for a
// capacity of 8.
FrameQueue::FrameQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), pool_(std::make_shared<Pool>(capacity_ + 2)) {}

FrameQueue::~FrameQueue() = default;

void FrameQueue::FrameShown(const ShownFrame& frame) {
  FrameCopy copy;
  copy.number = frame.number;
  copy.completed = frame.completed;
  copy.recorded = frame.recorded;
  copy.geometry = frame.geometry;
  if (frame.received != nullptr) copy.received = *frame.received;
  // Two bytes a pixel: 1920 x 1080 gives 4,147,200.
  const std::size_t bytes = static_cast<std::size_t>(frame.geometry.width) *
                            static_cast<std::size_t>(frame.geometry.height) * 2;
  std::shared_ptr<std::vector<std::uint8_t>> pixels = pool_->Take(bytes);
  std::memcpy(pixels->data(), frame.pixels, bytes);  // the one copy between the link and the reader
  copy.pixels = std::move(pixels);
  {
    std::lock_guard lock(queueLock_);
    if (frames_.size() >= capacity_) {
      frames_.pop_front();
      ++dropped_;
    }
    frames_.push_back(std::move(copy));
    ++queued_;
  }
  arrived_.notify_one();
}

std::optional<FrameCopy> FrameQueue::Next(std::chrono::milliseconds timeout,
                                          const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(queueLock_);
  for (;;) {
    // Looked at before the deadline, so a zero timeout still takes a frame that is already
    // waiting.
    if (!frames_.empty()) {
      FrameCopy frame = std::move(frames_.front());
      frames_.pop_front();
      return frame;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    if (stop) {
      // Outside the lock: a reader's stop may wait on locks of its own.
      lock.unlock();
      const bool stopNow = stop();
      lock.lock();
      if (stopNow) return std::nullopt;
      // A frame queued while the lock was open has already sent its notify; waiting now could
      // sleep through it.
      if (!frames_.empty()) continue;
    }
    // With 120 ms left and no frame, the waits are 50, 50 and 20 ms.
    arrived_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                deadline - now, std::chrono::milliseconds(50)));
  }
}

std::uint64_t FrameQueue::Dropped() const {
  std::lock_guard lock(queueLock_);
  return dropped_;
}

std::uint64_t FrameQueue::Queued() const {
  std::lock_guard lock(queueLock_);
  return queued_;
}

// Leaves both counts as they are; cleared frames do not count as dropped.
void FrameQueue::Clear() {
  std::lock_guard lock(queueLock_);
  frames_.clear();
}

}  // namespace tessaro

// The audio byte ring: at most two copies per Write or Read, no allocation after Allocate.
#include "audio/sample_queue.h"

#include <cstring>
#include <new>

namespace tessaro {

// Bytes leave in the order they came in: Write copies them in at writePosition_, Read copies them
// out at readPosition_, and each cuts its request to what fits or is held. Both take queueLock_
// once and then use the Locked helpers, because locking the mutex again through UsedBytes or
// FreeBytes would deadlock. Until Allocate succeeds, both counts are 0, so Write and Read move
// nothing.
std::int32_t SampleQueue::Allocate(std::int32_t n) {
  std::lock_guard lock(queueLock_);
  if (n <= 0) return 0;
  storage_.reset();
  // Stays 0 if the allocation below fails, so Capacity then reports the queue as unusable.
  capacity_.store(0, std::memory_order_release);
  writePosition_ = 0;
  readPosition_ = 0;
  storage_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
  if (!storage_) return 0;
  capacity_.store(n, std::memory_order_release);
  return n;
}

std::int32_t SampleQueue::UsedLocked() const {
  if (!storage_) return 0;
  std::int32_t used = writePosition_ - readPosition_;
  // The write position has wrapped: with capacity 8, write 2 and read 6, -4 + 8 gives 4 bytes
  // held.
  if (used < 0) used += capacity_.load(std::memory_order_relaxed);
  return used;
}

std::int32_t SampleQueue::FreeLocked() const {
  if (!storage_) return 0;
  return capacity_.load(std::memory_order_relaxed) - UsedLocked() - 1;
}

std::int32_t SampleQueue::UsedBytes() const {
  std::lock_guard lock(queueLock_);
  return UsedLocked();
}

std::int32_t SampleQueue::FreeBytes() const {
  std::lock_guard lock(queueLock_);
  return FreeLocked();
}

std::int32_t SampleQueue::Write(const std::uint8_t* source, std::int32_t length) {
  std::lock_guard lock(queueLock_);
  const std::int32_t room = FreeLocked();
  if (length > room) length = room;
  // Also stops a negative length before the casts to size_t, and a missing storage_ before base is
  // used.
  if (length <= 0) return 0;
  const std::int32_t capacity = capacity_.load(std::memory_order_relaxed);
  const std::int32_t tail = capacity - writePosition_;
  std::uint8_t* base = storage_.get();
  if (length < tail) {
    std::memcpy(base + writePosition_, source, static_cast<std::size_t>(length));
    writePosition_ += length;
  } else if (length == tail) {
    std::memcpy(base + writePosition_, source, static_cast<std::size_t>(length));
    writePosition_ = 0;
  } else {
    // Capacity 8, write 6, read 3, length 4: two bytes go to 6..7, two to 0..1, and the position
    // becomes 2.
    std::memcpy(base + writePosition_, source, static_cast<std::size_t>(tail));
    std::memcpy(base, source + tail, static_cast<std::size_t>(length - tail));
    writePosition_ = length - tail;
  }
  return length;
}

std::int32_t SampleQueue::Read(std::uint8_t* destination, std::int32_t length) {
  std::lock_guard lock(queueLock_);
  const std::int32_t held = UsedLocked();
  if (length > held) length = held;
  // An empty queue returns 0 at once; Read doesn't wait for data.
  if (length <= 0) return 0;
  const std::int32_t capacity = capacity_.load(std::memory_order_relaxed);
  const std::int32_t tail = capacity - readPosition_;
  const std::uint8_t* base = storage_.get();
  if (length < tail) {
    std::memcpy(destination, base + readPosition_, static_cast<std::size_t>(length));
    readPosition_ += length;
  } else if (length == tail) {
    // Ending exactly at the end wraps to 0, since an offset equal to capacity would be out of
    // range.
    std::memcpy(destination, base + readPosition_, static_cast<std::size_t>(length));
    readPosition_ = 0;
  } else {
    std::memcpy(destination, base + readPosition_, static_cast<std::size_t>(tail));
    std::memcpy(destination + tail, base, static_cast<std::size_t>(length - tail));
    readPosition_ = length - tail;
  }
  return length;
}

}  // namespace tessaro

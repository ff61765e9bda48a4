// The locked byte ring between the audio producers and the player's playback thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tessaro {

// A fixed ring of bytes; one byte always stays free, so equal positions mean empty.
// Every operation but Capacity runs under the queue's own lock.
class SampleQueue {
 public:
  SampleQueue() = default;
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // Makes room for n bytes and empties the queue: n on success, 0 otherwise. A size of 0 or
  // below changes nothing; a failed allocation leaves the queue unusable.
  std::int32_t Allocate(std::int32_t n);
  // Stores up to `length` bytes (never more than FreeBytes); gives how many were stored.
  std::int32_t Write(const std::uint8_t* source, std::int32_t length);
  // Takes up to `length` bytes (never more than UsedBytes); gives how many were taken.
  std::int32_t Read(std::uint8_t* destination, std::int32_t length);
  std::int32_t UsedBytes() const;
  // capacity - UsedBytes - 1; 0 without storage.
  std::int32_t FreeBytes() const;
  // Read without the lock: 0 means the queue is unusable.
  std::int32_t Capacity() const { return capacity_.load(std::memory_order_acquire); }

 private:
  // Both counts expect queueLock_ to be held already.
  std::int32_t UsedLocked() const;
  std::int32_t FreeLocked() const;

  std::unique_ptr<std::uint8_t[]> storage_;
  std::atomic<std::int32_t> capacity_{0};
  // Offsets into storage_ in [0, capacity).
  std::int32_t writePosition_ = 0;
  std::int32_t readPosition_ = 0;
  mutable std::mutex queueLock_;
};

}  // namespace tessaro

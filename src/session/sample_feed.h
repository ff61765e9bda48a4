// The board's audio for whoever reads it besides the player: a video file's audio track, a
// GStreamer source. The receive thread hands each sample with its arrival time to every tap; a
// queue keeps them in a ring made once, and its reader takes them in blocks in its own time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/thread_annotations.h"
#include "link/video_sinks.h"

namespace tessaro {

// Hands every sample to the taps registered now; the receive thread's one sample tap.
class SampleTaps final : public SampleTap {
 public:
  void Add(SampleTap* tap);
  void Remove(SampleTap* tap);  // returns once no call to `tap` runs any more
  void SampleArrived(std::int16_t sample, std::chrono::system_clock::time_point arrived,
                     std::chrono::microseconds recorded) override;

 private:
  Mutex tapsLock_;  // held while the sample is handed on
  std::vector<SampleTap*> taps_ GUARDED_BY(tapsLock_);
};

// A run of samples that follow one another without a gap.
struct SampleBlock {
  std::size_t count = 0;                               // samples written to the reader's span
  std::chrono::system_clock::time_point firstArrived;  // when the block's first sample arrived
  std::chrono::microseconds firstRecorded{0};  // when a replayed file recorded it (zero: live)
  // Samples the queue let go just before this block (its reader fell behind): the block does not
  // continue the previous one.
  std::uint64_t droppedBefore = 0;
};

class SampleFeedQueue final : public SampleTap {
 public:
  // Holds at most `capacity` samples not yet taken (the default: two seconds of the board's
  // 8000 a second). When full, new samples are dropped and counted; the receive thread never
  // waits on a reader.
  explicit SampleFeedQueue(std::size_t capacity = 16000);
  SampleFeedQueue(const SampleFeedQueue&) = delete;
  SampleFeedQueue& operator=(const SampleFeedQueue&) = delete;

  void SampleArrived(std::int16_t sample, std::chrono::system_clock::time_point arrived,
                     std::chrono::microseconds recorded) override;

  // The oldest samples not yet taken, at most out.size() and never across a gap, once at least
  // `atLeast` are there (or a gap ends the run sooner). Waits at most `timeout` for them, then
  // takes what there is; nullopt when there is nothing, or when `stop` (looked at every 50 ms)
  // says so.
  std::optional<SampleBlock> Next(std::span<std::int16_t> out, std::size_t atLeast,
                                  std::chrono::milliseconds timeout,
                                  const std::function<bool()>& stop = {});
  std::uint64_t Dropped() const;  // samples let go since the queue was made
  std::uint64_t Queued() const;   // samples kept since the queue was made
  void Clear();                   // forgets the samples not yet taken

 private:
  struct Slot {
    std::int16_t sample = 0;
    std::uint32_t droppedBefore = 0;  // samples dropped between the one before and this one
    std::chrono::system_clock::time_point arrived;
    std::chrono::microseconds recorded{0};
  };
  // How many samples from the oldest follow one another without a gap, up to `limit`.
  std::size_t RunLocked(std::size_t limit) const REQUIRES(queueLock_);

  mutable Mutex queueLock_;
  ConditionVariable arrived_;
  std::vector<Slot> ring_ GUARDED_BY(queueLock_);
  std::size_t head_ GUARDED_BY(queueLock_) = 0;  // the oldest sample's slot
  std::size_t used_ GUARDED_BY(queueLock_) = 0;
  std::uint64_t dropped_ GUARDED_BY(queueLock_) = 0;
  std::uint64_t queued_ GUARDED_BY(queueLock_) = 0;
  std::uint32_t droppedSinceLast_ GUARDED_BY(queueLock_) = 0;  // for the next sample kept
  // What the waiting reader asks for, so that it is woken once per block, not per sample.
  std::size_t wanted_ GUARDED_BY(queueLock_) = 0;
};

}  // namespace tessaro

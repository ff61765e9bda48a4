// How the board's audio is stamped where it leaves Tessaro (the GStreamer source, a video
// file's audio track), apart from GStreamer so that the rules run under every sanitizer. The
// samples carry no number, so they are counted: a block's PTS follows from the samples before it
// since the stream was anchored on the running time of a sample's arrival (the mapping the
// frames are stamped by). It is anchored again, with a discontinuity, when samples were dropped
// or arrive later than counted by more than a resync threshold (a board that stopped sending its
// audio for a while).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessaro {

inline constexpr int kBoardSampleRate = 8000;
inline constexpr std::int64_t kSamplePeriodNs = 1'000'000'000 / kBoardSampleRate;  // 125 us
// Later than counted by this much is a gap: GStreamer's audio sinks tolerate the same drift.
inline constexpr std::chrono::milliseconds kAudioResync{40};

class SampleTimeline {
 public:
  struct Stamp {
    std::int64_t pts = 0;       // running time of the block's first sample, nanoseconds
    std::int64_t duration = 0;  // of the block's samples
    std::uint64_t offset = 0;   // the first sample's number in the stream, gaps included
    bool discont = false;       // the first block, or one after a gap
  };

  // A block of `count` samples whose first arrived `age` before the running time `runningNow`,
  // with `droppedBefore` samples lost just before it. PTS never decreases.
  Stamp Push(std::size_t count, std::chrono::nanoseconds age, std::int64_t runningNow,
             std::uint64_t droppedBefore);
  void Reset() { *this = SampleTimeline(); }

 private:
  std::optional<std::int64_t> anchor_;  // running time of the sample counted from
  std::uint64_t sinceAnchor_ = 0;       // samples pushed since the anchor
  std::uint64_t offset_ = 0;
};

}  // namespace tessaro

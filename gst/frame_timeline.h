// How tessarosrc stamps the frames it pushes and counts the frames lost between them, apart from
// GStreamer so that the rules run under every sanitizer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessaro {

// The frame period of a rate in nanoseconds; nullopt for rate 0 (the board sends as fast as the
// link takes frames, so no period is known).
std::optional<std::int64_t> FramePeriodNs(int fps);

class FrameTimeline {
 public:
  struct Stamp {
    std::int64_t pts = 0;    // running time, nanoseconds
    std::uint64_t lost = 0;  // frames lost since the previous pushed one (none before the first)
    bool first = false;
  };

  // A frame numbered `number` (its place among the frames completed since the video started)
  // whose last packet arrived `age` before the running time `runningNow`. The running time of its
  // arrival is its PTS: never below zero and always above the previous one, so that a jump of
  // the host's wall clock cannot make a stream run backwards.
  Stamp Push(std::uint64_t number, std::chrono::nanoseconds age, std::int64_t runningNow);
  // A frame of a capture file replayed at its own pace, recorded at `recorded`: the first is
  // stamped by its arrival as above, each later one that much after it as the capture recorded
  // it, so that the jitter of the replay's reading does not reach the stream. Still only rising.
  Stamp PushRecorded(std::uint64_t number, std::chrono::microseconds recorded,
                     std::chrono::nanoseconds age, std::int64_t runningNow);
  // A frame that is not pushed (incomplete, with drop-incomplete on): lost for the next one.
  void Skip(std::uint64_t number);
  // Frames lost before any frame arrived again (a queue that let frames go, counted elsewhere).
  void AddLost(std::uint64_t frames) { pendingLost_ += frames; }
  // A new stream: the next frame is the first again.
  void Reset();

 private:
  // Stamps frame `number` at `pts` (or just after the previous one), counting what was lost.
  Stamp StampAt(std::uint64_t number, std::int64_t pts);
  // Counts the gap between the last frame seen and `number`, and makes it the last.
  void See(std::uint64_t number);

  std::optional<std::uint64_t> lastNumber_;
  // The first recorded frame's capture time and PTS: what later recorded frames are put after.
  std::optional<std::chrono::microseconds> anchorRecorded_;
  std::int64_t anchorPts_ = 0;
  std::optional<std::int64_t> lastPts_;
  std::uint64_t pendingLost_ = 0;
};

}  // namespace tessaro

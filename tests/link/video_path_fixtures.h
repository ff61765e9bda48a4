// Recording stand-ins for the renderer and the audio player, and packet builders with a
// per-row pattern, for the video path tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "link/video_sinks.h"

namespace tessaro::testing {

// The byte a test pattern puts in every byte of one half line: adjacent rows, halves and
// frames differ, so a half line copied to the wrong place shows.
constexpr std::uint8_t PatternByte(int frameTag, int row, int half) {
  return static_cast<std::uint8_t>(frameTag * 37 + row * 2 + half + 1);
}

// One packet of `layout` whose half line is filled with `fill`.
inline std::vector<std::uint8_t> MakePacket(const VideoLayout& layout, int line, std::uint8_t fill,
                                            VideoPacketFields fields = {}) {
  std::vector<std::uint8_t> halfLine(layout.halfLineBytes, fill);
  fields.lineNumber = line;
  fields.halfLine = halfLine;
  std::vector<std::uint8_t> packet(layout.minLength);
  BuildVideoPacket(packet, layout, fields);
  return packet;
}

// The packets of lines `first`..`last`, left then right half, carrying the pattern of frame
// `frameTag` (line L fills row L - 1).
inline std::vector<std::vector<std::uint8_t>> FramePackets(const VideoLayout& layout, int frameTag,
                                                           int first, int last) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int line = first; line <= last; ++line) {
    for (int half = 0; half < 2; ++half) {
      out.push_back(MakePacket(layout, line, line > 0 ? PatternByte(frameTag, line - 1, half) : 0));
    }
  }
  return out;
}

// A renderer stand-in that records every call; ShowFrame keeps a copy of the frame and can be
// held at a gate to keep the display thread busy.
class RecordingFrameSink final : public FrameSink {
 public:
  struct Shown {
    std::vector<std::uint8_t> frame;
    int lineWidth;
    std::thread::id thread;
  };

  // keepFrames false records the calls but not the pixels (for long runs).
  explicit RecordingFrameSink(bool keepFrames = true) : keepFrames_(keepFrames) {}

  void SetFormat(int width, int height) override {
    std::lock_guard lock(mutex_);
    formats_.push_back({width, height});
    height_ = height;
  }

  int ShowFrame(const std::uint8_t* frame, int lineWidth) override {
    std::unique_lock lock(mutex_);
    const std::size_t bytes =
        keepFrames_ ? static_cast<std::size_t>(lineWidth) * 2 * static_cast<std::size_t>(height_)
                    : 0;
    shown_.push_back(
        {std::vector<std::uint8_t>(frame, frame + bytes), lineWidth, std::this_thread::get_id()});
    changed_.notify_all();
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
    }
    return 1;
  }

  // The next ShowFrame waits inside until Release().
  void HoldNext() {
    std::lock_guard lock(mutex_);
    holdNext_ = true;
  }
  bool WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool WaitShown(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
  }

  std::vector<std::pair<int, int>> Formats() const {
    std::lock_guard lock(mutex_);
    return formats_;
  }
  std::vector<Shown> ShownFrames() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::size_t ShownCount() const {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, int>> formats_;
  std::vector<Shown> shown_;
  const bool keepFrames_;
  int height_ = 720;
  bool holdNext_ = false;
  bool held_ = false;
};

// An audio player stand-in that records every PushSamples call.
class RecordingSampleSink final : public SampleSink {
 public:
  struct Push {
    std::vector<std::uint8_t> bytes;
    int wait;
  };
  void PushSamples(const std::uint8_t* bytes, int length, int wait) override {
    std::lock_guard lock(mutex_);
    pushes_.push_back({std::vector<std::uint8_t>(bytes, bytes + length), wait});
  }
  std::vector<Push> Pushes() const {
    std::lock_guard lock(mutex_);
    return pushes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Push> pushes_;
};

}  // namespace tessaro::testing

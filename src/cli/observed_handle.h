// A capture handle that passes everything to another one and notes what the tool needs to
// report: frames sent, failed sends, and whether the stream has ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/capture_handle.h"

namespace tessaro {

class ObservedHandle final : public CaptureHandle {
 public:
  explicit ObservedHandle(CaptureHandle& inner) : inner_(inner) {}

  int Send(std::span<const std::uint8_t> frame) override {
    const int result = inner_.Send(frame);
    (result == 0 ? sent_ : failedSends_).fetch_add(1);
    return result;
  }

  int Next(CapturedFrame& frame) override {
    const int result = inner_.Next(frame);
    // A break asked for by the tool itself is not the end of the stream.
    if (result < 0 && !breakRequested_.load()) ended_.store(result);
    return result;
  }

  void BreakLoop() override {
    breakRequested_.store(true);
    inner_.BreakLoop();
  }

  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return inner_.Name(); }
  std::string LastError() const override { return inner_.LastError(); }

  std::uint64_t Sent() const { return sent_.load(); }
  std::uint64_t FailedSends() const { return failedSends_.load(); }
  // 0 while the stream runs; kNextError or kNextBreak once the link gave one by itself (the end
  // of a replayed file, or a capture error).
  int Ended() const { return ended_.load(); }

 private:
  CaptureHandle& inner_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> failedSends_{0};
  std::atomic<int> ended_{0};
  std::atomic<bool> breakRequested_{false};
};

}  // namespace tessaro

// A capture handle that records what is sent (and a pacer that records pauses into the same
// log), for fast unit tests of everything that sends command frames.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro::testing {

struct SentFrame {
  std::vector<std::uint8_t> bytes;
};
struct Pause {
  int milliseconds;
};
using LinkEvent = std::variant<SentFrame, Pause>;

class RecordingLink final : public CaptureHandle, public Pacer {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::in_place_type<SentFrame>, SentFrame{{frame.begin(), frame.end()}});
    if (failSends_)
      return Fail(FailureKind::kSend, "sending on recording failed: the link is down");
    return {};
  }
  int Next(CapturedFrame&) override { return kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "recording"; }
  void PauseMs(int milliseconds) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::in_place_type<Pause>, Pause{milliseconds});
  }

  void FailSends(bool fail) { failSends_ = fail; }

  std::vector<LinkEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::vector<std::uint8_t>> Frames() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : Events()) {
      if (auto* f = std::get_if<SentFrame>(&e)) out.push_back(f->bytes);
    }
    return out;
  }
  // Register writes decoded from the frames, one per strobe pair (the 0xFF copy).
  std::vector<RegisterWrite> Writes() const {
    std::vector<RegisterWrite> out;
    for (const auto& f : Frames()) {
      auto parsed = ParseCommandFrame(f);
      if (parsed && parsed->kind == ParsedCommand::Kind::RegisterWrite &&
          parsed->strobe == kStrobeFirst) {
        out.push_back(parsed->write);
      }
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LinkEvent> events_;
  bool failSends_ = false;
};

}  // namespace tessaro::testing

// A capture handle that acknowledges upgrade frames as the board would, for upgrade tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "link/capture_handle.h"
#include "link/protocol.h"
#include "maint/upgrade_job.h"

namespace tessaro::testing {

// Records every frame and the job's progress at that moment, and acknowledges each upgrade
// frame by setting its acknowledgement byte, as the receive thread would on the board's reply.
class AckingLink final : public CaptureHandle {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    std::lock_guard lock(mutex_);
    ++sendCalls_;
    if (actionAt_ != 0 && sendCalls_ == actionAt_) action_();
    if (failAt_ != 0 && sendCalls_ >= failAt_)
      return Fail(FailureKind::kSend, "the link refused the frame");
    frames_.emplace_back(frame.begin(), frame.end());
    progress_.push_back(job_ != nullptr ? job_->Progress() : 0);
    if (ack_ && frame.size() > kUpgradeCodeOffset) {
      const std::uint8_t code = frame[kUpgradeCodeOffset];
      ack.store(code == kUpgradeDataCode ? kUpgradeDataAck : code);
    }
    return {};
  }
  int Next(CapturedFrame&) override { return kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "acking"; }

  // What a job on this link waits on; a time-out of 0 waits without end.
  UpgradeLink Link(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    return UpgradeLink{this, &ack, {}, timeout, {}};
  }

  // The acknowledgement byte the receive thread would fill.
  std::atomic<std::uint8_t> ack{0};

  void Watch(const UpgradeJob* job) {
    std::lock_guard lock(mutex_);
    job_ = job;
  }
  void Acknowledge(bool acknowledge) { ack_ = acknowledge; }
  // The n-th send (1-based) and every later one fail.
  void FailFromSend(int n) {
    std::lock_guard lock(mutex_);
    failAt_ = n;
  }

  // Runs `action` on the sender's thread just before the n-th send (1-based) goes out.
  void AtSend(int n, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actionAt_ = n;
    action_ = std::move(action);
  }

  std::vector<std::vector<std::uint8_t>> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<int> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  int SendCalls() const {
    std::lock_guard lock(mutex_);
    return sendCalls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::vector<int> progress_;
  const UpgradeJob* job_ = nullptr;
  std::atomic<bool> ack_{true};
  int failAt_ = 0;
  int sendCalls_ = 0;
  int actionAt_ = 0;
  std::function<void()> action_;
};

}  // namespace tessaro::testing

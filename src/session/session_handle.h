// The session's handle as everything that sends sees it: one object for the life of the
// session, in front of whichever link is open now, so that a driver, a dialog or an upgrade
// never holds a handle that a reopen has closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/thread_annotations.h"
#include "link/capture_handle.h"

namespace tessaro {

class SessionHandle final : public CaptureHandle {
 public:
  explicit SessionHandle(std::string name = {}) : name_(std::move(name)) {}

  // The link that sends and reads from now on (borrowed until Detach), and its name. `ready`,
  // when given, is asked before every send: a frame into a link without carrier, or an adapter
  // that is gone, would be dropped by the kernel without a word and reported as sent.
  using LinkReady = std::function<Result<void>()>;
  void Attach(CaptureHandle* link, const std::string& name, LinkReady ready = {});
  // No link from now on: sends fail with `why` ("no adapter is open", "the adapter is gone").
  // Waits for sends under way to finish, so the old link may be closed afterwards.
  void Detach(const std::string& why);
  bool Attached() const;

  Result<void> Send(std::span<const std::uint8_t> frame) override;
  int Next(CapturedFrame& frame) override;
  void BreakLoop() override;
  bool ReadDrops(LinkDrops& drops) override;
  std::string Name() const override;
  std::string LastError() const override;

  // Frames sent and refused since the session began (every sender together).
  std::uint64_t Sent() const { return sent_.load(); }
  std::uint64_t SendFailures() const { return failedSends_.load(); }
  // The reason of the last refused frame.
  std::string LastSendFailure() const;

 private:
  mutable SharedMutex linkLock_;  // shared while sending, exclusive to attach or detach
  CaptureHandle* link_ GUARDED_BY(linkLock_) = nullptr;
  std::string name_ GUARDED_BY(linkLock_);
  LinkReady ready_ GUARDED_BY(linkLock_);
  std::string detachedWhy_ GUARDED_BY(linkLock_) = "no adapter is open";
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> failedSends_{0};
  mutable Mutex failureLock_;
  std::string lastFailure_ GUARDED_BY(failureLock_);
};

}  // namespace tessaro

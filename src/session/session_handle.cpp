// The session's stable handle in front of the open link.
#include "session/session_handle.h"

namespace tessaro {

// Link, name and check change under one exclusive lock, so no send can pair the new link with the
// old check.
void SessionHandle::Attach(CaptureHandle* link, const std::string& name, LinkReady ready) {
  WriterLock lock(linkLock_);
  link_ = link;
  name_ = name;
  ready_ = std::move(ready);
}

// The name and the check stay as they were: Name() still gives the last adapter, and the check is
// not asked while the link is null. The exclusive lock also waits for a Next under way.
void SessionHandle::Detach(const std::string& why) {
  WriterLock lock(linkLock_);
  link_ = nullptr;
  detachedWhy_ = why;
}

bool SessionHandle::Attached() const {
  ReaderLock lock(linkLock_);
  return link_ != nullptr;
}

Result<void> SessionHandle::Send(std::span<const std::uint8_t> frame) {
  // The inner scope releases the link lock before the result is counted, so the failure lock is
  // not taken while it is held.
  Result<void> result = [&]() -> Result<void> {
    ReaderLock lock(linkLock_);
    if (link_ == nullptr) return Fail(FailureKind::kState, detachedWhy_);
    if (ready_) {
      if (Result<void> ready = ready_(); !ready.Ok()) return ready;
    }
    return link_->Send(frame);
  }();
  if (result.Ok()) {
    sent_.fetch_add(1);
  } else {
    failedSends_.fetch_add(1);
    MutexLock lock(failureLock_);
    lastFailure_ = result.Reason();
  }
  return result;
}

int SessionHandle::Next(CapturedFrame& frame) {
  ReaderLock lock(linkLock_);
  return link_ != nullptr ? link_->Next(frame) : kNextBreak;
}

// A shared lock is enough and needed: Next holds one while it reads, and an exclusive request
// would wait for the very call this should interrupt.
void SessionHandle::BreakLoop() {
  ReaderLock lock(linkLock_);
  if (link_ != nullptr) link_->BreakLoop();
}

bool SessionHandle::ReadDrops(LinkDrops& drops) {
  ReaderLock lock(linkLock_);
  return link_ != nullptr && link_->ReadDrops(drops);
}

std::string SessionHandle::Name() const {
  ReaderLock lock(linkLock_);
  return name_;
}

std::string SessionHandle::LastError() const {
  ReaderLock lock(linkLock_);
  return link_ != nullptr ? link_->LastError() : detachedWhy_;
}

std::string SessionHandle::LastSendFailure() const {
  MutexLock lock(failureLock_);
  return lastFailure_;
}

}  // namespace tessaro

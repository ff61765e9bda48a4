// A capture handle that forwards to one the test owns, so that a session may "own" a handle
// whose far end and records the test keeps after the session has closed it.
#pragma once

#include <memory>
#include <string>

#include "link/capture_handle.h"

namespace tessaro::testing {

class BorrowedHandle final : public CaptureHandle {
 public:
  explicit BorrowedHandle(CaptureHandle& inner) : inner_(inner) {}
  Result<void> Send(std::span<const std::uint8_t> frame) override { return inner_.Send(frame); }
  int Next(CapturedFrame& frame) override { return inner_.Next(frame); }
  void BreakLoop() override { inner_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return inner_.Name(); }
  std::string LastError() const override { return inner_.LastError(); }

 private:
  CaptureHandle& inner_;
};

}  // namespace tessaro::testing

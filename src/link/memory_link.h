// The in-process link: two connected capture handles, so that a simulated board can sit on the
// far end without any adapter.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "link/capture_handle.h"

namespace tessaro {

struct MemoryLinkOptions {
  // Bytes each direction holds before it drops (as an adapter's kernel buffer does).
  std::size_t bufferBytes = 4'194'304;
  // When true a full direction makes Send wait for room instead of dropping the frame.
  bool blockWhenFull = false;
  // How long Next() waits for a frame before it gives kNextTimeout.
  std::chrono::milliseconds readTimeout{1000};
};

struct MemoryLinkEnds {
  std::unique_ptr<CaptureHandle> host;   // the end the system opens
  std::unique_ptr<CaptureHandle> board;  // the end a simulated board drives
};

// Frames sent on one end arrive, in order, at Next() of the other. Either end may be
// destroyed first; the other then sends into nothing and reads time-outs.
MemoryLinkEnds CreateMemoryLink(const MemoryLinkOptions& options = {});

}  // namespace tessaro

// The libpcap implementation of the capture handle.
#pragma once

#include <memory>
#include <string>

#include "link/capture_handle.h"

namespace tessaro {

inline constexpr int kSnapLength = 65536;
inline constexpr int kReadTimeoutMs = 1000;
inline constexpr int kKernelBufferBytes = 4'194'304;

struct OpenResult {
  std::unique_ptr<CaptureHandle> handle;  // null when the open failed
  std::string error;                      // libpcap's reason when it failed
  bool permissionDenied = false;          // the reason is a missing CAP_NET_RAW
};

struct PcapOptions {
  // Hands every frame over at once instead of when a capture block fills or times out: for a
  // board's side of the cable, which answers each upgrade frame at once.
  bool immediate = false;
};

// Opens `device` for capture and injection: snap length 65536, promiscuous, read time-out
// 1000 ms, kernel buffer 4 MiB, only frames coming in.
OpenResult OpenPcapCapture(const std::string& device, PcapOptions options = {});

}  // namespace tessaro

// The libpcap implementation of the capture handle.
#pragma once

#include <memory>
#include <string>

#include "link/capture_handle.h"

namespace tessaro {

inline constexpr int kSnapLength = 65536;
inline constexpr int kReadTimeoutMs = 1000;
// 32 MiB: about a quarter of a second of 1080p30, enough to ride out the scheduler on a loaded
// two-core machine; 4 MiB (32 ms) was not.
inline constexpr int kKernelBufferBytes = 33'554'432;

struct OpenResult {
  std::unique_ptr<CaptureHandle> handle;  // null when the open failed
  std::string error;                      // libpcap's reason when it failed
  bool permissionDenied = false;          // the reason is a missing CAP_NET_RAW
};

struct PcapOptions {
  // Hands every frame over at once instead of when a capture block fills or times out: for a
  // board's side of the cable, which answers each upgrade frame at once.
  bool immediate = false;
  // The kernel's capture buffer (the memory-mapped ring); 0 takes kKernelBufferBytes.
  int bufferBytes = 0;
  // Also hands over the frames this host sends from any program on the adapter (a recording of
  // the whole conversation); otherwise only frames coming in. A handle never reads back what it
  // sent itself.
  bool outgoingToo = false;
};

// Opens `device` for capture and injection: snap length 65536, promiscuous, read time-out
// 1000 ms, kernel buffer kKernelBufferBytes unless told otherwise, only frames coming in unless
// told otherwise.
OpenResult OpenPcapCapture(const std::string& device, PcapOptions options = {});

}  // namespace tessaro

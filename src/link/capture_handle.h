// One open adapter: the only channel between the host and the camera board.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace tessaro {

// A received frame. The bytes stay valid until the next call of Next() on the same handle.
struct CapturedFrame {
  std::span<const std::uint8_t> bytes;  // what was captured (caplen)
  std::uint32_t wireLength = 0;         // the frame's length on the wire (len)
  // When a capture file recorded it (its record's time since the epoch); zero from a live link,
  // whose frames are timed by their arrival.
  std::chrono::microseconds recorded{0};
};

// Frames the link lost before they could be read: libpcap's pcap_stats for an adapter, the
// in-process link's own count for the simulated board (no kernel is involved there).
struct LinkDrops {
  std::uint64_t kernel = 0;     // the kernel's capture buffer was full
  std::uint64_t interface = 0;  // the interface dropped them
  std::uint64_t simulated = 0;  // the in-process link's buffer was full
};

// Results of Next(), the same values as pcap_next_ex gives.
inline constexpr int kNextFrame = 1;
inline constexpr int kNextTimeout = 0;
inline constexpr int kNextError = -1;
inline constexpr int kNextBreak = -2;  // end of capture, or woken by BreakLoop()

// Called for each frame of a batch; the frame's bytes are valid during the call only.
using FrameVisitor = void (*)(void* context, const CapturedFrame& frame);

// Sending and reading may happen on different threads at once; no lock is needed around them.
class CaptureHandle {
 public:
  virtual ~CaptureHandle() = default;

  // Transmits one whole Ethernet frame (no frame check sequence); a failure says why.
  virtual Result<void> Send(std::span<const std::uint8_t> frame) = 0;

  // Waits for the next frame, at most the read time-out. kNextFrame fills `frame`.
  virtual int Next(CapturedFrame& frame) = 0;

  // Hands the frames that are ready, at most `maxFrames`, to `visit`, waiting at most the read
  // time-out for the first: the number handed over (0 on a time-out), or kNextError or
  // kNextBreak. A link that can hand over many frames per wake-up does; by default it is one
  // Next().
  virtual int NextBatch(int maxFrames, FrameVisitor visit, void* context) {
    (void)maxFrames;
    CapturedFrame frame;
    const int result = Next(frame);
    if (result != kNextFrame) return result == kNextTimeout ? 0 : result;
    visit(context, frame);
    return 1;
  }

  // Makes a reader that waits in Next() (or the next call of Next()) return kNextBreak soon.
  // Safe to call from any thread.
  virtual void BreakLoop() = 0;

  // Drops counted by the link. False when the link cannot tell.
  virtual bool ReadDrops(LinkDrops& drops) {
    (void)drops;
    return false;
  }

  // The device name this handle was opened on, for messages.
  virtual std::string Name() const = 0;

  // Why Next() gave kNextError, when the link can tell; empty otherwise.
  virtual std::string LastError() const { return {}; }
};

}  // namespace tessaro

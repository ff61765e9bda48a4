// Sending a command frame to the board by the strobe rule.
#pragma once

#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro {

// Writes the envelope (bytes 0..14) and transmits the frame twice: strobe 0xFF, then 0x00, no
// pause between; the second goes out also when the first failed. The first failure is the
// result, so that a command that did not reach the cable is never taken as sent. A null handle
// sends nothing and says so.
[[nodiscard]] Result<void> SendCommandFrame(CaptureHandle* captureHandle, CommandFrame& frame);

}  // namespace tessaro

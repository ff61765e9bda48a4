// Sending a command frame to the board by the strobe rule.
#pragma once

#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro {

// Writes the envelope (bytes 0..14) and transmits the frame twice: strobe 0xFF, then 0x00, no
// pause between. Results are not looked at. A null handle sends nothing.
void SendCommandFrame(CaptureHandle* captureHandle, CommandFrame& frame);

}  // namespace tessaro

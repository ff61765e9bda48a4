// The strobe rule: every command reaches the board twice.
#include "link/command_frame.h"

namespace tessaro {

void SendCommandFrame(CaptureHandle* captureHandle, CommandFrame& frame) {
  if (captureHandle == nullptr) return;
  WriteCommandEnvelope(frame, kStrobeFirst);
  captureHandle->Send(frame);
  frame[kStrobeOffset] = kStrobeSecond;
  captureHandle->Send(frame);
}

}  // namespace tessaro

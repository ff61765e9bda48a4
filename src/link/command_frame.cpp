// The strobe rule: every command reaches the board twice.
#include "link/command_frame.h"

namespace tessaro {

Result<void> SendCommandFrame(CaptureHandle* captureHandle, CommandFrame& frame) {
  if (captureHandle == nullptr) return Fail(FailureKind::kState, "no adapter is open");
  WriteCommandEnvelope(frame, kStrobeFirst);
  Result<void> first = captureHandle->Send(frame);
  frame[kStrobeOffset] = kStrobeSecond;
  Result<void> second = captureHandle->Send(frame);
  return first.Ok() ? second : first;
}

}  // namespace tessaro

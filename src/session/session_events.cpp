// Texts of the session's events and of the link's condition.
#include "session/session_events.h"

#include "link/adapter_list.h"
#include "link/camera_status.h"
#include "session/stream_recording.h"

namespace tessaro {

using namespace session_texts;

std::string CameraIdentityText(const CameraIdentity& identity) {
  if (identity.type == kTypeNone) return std::string(CameraTypeText(kTypeNone));
  std::string text(CameraTypeText(identity.type));
  if (text == kUnknownTypeText) text += " (type " + std::to_string(identity.type) + ")";
  return text + " v" + std::to_string(identity.version);
}

std::string_view LinkStateName(LinkState state) {
  switch (state) {
    case LinkState::kClosed:
      return "closed";
    case LinkState::kIdle:
      return "idle";
    case LinkState::kStreaming:
      return "streaming";
    case LinkState::kNoVideo:
      return "no-video";
    case LinkState::kLinkDown:
      return "link-down";
    case LinkState::kAdapterGone:
      return "adapter-gone";
    case LinkState::kCaptureError:
      return "capture-error";
    case LinkState::kReplayEnded:
      return "replay-ended";
    case LinkState::kReplayHeld:
      return "replay-held";
  }
  return "closed";
}

std::string LinkConditionText(const LinkCondition& condition, const std::string& adapter,
                              bool english) {
  const std::string seconds = std::to_string(condition.silentSeconds);
  switch (condition.state) {
    case LinkState::kClosed:
      return std::string(Tr(kClosed, english));
    case LinkState::kIdle:
      return std::string(Tr(kIdle, english));
    case LinkState::kStreaming:
      return std::string(Tr(kStreaming, english));
    case LinkState::kNoVideo:
      return Substitute(Tr(kNoVideo, english), seconds);
    case LinkState::kLinkDown:
      return Substitute(Tr(kLinkDown, english), seconds);
    case LinkState::kAdapterGone:
      return Substitute(Tr(kAdapterGone, english), adapter, condition.reason);
    case LinkState::kCaptureError:
      return Substitute(Tr(kCaptureError, english), condition.reason);
    case LinkState::kReplayEnded:
      return std::string(Tr(kReplayEnded, english));
    case LinkState::kReplayHeld:
      return std::string(Tr(kReplayHeld, english));
  }
  return {};
}

std::string MtuFixCommand(const std::string& adapter) {
  return "sudo ip link set dev " + adapter + " mtu " + std::to_string(kMtuFor1080p);
}

std::string MtuWarningText(const std::string& adapter, int mtu, bool english) {
  return Substitute(Tr(kMtuTooLow, english), adapter, std::to_string(mtu),
                    std::to_string(kMtuFor1080p), MtuFixCommand(adapter));
}

std::string EventText(const SessionEvent& event, bool english) {
  switch (event.kind) {
    case SessionEventKind::kOpened:
      return Substitute(Tr(kOpened, english), event.adapter);
    case SessionEventKind::kClosed:
      return Substitute(Tr(kClosedAdapter, english), event.adapter);
    case SessionEventKind::kLinkChanged:
      return LinkConditionText(event.link, event.adapter, english);
    case SessionEventKind::kReopened:
      return Substitute(Tr(kReopened, english), event.adapter);
    case SessionEventKind::kCameraChanged:
      return Substitute(Tr(kCameraChanged, english), CameraIdentityText(event.before),
                        CameraIdentityText(event.after));
    case SessionEventKind::kUpgradeProgress:
      return UpgradeProgressText(event.progress, english);
    case SessionEventKind::kUpgradeEnded:
      return event.upgrade ? UpgradeStatusText(*event.upgrade, english) : std::string();
    case SessionEventKind::kRecordingEnded:
      if (event.kept) {
        return Substitute(Tr(kRecordingStopped, english),
                          ElapsedText(event.elapsed) + " (" + SizeText(event.bytes) + ")",
                          event.reason, event.path);
      }
      return Substitute(Tr(kRecordingFailed, english), event.reason);
    case SessionEventKind::kAudioDumpFailed:
      return Substitute(Tr(kAudioDumpFailed, english), event.reason);
    case SessionEventKind::kMtuTooLow:
      return MtuWarningText(event.adapter, event.mtu, english);
  }
  return {};
}

}  // namespace tessaro

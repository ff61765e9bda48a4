// Texts of the session's events and of the link's condition.
#include "session/session_events.h"

#include "link/adapter_list.h"
#include "link/camera_status.h"
#include "session/stream_recording.h"

namespace tessaro {

using namespace session_texts;

// A board without a type gets the bare lookup text and returns before the version is read, so its
// -1 is not printed.
std::string CameraIdentityText(const CameraIdentity& identity) {
  if (identity.type == kTypeNone) return std::string(CameraTypeText(kTypeNone));
  std::string text(CameraTypeText(identity.type));
  // An unrecognised code is noticed by comparing with the lookup's fallback text. Adding the
  // number keeps such boards apart: types 9 and 10 with equal versions would otherwise read the
  // same.
  if (text == kUnknownTypeText) text += " (type " + std::to_string(identity.type) + ")";
  return text + " v" + std::to_string(identity.version);
}

// The switch has no default, so a compiler that checks enum switches can point out a state added
// without a name. The returned views refer to string literals and stay valid for the whole run.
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
  // Reached only with a value outside the cases above.
  return "closed";
}

// The state picks the phrase and the arguments that matter: the seconds go into the two silent
// states, the reason into a lost adapter or a capture error, the adapter name into the lost
// adapter alone.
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
      // Arguments follow the placeholder numbers, %1 then %2, whatever the word order of the
      // language.
      return Substitute(Tr(kAdapterGone, english), adapter, condition.reason);
    case LinkState::kCaptureError:
      return Substitute(Tr(kCaptureError, english), condition.reason);
    case LinkState::kReplayEnded:
      return std::string(Tr(kReplayEnded, english));
    case LinkState::kReplayHeld:
      return std::string(Tr(kReplayHeld, english));
  }
  // A state outside the cases gives an empty text here, while LinkStateName answers "closed".
  return {};
}

std::string MtuFixCommand(const std::string& adapter) {
  return "sudo ip link set dev " + adapter + " mtu " + std::to_string(kMtuFor1080p);
}

// The MTU named as needed and the one in the command both come from kMtuFor1080p, so they agree.
// The English phrase mentions %2 before %1, but the arguments must stay in number order.
std::string MtuWarningText(const std::string& adapter, int mtu, bool english) {
  return Substitute(Tr(kMtuTooLow, english), adapter, std::to_string(mtu),
                    std::to_string(kMtuFor1080p), MtuFixCommand(adapter));
}

// The cast hands std::visit the variant base itself, because older standard libraries do not
// accept a class derived from std::variant.
std::string_view EventKindName(const SessionEvent& event) {
  return std::visit(Overloaded{
                        [](const AdapterOpened&) { return "opened"; },
                        [](const AdapterClosed&) { return "closed"; },
                        [](const LinkChanged&) { return "link"; },
                        [](const AdapterReopened&) { return "reopened"; },
                        [](const CameraChanged&) { return "camera_changed"; },
                        [](const UpgradeProgressed&) { return "upgrade_progress"; },
                        [](const UpgradeEnded&) { return "upgrade_ended"; },
                        [](const RecordingEnded&) { return "recording_ended"; },
                        [](const AudioDumpFailed&) { return "audio_dump_failed"; },
                        [](const MtuTooLow&) { return "mtu_too_low"; },
                    },
                    static_cast<const SessionEventKinds&>(event));
}

// std::visit needs one return type from all handlers, here std::string, so a handler for a new
// kind must return that too.
std::string EventText(const SessionEvent& event, bool english) {
  return std::visit(
      Overloaded{
          [&](const AdapterOpened& e) { return Substitute(Tr(kOpened, english), e.adapter); },
          [&](const AdapterClosed& e) {
            return Substitute(Tr(kClosedAdapter, english), e.adapter);
          },
          [&](const LinkChanged& e) { return LinkConditionText(e.link, e.adapter, english); },
          [&](const AdapterReopened& e) { return Substitute(Tr(kReopened, english), e.adapter); },
          [&](const CameraChanged& e) {
            return Substitute(Tr(kCameraChanged, english), CameraIdentityText(e.before),
                              CameraIdentityText(e.after));
          },
          [&](const UpgradeProgressed& e) { return UpgradeProgressText(e.progress, english); },
          [&](const UpgradeEnded& e) {
            // The wording is drawn from the job; the event's own progress and reason are not read.
            // Without a job the text is empty.
            return e.upgrade ? UpgradeStatusText(*e.upgrade, english) : std::string();
          },
          [&](const RecordingEnded& e) {
            // When no file was kept, the elapsed time, size and path are left out and only the
            // reason is told.
            if (!e.kept) return Substitute(Tr(kRecordingFailed, english), e.reason);
            // Time and size are joined into %1, so the reason stays %2 and the path %3.
            return Substitute(Tr(kRecordingStopped, english),
                              ElapsedText(e.elapsed) + " (" + SizeText(e.bytes) + ")", e.reason,
                              e.path);
          },
          [&](const AudioDumpFailed& e) {
            return Substitute(Tr(kAudioDumpFailed, english), e.reason);
          },
          [&](const MtuTooLow& e) { return MtuWarningText(e.adapter, e.mtu, english); },
      },
      static_cast<const SessionEventKinds&>(event));
}

}  // namespace tessaro

// Texts and transitions of the alarm tick and the status tick.
#include "session/status_logic.h"

#include <cstdio>

#include "link/camera_status.h"

namespace tessaro {

std::string_view AlarmText(int flags) {
  return CameraStatus::AlarmOn(flags) ? kAlarmOnText : kAlarmOffText;
}

// The difference is a rate only if ticks come one second apart: 130 frames after 100 gives "30/s
// Total 130Frames".
std::string FrameRateText(int frameCount, int lastFrameCount) {
  char text[64];
  std::snprintf(text, sizeof text, "%d/s Total %dFrames", frameCount - lastFrameCount, frameCount);
  return text;
}

std::string VersionText(int version) {
  char text[32];
  std::snprintf(text, sizeof text, "Version %d", version);
  return text;
}

std::string BoardText(int type, int version) {
  if (type == kTypeNone) return {};
  return std::string(CameraTypeText(type)) + " version " + std::to_string(version);
}

// With 0 shown, an alarm that is on writes nothing; when it goes off, 1 is stored and "Alarm Off"
// returned once.
std::optional<std::string_view> AlarmTick(int flags, int& alarmOffShown, bool silent) {
  if (silent) {
    if (alarmOffShown == kAlarmUnknownShown) return std::nullopt;
    alarmOffShown = kAlarmUnknownShown;
    // An empty view tells the caller to blank the readout, unlike nullopt, which leaves it alone.
    return std::string_view();
  }
  // After silence both states count as a change, so the first tick writes one even if the alarm is
  // as before.
  if (alarmOffShown == kAlarmUnknownShown) {
    alarmOffShown = CameraStatus::AlarmOn(flags) ? 0 : 1;
    return alarmOffShown == 1 ? kAlarmOffText : kAlarmOnText;
  }
  if (!CameraStatus::AlarmOn(flags)) {
    if (alarmOffShown == 0) {
      alarmOffShown = 1;
      return kAlarmOffText;
    }
  } else if (alarmOffShown == 1) {
    alarmOffShown = 0;
    return kAlarmOnText;
  }
  return std::nullopt;
}

void StatusDisplay::RunInit(const TableRun::Load& init, bool english) {
  // The stop question is always answered with false, so this load is not cancelled from here.
  TellInitEnd(*this, init([] { return false; }), english);
}

void TellInitEnd(StatusDisplay& display, const TableOutcome& outcome, bool english) {
  using End = TableOutcome::End;
  if (outcome.end == End::kUnreadable || outcome.end == End::kNoTable ||
      outcome.end == End::kNoLink) {
    display.InitFailed(TableOutcomeText(outcome, english));
  }
  // Reached after a failure too, with EndInit last, so the button comes back whatever the outcome.
  display.InitDone(outcome, english);
  display.EndInit();
}

}  // namespace tessaro

// What the alarm tick and the status tick write, apart from any window system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// Control ids the ticks write.
inline constexpr int kFrameRateReadoutId = 1005;
inline constexpr int kCameraTypeReadoutId = 1009;
inline constexpr int kVersionReadoutId = 1010;
inline constexpr int kAlarmReadoutId = 1064;
inline constexpr int kInitButtonId = 1092;

inline constexpr std::string_view kAlarmOffText = "Alarm Off";
inline constexpr std::string_view kAlarmOnText = "Alarm On";
inline constexpr std::string_view kInitBusyText = "Init...";
inline constexpr std::string_view kInitFailedText = "Init Failed";

// "%d/s Total %dFrames": frames since the previous tick and the total.
std::string FrameRateText(int frameCount, int lastFrameCount);
// "Version %d".
std::string VersionText(int version);
// The board as an exported register table's header names it: "NT99141 version 3"; empty
// before its first packet (type code -1).
std::string CameraIdentityText(int type, int version);

// Alarm tick: the text for the alarm readout when the alarm bit of `flags` has changed since
// the last text written (tracked in `alarmOffShown`), nullopt when nothing is to be written.
std::optional<std::string_view> AlarmTick(int flags, int& alarmOffShown);

// The window side of the status tick.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  virtual void SetText(int controlId, std::string_view text) = 0;
  // The Init button shows "Init..." and is disabled while Init runs, then comes back as it was.
  virtual void BeginInit() = 0;
  virtual void EndInit() = 0;
};

}  // namespace tessaro

// What the alarm tick and the status tick write, apart from any window system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "maint/table_outcome.h"
#include "maint/table_run.h"

namespace tessaro {

inline constexpr std::string_view kAlarmOffText = "Alarm Off";
inline constexpr std::string_view kAlarmOnText = "Alarm On";
inline constexpr std::string_view kInitBusyText = "Init...";
inline constexpr std::string_view kInitFailedText = "Init Failed";

// "Alarm On" or "Alarm Off" for the status flags (CameraStatus::AlarmOn decodes them).
std::string_view AlarmText(int flags);

// "%d/s Total %dFrames": frames since the previous tick and the total.
std::string FrameRateText(int frameCount, int lastFrameCount);
// "Version %d".
std::string VersionText(int version);
// The board as an exported register table's header names it: "NT99141 version 3"; empty
// before its first packet (type code -1).
std::string BoardText(int type, int version);

// What the alarm readout shows now, for the alarm tick: nothing or "Alarm On" (0), "Alarm Off"
// (1), or nothing because the board went silent (kAlarmUnknownShown).
inline constexpr int kAlarmUnknownShown = 2;

// Alarm tick: the text for the alarm readout when the alarm bit of `flags` has changed since
// the last text written (tracked in `alarmOffShown`), nullopt when nothing is to be written.
// `silent`: the board has not been heard for a while, so the readout is emptied once (its
// next packet writes the state again, whichever it is).
std::optional<std::string_view> AlarmTick(int flags, int& alarmOffShown, bool silent = false);

// The window side of the status tick: the three readouts, and the Init button.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  virtual void ShowFrameRate(std::string_view text) = 0;
  virtual void ShowVersion(std::string_view text) = 0;
  virtual void ShowCameraType(std::string_view text) = 0;
  // The Init button shows "Init..." and is disabled while Init runs, then comes back as it was.
  virtual void BeginInit() = 0;
  virtual void EndInit() = 0;
  // Init gave 0: the "Init Failed" message, with why (the table file and the folder).
  virtual void InitFailed(std::string_view detail) = 0;
  // What the Init wrote, after it ended (a window says it in its status line).
  virtual void InitDone(const TableOutcome& outcome, bool english) {
    (void)outcome;
    (void)english;
  }
  // Runs the Init's table load, which asks its argument before each write whether to stop, and
  // then tells its end with TellInitEnd. Here at once; a window runs it off its own thread.
  virtual void RunInit(const TableRun::Load& init, bool english);
};

// The end of an Init begun with BeginInit: "Init Failed" with why when nothing could be written
// (no table file, no table, no link), then what went out (InitDone) and EndInit.
void TellInitEnd(StatusDisplay& display, const TableOutcome& outcome, bool english);

}  // namespace tessaro

// The session's camera: the board's identity and freshness from its status bytes, the driver of
// its type, and everything sent to it (image settings, profiles, single registers, register
// tables, Init, PTZ), each asking the link's guard first; and the window's status tick.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "camera/image_settings.h"
#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "camera/tuning_profile.h"
#include "link/camera_status.h"
#include "link/video_path.h"
#include "maint/table_outcome.h"
#include "session/link_supervisor.h"
#include "session/session_events.h"
#include "session/session_handle.h"
#include "session/session_options.h"
#include "session/status_logic.h"

namespace tessaro {

// The camera as its status bytes describe it.
struct CameraState {
  CameraIdentity identity;  // type -1 and version -1 while unknown
  int flags = 0;
  bool known = false;  // a video packet came within the last few seconds
  // The raw status bytes of the last valid packet, whatever their age (the classic readouts and
  // the slider rule read these).
  int lastType = -1;
  int lastVersion = -1;
  // Whether the status bits say the alarm is on (whatever the age of the last packet).
  bool AlarmOn() const { return CameraStatus::AlarmOn(flags); }
};

// What one driver call sent.
struct DriverReport {
  int registerWrites = 0;  // writes that went out (two frames each)
  int busAddress = 0;      // the driver's bus
  std::string camera;      // the model it was made for ("NT99141 (type 5)")
};

// What a register table sent.
struct TableReport {
  int registerWrites = 0;
  int busAddress = 0;
  bool stopped = false;  // a stop request cut it short
};

// What a PTZ move sent.
struct PtzReport {
  std::string pressBytes;  // the Pelco-D message of the press, "FF 00 00 02 0A 00 0C"
  std::string stopBytes;
  std::chrono::milliseconds held{0};
  bool interrupted = false;  // the hold was cut short; the stop went out all the same
};

// The text of a PTZ message's seven bytes, "FF 00 00 02 0A 00 0C".
std::string PelcoBytesText(int commandNumber, bool released, int speed, int address);

// How long another identity must be seen, at every look, before it is taken for a new board.
inline constexpr std::chrono::milliseconds kCameraChangeLasts{1000};

class CameraControl {
 public:
  using Clock = std::chrono::steady_clock;

  // Every reference is borrowed for the control's life.
  CameraControl(const SessionOptions& options, const LinkSupervisor& link, VideoPath& video,
                SessionHandle& handle, RegisterJournal& journal);
  CameraControl(const CameraControl&) = delete;
  CameraControl& operator=(const CameraControl&) = delete;

  // A new adapter was opened: another board may sit on the cable, nothing is known of its
  // registers or its type. Under the link's lock.
  void ForgetBoard();
  // The adapter closes: its driver goes. Under the link's lock.
  void DropDriver();

  CameraState Camera() const;
  void PinType(std::optional<int> typeCode);
  // Makes (or remakes) the driver for the camera's type; false while no type is known.
  bool Identify();
  bool HasDriver() const;

  [[nodiscard]] Result<DriverReport> ApplySetting(ImageSetting setting, long long value,
                                                  std::string_view origin);
  [[nodiscard]] Result<DriverReport> ApplyProfile(const TuningProfile& profile,
                                                  std::string_view name);
  [[nodiscard]] Result<DriverReport> WriteRegister(int bus, int address, int value,
                                                   std::string_view origin);
  [[nodiscard]] Result<TableReport> LoadTable(const std::string& path, TableModel model,
                                              std::string_view origin,
                                              const std::function<bool()>& stop);
  // The same load, its end told in parts (for a window that says it in its own language).
  TableOutcome RunTable(const std::string& path, TableModel model, std::string_view origin,
                        const std::function<bool()>& stop);
  // One PTZ message: a press, or the stop of a release.
  [[nodiscard]] Result<void> SendPtz(int commandNumber, bool released, int speed, int address);
  // The camera driver's Init now, on the caller's thread: nothing, or why not (the table file's
  // failure in the interface language).
  [[nodiscard]] Result<void> InitCamera(bool english);
  // The same Init told in parts, asking `stop` before each write; safe off the window's thread
  // (the camera's own driver is not used, so the settings are not held up meanwhile).
  TableOutcome InitTable(const std::function<bool()>& stop);
  // The table file the Init of a camera type reads instead of its driver's own (empty: its own).
  void SetInitTableFile(int typeCode, std::string path);
  std::string InitTableFile(int typeCode) const;
  [[nodiscard]] Result<PtzReport> Ptz(int commandNumber, int speed, int address,
                                      std::chrono::milliseconds hold,
                                      const std::function<bool()>& stop);

  // The window's status tick: readouts, the driver for the camera's type, a pending Init (run by
  // the display, which may run it off its thread: the session must outlive that run).
  void RequestInit() { initRequested_ = true; }
  bool InitPending() const { return initRequested_; }
  void StatusTick(StatusDisplay& display, bool fullScreen, bool english);

  // One look at `now`: fresh while the board's packets come; a changed type or version that
  // every look has seen for kCameraChangeLasts is a new board (journalled once, and said in
  // `events`).
  void Observe(Clock::time_point now, const LinkLook& look, std::vector<SessionEvent>& events);

 private:
  // Under driverLock_: the driver for the camera now; null with the reason when there is none.
  SensorDriver* DriverLocked(std::string* why) REQUIRES(driverLock_);
  // A table file with the driver of a type code (its bus address), told in parts.
  TableOutcome RunTypedTable(const std::string& path, int typeCode, std::string_view origin,
                             const std::function<bool()>& stop);
  // Runs `writes` on the driver for the camera now, journalled under `origin`, and reports what
  // went out.
  Result<DriverReport> DriveDriver(std::string_view origin,
                                   const std::function<void(SensorDriver&)>& writes);
  DriverContext Context(const std::function<bool()>& stop = {});

  const SessionOptions& options_;
  const LinkSupervisor& link_;
  VideoPath& video_;
  SessionHandle& handle_;
  RegisterJournal& journal_;

  mutable Mutex driverLock_;  // held for a driver call (an Init for the table's length)
  std::unique_ptr<SensorDriver> driver_ GUARDED_BY(driverLock_);
  int driverType_ GUARDED_BY(driverLock_) = -1;
  std::optional<int> pinnedType_ GUARDED_BY(driverLock_);
  std::map<int, std::string> initTables_ GUARDED_BY(driverLock_);  // chosen Init table files
  bool initRequested_ = false;                                     // the front end's thread only

  mutable Mutex identityLock_;                         // between an open and the looking thread
  CameraIdentity identity_ GUARDED_BY(identityLock_);  // the board's, as its fresh packets have
                                                       // said it lastingly
  // Another identity the looks have seen since `since`, every look of them: it becomes the
  // board's after kCameraChangeLasts, so that a board whose type flips on every packet makes
  // no note a look.
  struct Candidate {
    CameraIdentity identity;
    Clock::time_point since;
  };
  std::optional<Candidate> candidate_ GUARDED_BY(identityLock_);
  std::atomic<bool> known_{false};
};

}  // namespace tessaro

// The main window's link: the adapter list, the open capture handle, the camera driver, and
// the order in which they are opened, identified and torn down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/status_logic.h"
#include "camera/sensor_driver.h"
#include "link/adapter_list.h"
#include "link/capture_handle.h"
#include "link/video_path.h"
#include "sim/open_adapter.h"

namespace tessaro {

class Prompts;
class RegisterJournal;

inline constexpr std::string_view kOpenDeviceFailedText = "Open Device Failed";

// What the session needs from outside the link layer.
struct LinkSessionHooks {
  // Opens an adapter of the list (a real one through libpcap, the simulated board in process).
  std::function<OpenedAdapter(const AdapterEntry&)> open;
  // Makes the driver for a camera type code.
  std::function<std::unique_ptr<SensorDriver>(int typeCode, CaptureHandle* captureHandle)>
      createDriver;
  // Stops a firmware upgrade that may still be sending, and waits for it. May be empty.
  std::function<void()> stopUpgrade;
  // Where the link's register writes are journalled: its shadow map starts over at each open,
  // and the Init of a status tick is journalled as such. May be null.
  RegisterJournal* journal = nullptr;
};

// The program's own hooks: OpenAdapter with `simConfig`, CreateCameraDriver with `context`,
// and the process-wide upgrade owner.
LinkSessionHooks DefaultLinkSessionHooks(DriverContext context = {}, SimConfig simConfig = {});

// The outcome of one press of OpenDev.
struct DeviceToggleOutcome {
  enum class Kind { Nothing, Opened, OpenFailed, Closed } kind = Kind::Nothing;
  std::string detail;  // for OpenFailed: libpcap's reason and, where it helps, the fix
};

// The detail shown under "Open Device Failed": the library's reason, and when the reason is a
// missing privilege, the command that grants it to `binaryPath`.
std::string OpenFailureDetail(const std::string& error, bool permissionDenied,
                              const std::string& binaryPath);

// Path of the running program, for the privilege hint.
std::string CurrentBinaryPath();

class LinkSession {
 public:
  LinkSession(VideoPath& video, LinkSessionHooks hooks);
  ~LinkSession();  // Shutdown()
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  AdapterList& Adapters() { return adapters_; }
  const AdapterList& Adapters() const { return adapters_; }

  // ToggleDevice: with no adapters does nothing; otherwise stops the video threads, then opens the
  // adapter that `selection` stands for (closed link) or closes the link (open link).
  DeviceToggleOutcome ToggleDevice(int selection);

  // StartVideo: starts both video threads on the open handle; false when nothing was started.
  bool StartVideo();

  // RequestInit: the next status tick that finds a driver runs its Init.
  void RequestInit() { initRequested_ = 1; }
  bool InitPending() const { return initRequested_ != 0; }

  // The status tick: readouts, driver creation for the camera type, a pending Init ("Init
  // Failed" through `prompts` when it gives 0).
  void StatusTick(bool fullScreen, StatusDisplay& display, Prompts& prompts);

  // The window's end: stop the video threads, stop a running upgrade, close the handle, destroy
  // the driver. Safe to call twice.
  void Shutdown();

  // The interface language of the details the session adds to its messages.
  void SetEnglish(bool english) { english_ = english ? 1 : 0; }

  bool DeviceOpen() const { return deviceOpen_ != 0; }
  // True while the status tick should run (from a successful open to the next close).
  bool StatusTimerRunning() const { return statusTimer_ != 0; }
  CaptureHandle* Handle() const { return opened_.captureHandle.get(); }
  // The simulated board behind the open link, or null.
  BoardSimulator* Simulator() const { return opened_.simulator.get(); }
  SensorDriver* Driver() const { return cameraDriver_.get(); }
  VideoPath& Video() { return video_; }

 private:
  void StopVideo();
  void CloseHandle();

  VideoPath& video_;
  LinkSessionHooks hooks_;
  AdapterList adapters_;
  OpenedAdapter opened_;  // captureHandle, and the simulated board when that is open
  std::unique_ptr<SensorDriver> cameraDriver_;
  int deviceOpen_ = 0;
  int statusTimer_ = 0;
  int initRequested_ = 0;
  int english_ = 0;
};

}  // namespace tessaro

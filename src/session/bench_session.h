// The bench session: the one object a front end (the window, tessaro-cli, the Python module)
// opens, drives and listens to. It owns the adapter, the receive and display threads, the camera's
// identity and driver, the register journal, the audio feed, the recording, PTZ, the firmware
// upgrade, the stream's health and the snapshots, with one set of rules for every front end.
//
// It is made of parts, each with its own lock: the link (LinkSupervisor: open, attach, drop,
// reopen, the phase and its guard), the camera (CameraControl: identity, driver, everything
// sent), the recording (RecordingKeeper) and the upgrade's watch (UpgradeWatch). Its operations
// forward to them; its monitor thread asks each part to look, and delivers what they found.
//
// Threads: every operation may be called from any one front-end thread at a time (the window's
// GUI thread, the CLI's main thread, a Python thread). Events reach the listener on the
// session's own monitor thread (see SessionListener). Locks, always taken in this order: the
// link's, then the driver's or the recording's; none is held while the listener runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_player.h"
#include "audio/sound_buffer.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "camera/image_settings.h"
#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "camera/tuning_profile.h"
#include "link/adapter_list.h"
#include "link/interface_facts.h"
#include "link/video_path.h"
#include "link/video_sinks.h"
#include "maint/maintenance_control.h"
#include "maint/upgrade_runner.h"
#include "ptz/ptz_control.h"
#include "session/camera_control.h"
#include "session/frame_feed.h"
#include "session/link_supervisor.h"
#include "session/link_watch.h"
#include "session/recording_keeper.h"
#include "session/sample_feed.h"
#include "session/session_events.h"
#include "session/session_handle.h"
#include "session/session_options.h"
#include "session/status_logic.h"
#include "session/stream_recording.h"
#include "session/upgrade_watch.h"
#include "sim/open_adapter.h"

namespace tessaro {

class BenchSession final : public UpgradeControl, public MaintenanceControl, public PtzControl {
 public:
  explicit BenchSession(SessionOptions options = {});
  // The teardown order: the video threads, the upgrade, the recording (whole), the adapter; then
  // the monitor and the audio player.
  ~BenchSession() override;
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;

  // The listener of the events (null: none). Returns once no call to the previous one runs.
  void SetListener(SessionListener* listener);

  // --- Adapters -------------------------------------------------------------------------------
  // Lists the host's adapters again, with the simulated board last.
  void RescanAdapters();
  const AdapterList& Adapters() const { return adapters_; }
  // Reads each listed adapter's state (up, link) again; true when a mark changed. From the
  // front end's thread, like the list itself.
  bool RefreshAdapterStates();

  // --- The link --------------------------------------------------------------------------------
  // Opens an adapter by name. Fails when one is open already, or with the library's reason
  // (kPermission for a missing privilege: the front end adds PrivilegeHint in its language).
  [[nodiscard]] Result<void> Open(const std::string& name);
  // Stops the video, the upgrade and the recording, and closes the adapter. Safe when closed.
  void Close();
  bool IsOpen() const { return link_.Phase() != LinkPhase::kClosed; }
  // Where the link is: closed, attached, a replay, or away (waiting for its adapter).
  LinkPhase Phase() const { return link_.Phase(); }
  // Nothing when the link has what `need` asks, else the reason a front end shows.
  [[nodiscard]] Result<void> Require(LinkNeed need) const { return link_.Require(need); }
  std::string AdapterName() const { return link_.AdapterName(); }
  // True for a replayed capture file: nothing can be sent.
  bool ReadOnly() const { return link_.Phase() == LinkPhase::kReplay; }
  // The simulated board behind the open link, or null.
  BoardSimulator* Simulator() const { return link_.Simulator(); }
  // The player of a replayed capture file (play, pause, step, seek, speed, loop), or null.
  std::shared_ptr<CaptureReplay> Replay() const { return link_.Replay(); }

  // --- Video ---------------------------------------------------------------------------------
  // Starts the receive and display threads (nothing when they run). While the adapter is away
  // it succeeds and the video starts when the adapter is back.
  [[nodiscard]] Result<void> StartVideo();
  void StopVideo() { link_.StopVideo(); }
  bool VideoRunning() const { return link_.VideoWanted(); }  // started and not stopped
  LinkCondition Condition() const { return link_.Condition(); }
  // Has the monitor look now and waits for that look (at most `patience`): the link's condition
  // and the camera read after it are at least as new as every counter read before the call. A
  // line that prints counters beside them would otherwise say packets came from no board.
  void LookNow(std::chrono::milliseconds patience = std::chrono::seconds(2));
  ReceiveStats Stats() const { return video_.Stats(); }
  FrameGeometry Geometry() const { return video_.Geometry(); }  // one value
  // Frames completed since the start, and as the last status tick saw them.
  int FrameCount() const { return video_.frameCount.load(); }
  void ResetCounters() { link_.ResetCounters(); }
  // The adapter's MTU and rx_dropped since the video started, where the interface tells them.
  std::optional<int> Mtu() const { return link_.Mtu(); }
  std::optional<std::uint64_t> InterfaceRxDropped() const { return link_.InterfaceRxDropped(); }
  bool MtuTooLowFor1080p() const;

  // Frames shown, for readers besides the screen. A tap is called on the display thread and
  // must not call back into the session.
  void AddFrameTap(ShownFrameTap* tap) { taps_.Add(tap); }
  void RemoveFrameTap(ShownFrameTap* tap) { taps_.Remove(tap); }
  // The frame in the `ready` role with its geometry: what a snapshot saves.
  FrameCopy CopyReadyFrame();

  // --- The camera -----------------------------------------------------------------------------
  CameraState Camera() const { return camera_.Camera(); }
  // Takes the driver of this type code whatever the board says (tessaro-cli --type); nullopt:
  // the board's own type again.
  void PinCameraType(std::optional<int> typeCode) { camera_.PinType(typeCode); }
  // Makes (or remakes, after the board changed) the driver for the camera's type; the status
  // tick's part. False while no type is known.
  bool IdentifyCamera() { return camera_.Identify(); }
  bool HasDriver() const { return camera_.HasDriver(); }

  // One image setting through the camera's driver, journalled as `origin`.
  [[nodiscard]] Result<DriverReport> ApplySetting(ImageSetting setting, long long value,
                                                  std::string_view origin) {
    return camera_.ApplySetting(setting, value, origin);
  }
  // A profile's settings in the controls' order, journalled as "Profile <name>".
  [[nodiscard]] Result<DriverReport> ApplyProfile(const TuningProfile& profile,
                                                  std::string_view name) {
    return camera_.ApplyProfile(profile, name);
  }
  // One register on a bus of the operator's choosing.
  [[nodiscard]] Result<DriverReport> WriteRegister(int bus, int address, int value,
                                                   std::string_view origin) {
    return camera_.WriteRegister(bus, address, value, origin);
  }
  // A register table file with that model's bus; `stop` is looked at before every write.
  [[nodiscard]] Result<TableReport> LoadTable(const std::string& path, TableModel model,
                                              std::string_view origin,
                                              const std::function<bool()>& stop = {}) {
    return camera_.LoadTable(path, model, origin, stop);
  }
  // The table file the Init button reads for a camera type instead of its driver's own in the
  // working folder (empty: that one again).
  void SetInitTableFile(int typeCode, std::string path) {
    camera_.SetInitTableFile(typeCode, std::move(path));
  }
  std::string InitTableFile(int typeCode) const { return camera_.InitTableFile(typeCode); }
  // The camera driver's Init now (the Init button's work, on the caller's thread).
  [[nodiscard]] Result<void> InitCamera(bool english) { return camera_.InitCamera(english); }
  RegisterJournal& Journal() { return journal_; }

  // The window's status tick: readouts, the driver for the camera's type, a pending Init.
  void RequestInit() { camera_.RequestInit(); }
  bool InitPending() const { return camera_.InitPending(); }
  void StatusTick(StatusDisplay& display, bool fullScreen, bool english) {
    camera_.StatusTick(display, fullScreen, english);
  }

  // --- PTZ --------------------------------------------------------------------------------------
  // Presses a PTZ button (a Pelco-D command number), holds it and releases it: the stop always
  // goes out, also when `stop` cuts the hold short.
  [[nodiscard]] Result<PtzReport> Ptz(int commandNumber, int speed, int address,
                                      std::chrono::milliseconds hold,
                                      const std::function<bool()>& stop = {}) {
    return camera_.Ptz(commandNumber, speed, address, hold, stop);
  }

  // One PTZ message, a press or a release (PtzControl: the PTZ dialog's buttons).
  [[nodiscard]] Result<void> SendPtz(int commandNumber, bool released, int speed,
                                     std::uint8_t address) override {
    return camera_.SendPtz(commandNumber, released, speed, address);
  }

  // --- Maintenance (MaintenanceControl: the Debug dialog's buttons) -----------------------
  bool AdapterOpen() const override { return IsOpen(); }
  TableOutcome RunTable(const std::string& path, TableModel model, std::string_view origin,
                        const std::function<bool()>& stop) override {
    return camera_.RunTable(path, model, origin, stop);
  }
  [[nodiscard]] Result<RegisterWrite> SendRegister(int address, int value,
                                                   std::string_view origin) override;

  // --- Firmware upgrade (UpgradeControl) ---------------------------------------------------
  // Starts the receive path too when it is not running: only it brings the acknowledgements.
  Result<std::shared_ptr<UpgradeJob>> StartUpgrade(const std::string& imagePath) override;
  void StopUpgrade() override { upgrade_.StopUpgrade(); }
  std::shared_ptr<UpgradeJob> CurrentUpgrade() const override { return upgrade_.CurrentUpgrade(); }
  bool UpgradeRunning() const { return upgrade_.Running(); }

  // --- Recording --------------------------------------------------------------------------------
  [[nodiscard]] Result<void> StartRecording(const std::string& path) {
    return link_.StartRecording(path);
  }
  // Ends the recording and renames the file over its target; what was recorded, or why not.
  [[nodiscard]] Result<RecordingStatus> StopRecording() { return recording_.Stop(); }
  // Ends the recording without keeping it: the target stays as it was.
  void AbandonRecording() { recording_.Abandon(); }
  RecordingStatus Recording() const { return recording_.Status(); }

  // --- Audio ----------------------------------------------------------------------------------
  bool AudioAvailable() const { return soundReady_; }
  void SetAudioPlaying(bool playing);
  AudioPlayer* Player() { return audio_.get(); }
  // The board's audio samples with their arrival on the capture clock (the clock frames are
  // stamped by), for readers besides the player, which hears them all the same. A tap is called
  // on the receive thread, must not block and must not call back into the session.
  void AddSampleTap(SampleTap* tap) { sampleTaps_.Add(tap); }
  void RemoveSampleTap(SampleTap* tap) { sampleTaps_.Remove(tap); }

  // For tests and benchmarks: the video path itself.
  VideoPath& Video() { return video_; }

 private:
  void MonitorLoop();
  // One look: each part observes, and what they found is posted in the order it happened.
  void MonitorStep(std::chrono::steady_clock::time_point now);
  void Post(SessionEvent event);
  void Deliver();
  void ObserveAudioDump(std::vector<SessionEvent>& events);

  SessionOptions options_;
  RegisterJournal journal_;
  std::unique_ptr<AudioPlayer> audio_;
  bool soundReady_ = false;
  VideoPath video_;
  FrameTaps taps_;
  SampleTaps sampleTaps_;
  SessionHandle handle_;
  UpgradeRunner upgrade_;
  AdapterList adapters_;
  RecordingKeeper recording_;
  LinkSupervisor link_;
  CameraControl camera_;
  UpgradeWatch upgradeWatch_;       // the monitor's own
  bool audioDumpReported_ = false;  // the monitor's own

  // The monitor thread and the events waiting for it.
  Mutex monitorLock_;  // and the wake-up
  ConditionVariable monitorWake_;
  std::deque<SessionEvent> pending_ GUARDED_BY(monitorLock_);
  bool stop_ GUARDED_BY(monitorLock_) = false;
  // Looks asked for by LookNow, and the last of them a finished look began after.
  std::uint64_t looksAsked_ GUARDED_BY(monitorLock_) = 0;
  std::uint64_t looksServed_ GUARDED_BY(monitorLock_) = 0;
  ConditionVariable lookDone_;
  Mutex listenerLock_;  // held while the listener is called
  SessionListener* listener_ GUARDED_BY(listenerLock_) = nullptr;
  std::thread monitor_;
};

}  // namespace tessaro

// The bench session: the one object a front end (the window, tessaro-cli, the Python module)
// opens, drives and listens to. It owns the adapter, the receive and display threads, the camera's
// identity and driver, the register journal, the audio feed, the recording, PTZ, the firmware
// upgrade, the stream's health and the snapshots, with one set of rules for every front end.
//
// Threads: every operation may be called from any one front-end thread at a time (the window's
// GUI thread, the CLI's main thread, a Python thread). Events reach the listener on the
// session's own monitor thread (see SessionListener). Locks, always taken in this order:
// linkLock_ (the open link), then driverLock_ (the driver) or recordingLock_ (the recording);
// none is held while the listener runs.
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
#include "camera/image_settings.h"
#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "camera/tuning_profile.h"
#include "link/adapter_list.h"
#include "link/interface_facts.h"
#include "link/video_path.h"
#include "link/video_sinks.h"
#include "maint/upgrade_runner.h"
#include "session/frame_feed.h"
#include "session/link_watch.h"
#include "session/session_events.h"
#include "session/session_handle.h"
#include "session/status_logic.h"
#include "session/stream_recording.h"
#include "sim/open_adapter.h"

namespace tessaro {

inline constexpr std::string_view kOpenDeviceFailedText = "Open Device Failed";

struct SessionOptions {
  // Opens an adapter name: a libpcap adapter, "sim" or "file:PATH". Default: OpenAdapterByName
  // with `simConfig` and `hostFrames`.
  std::function<OpenedAdapter(const std::string& name)> open;
  // What an adapter's interface says of itself. Default: sysfs for adapters, nothing to say for
  // the simulated board and capture files.
  std::function<InterfaceFacts(const std::string& name)> interfaceFacts;
  // The host's devices for the adapter list. Default: libpcap's list.
  std::function<int(std::vector<DeviceInfo>& devices, std::string& error)> listDevices;
  SimConfig simConfig;
  // kConversation: the link also hands over what this host sends (a recording of everything).
  HostEndFrames hostFrames = HostEndFrames::kIncoming;
  // A real adapter's kernel capture buffer in bytes; 0: the link's default (32 MiB, what rides
  // out a 0.3 s stall at 1080p30 without loss).
  int kernelBufferBytes = 0;
  // Where frames are shown (a window's renderer); null: nowhere.
  FrameSink* display = nullptr;
  // The sound output; empty: the camera's audio is not played (nor dumped).
  SoundDeviceFactory sound;
  std::string audioDumpPath = AudioPlayer::kDefaultDumpPath;
  Pacer* pacer = nullptr;      // the pauses between register writes; null: real sleeps
  Prompts* prompts = nullptr;  // the drivers' own messages; null: dropped
  // How long one upgrade frame may wait for its acknowledgement.
  std::chrono::milliseconds ackTimeout = kDefaultAckTimeout;
  // How often the monitor looks at the link, and how often it reads the interface's state.
  std::chrono::milliseconds monitorPeriod{100};
  std::chrono::milliseconds factsPeriod{1000};
  // The board's identity is unknown again once no video packet came for this long.
  std::chrono::milliseconds cameraStaleAfter{3000};
  // How often an adapter that went away is looked for.
  std::chrono::milliseconds reopenPeriod{1000};
};

// The camera as its status bytes describe it.
struct CameraState {
  CameraIdentity identity;  // type -1 and version -1 while unknown
  int flags = 0;
  bool known = false;  // a video packet came within the last few seconds
  // The raw status bytes of the last valid packet, whatever their age (the classic readouts and
  // the slider rule read these).
  int lastType = -1;
  int lastVersion = -1;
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

struct RecordingStatus {
  bool active = false;
  std::string path;
  std::chrono::steady_clock::duration elapsed{};
  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
};

class BenchSession final : public UpgradeControl {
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
  bool IsOpen() const;
  std::string AdapterName() const;
  // True for a replayed capture file: nothing can be sent.
  bool ReadOnly() const;
  // The handle every sender uses (stable across a reopen), or null while no adapter is open.
  CaptureHandle* Handle();
  // The simulated board behind the open link, or null.
  BoardSimulator* Simulator() const;

  // --- Video ---------------------------------------------------------------------------------
  // Starts the receive and display threads (nothing when they run). While the adapter is away
  // it succeeds and the video starts when the adapter is back.
  [[nodiscard]] Result<void> StartVideo();
  void StopVideo();
  bool VideoRunning() const;  // started and not stopped by the front end
  LinkCondition Condition() const;
  ReceiveStats Stats() const;
  FrameGeometry Geometry() const;  // one value
  // Frames completed since the start, and as the last status tick saw them.
  int FrameCount() const { return video_.frameCount.load(); }
  void ResetCounters();
  // The adapter's MTU and rx_dropped since the video started, where the interface tells them.
  std::optional<int> Mtu() const;
  std::optional<std::uint64_t> InterfaceRxDropped() const;
  bool MtuTooLowFor1080p() const;

  // Frames shown, for readers besides the screen. A tap is called on the display thread and
  // must not call back into the session.
  void AddFrameTap(ShownFrameTap* tap) { taps_.Add(tap); }
  void RemoveFrameTap(ShownFrameTap* tap) { taps_.Remove(tap); }
  // The frame in the `ready` role with its geometry: what a snapshot saves.
  FrameCopy CopyReadyFrame();

  // --- The camera -----------------------------------------------------------------------------
  CameraState Camera() const;
  // Takes the driver of this type code whatever the board says (tessaro-cli --type); nullopt:
  // the board's own type again.
  void PinCameraType(std::optional<int> typeCode);
  // Makes (or remakes, after the board changed) the driver for the camera's type; the status
  // tick's part. False while no type is known.
  bool IdentifyCamera();
  bool HasDriver() const;

  // One image setting through the camera's driver, journalled as `origin`.
  [[nodiscard]] Result<DriverReport> ApplySetting(ImageSetting setting, long long value,
                                                  std::string_view origin);
  // A profile's settings in the controls' order, journalled as "Profile <name>".
  [[nodiscard]] Result<DriverReport> ApplyProfile(const TuningProfile& profile,
                                                  std::string_view name);
  // One register on a bus of the operator's choosing.
  [[nodiscard]] Result<DriverReport> WriteRegister(int bus, int address, int value,
                                                   std::string_view origin);
  // A register table file with that model's bus; `stop` is looked at before every write.
  [[nodiscard]] Result<TableReport> LoadTable(const std::string& path, TableModel model,
                                              std::string_view origin,
                                              const std::function<bool()>& stop = {});
  // The camera driver's Init now (the Init button's work, on the caller's thread).
  [[nodiscard]] Result<void> InitCamera(bool english);
  RegisterJournal& Journal() { return journal_; }

  // The window's status tick: readouts, the driver for the camera's type, a pending Init.
  void RequestInit() { initRequested_ = true; }
  bool InitPending() const { return initRequested_; }
  void StatusTick(StatusDisplay& display, bool fullScreen, bool english);

  // --- PTZ --------------------------------------------------------------------------------------
  // Presses a PTZ button (a Pelco-D command number), holds it and releases it: the stop always
  // goes out, also when `stop` cuts the hold short.
  [[nodiscard]] Result<PtzReport> Ptz(int commandNumber, int speed, int address,
                                      std::chrono::milliseconds hold,
                                      const std::function<bool()>& stop = {});

  // --- Firmware upgrade (UpgradeControl) ---------------------------------------------------
  // Starts the receive path too when it is not running: only it brings the acknowledgements.
  Result<std::shared_ptr<UpgradeJob>> StartUpgrade(const std::string& imagePath) override;
  void StopUpgrade() override;
  std::shared_ptr<UpgradeJob> CurrentUpgrade() const override;
  bool UpgradeRunning() const;

  // --- Recording --------------------------------------------------------------------------------
  [[nodiscard]] Result<void> StartRecording(const std::string& path);
  // Ends the recording and renames the file over its target; what was recorded, or why not.
  [[nodiscard]] Result<RecordingStatus> StopRecording();
  // Ends the recording without keeping it: the target stays as it was.
  void AbandonRecording();
  RecordingStatus Recording() const;

  // --- Audio
  // --------------------------------------------------------------------------------------
  bool AudioAvailable() const { return soundReady_; }
  void SetAudioPlaying(bool playing);
  AudioPlayer* Player() { return audio_.get(); }

  // For tests and benchmarks: the video path itself.
  VideoPath& Video() { return video_; }

 private:
  struct Pending;

  void MonitorLoop();
  void MonitorStep(std::chrono::steady_clock::time_point now);
  void Post(SessionEvent event);
  void Deliver();
  // Under linkLock_: the adapter's handle goes (video stopped first); `why` is what sends say.
  void DropLinkLocked(const std::string& why, const std::string& recordingReason);
  Result<void> AttachLocked(OpenedAdapter opened);
  bool StartVideoLocked(VideoPath::Counters counters = VideoPath::Counters::kFresh);
  void EndRecordingOnFailure(const std::string& reason, bool keep);
  // Under driverLock_: the driver for the camera now; null with the reason when there is none.
  SensorDriver* DriverLocked(std::string* why);
  // Runs `writes` on the driver for the camera now, journalled under `origin`, and reports what
  // went out (refused on a read-only replay or without a driver).
  Result<DriverReport> DriveDriver(std::string_view origin,
                                   const std::function<void(SensorDriver&)>& writes);
  std::unique_ptr<SensorDriver> MakeDriver(int typeCode);
  DriverContext Context(const std::function<bool()>& stop = {});
  InterfaceFacts FactsOf(const std::string& name) const;

  SessionOptions options_;
  RegisterJournal journal_;
  std::unique_ptr<AudioPlayer> audio_;
  bool soundReady_ = false;
  VideoPath video_;
  FrameTaps taps_;
  SessionHandle handle_;
  UpgradeRunner upgrade_;
  AdapterList adapters_;

  // The open link.
  mutable std::mutex linkLock_;
  std::string adapterName_;
  bool isOpen_ = false;  // opened by the front end (stays so while the adapter is away)
  bool readOnly_ = false;
  bool videoWanted_ = false;              // started by the front end and not stopped
  OpenedAdapter opened_;                  // the simulated board, when that is open
  std::unique_ptr<TappedHandle> tapped_;  // the adapter's handle with the recording tap in front
  std::chrono::steady_clock::time_point nextReopen_{};
  std::optional<ReceiveEnd> lastEnd_;  // how the link that went away ended
  std::chrono::steady_clock::time_point reopenedAt_{};
  std::uint64_t packetsAtReopen_ = 0;

  // The driver.
  mutable std::mutex driverLock_;
  std::unique_ptr<SensorDriver> driver_;
  int driverType_ = -1;
  std::optional<int> pinnedType_;
  bool initRequested_ = false;  // the window's thread only

  // The recording.
  mutable std::mutex recordingLock_;
  StreamRecording recording_;

  // What the monitor keeps (its thread only, except where atomic or under stateLock_).
  mutable std::mutex stateLock_;  // condition_, facts_, identity_
  LinkCondition condition_;
  InterfaceFacts facts_;
  std::optional<std::uint64_t> rxDroppedAtStart_;
  CameraIdentity identity_;  // the last one seen in fresh packets
  std::atomic<bool> cameraKnown_{false};
  LinkWatch watch_;
  std::chrono::steady_clock::time_point nextFacts_{};
  int lastUpgradeProgress_ = -2;
  std::shared_ptr<UpgradeJob> watchedUpgrade_;
  bool audioDumpReported_ = false;
  bool mtuReported_ = false;

  // The monitor thread and the events waiting for it.
  std::mutex monitorLock_;  // pending_, stop_; the wake-up
  std::condition_variable monitorWake_;
  std::deque<SessionEvent> pending_;
  bool stop_ = false;
  std::mutex listenerLock_;  // listener_; held while it is called
  SessionListener* listener_ = nullptr;
  std::thread monitor_;
};

// The text of a PTZ message's seven bytes, "FF 00 00 02 0A 00 0C".
std::string PelcoBytesText(int commandNumber, bool released, int speed, int address);

}  // namespace tessaro

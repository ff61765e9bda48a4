// The bench session: opening and closing the link, the video, the monitor that says what
// happens on the link and recovers from it, and the teardown order.
#include "session/bench_session.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "link/camera_status.h"
#include "link/pcap_file_capture.h"
#include "link/privilege_hint.h"
#include "ptz/pelco_table.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

bool IsCaptureFile(const std::string& name) { return name.starts_with(kCaptureFilePrefix); }

bool IsRealAdapter(const std::string& name) {
  return name != kSimulatedAdapterName && !IsCaptureFile(name);
}

// True when `output` is the very file that a replay reads (the same device and inode).
bool IsSameFile(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  const int read =
      input == kStandardInputName ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
  if (read != 0 || ::lstat(output.c_str(), &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace

BenchSession::BenchSession(SessionOptions options)
    : options_(std::move(options)),
      audio_(options_.sound ? std::make_unique<AudioPlayer>(options_.audioDumpPath) : nullptr),
      video_(options_.display, audio_.get()),
      upgrade_(UpgradeLink{&handle_, &video_.upgradeAck, [this] { return video_.Receiving(); },
                           options_.ackTimeout}) {
  if (!options_.open) {
    options_.open = [sim = options_.simConfig, frames = options_.hostFrames](
                        const std::string& name) { return OpenAdapterByName(name, sim, frames); };
  }
  if (!options_.interfaceFacts) {
    options_.interfaceFacts = [](const std::string& name) {
      return IsRealAdapter(name) ? ReadInterfaceFacts(name) : InterfaceFacts{};
    };
  }
  if (!options_.listDevices) options_.listDevices = ListPcapDevices;
  if (audio_) soundReady_ = audio_->Create(options_.sound) == 1;
  video_.SetShownFrameTap(&taps_);
  // The monitor hears of a receive thread that ended by itself at once, not at its next look.
  video_.SetReceiveEndedHook([this] { monitorWake_.notify_one(); });
  monitor_ = std::thread(&BenchSession::MonitorLoop, this);
}

BenchSession::~BenchSession() {
  Close();
  {
    std::lock_guard lock(monitorLock_);
    stop_ = true;
  }
  monitorWake_.notify_one();
  if (monitor_.joinable()) monitor_.join();
  if (audio_) audio_->Destroy();
}

void BenchSession::SetListener(SessionListener* listener) {
  std::lock_guard lock(listenerLock_);
  listener_ = listener;
}

// ---------------------------------------------------------------------------------------------
// Adapters and the link

void BenchSession::RescanAdapters() {
  std::vector<DeviceInfo> devices;
  std::string error;
  const bool listed = options_.listDevices(devices, error) == 0;
  adapters_.Fill(devices, true);
  adapters_.SetListError(listed ? std::string() : (error.empty() ? "unknown error" : error));
}

bool BenchSession::RefreshAdapterStates() {
  return adapters_.UpdateStates(options_.interfaceFacts);
}

InterfaceFacts BenchSession::FactsOf(const std::string& name) const {
  return options_.interfaceFacts(name);
}

Result<void> BenchSession::Open(const std::string& name) {
  std::lock_guard lock(linkLock_);
  if (isOpen_) return Fail(FailureKind::kState, adapterName_ + " is open already; close it first");
  OpenedAdapter opened = options_.open(name);
  if (!opened.Ok()) {
    // The library's own words; a front end adds the privilege hint in its language.
    std::string why = opened.error.empty() ? "the adapter could not be opened" : opened.error;
    return Fail(opened.permissionDenied ? FailureKind::kPermission : FailureKind::kAdapter, why);
  }
  adapterName_ = name;
  isOpen_ = true;
  readOnly_ = IsCaptureFile(name);
  videoWanted_ = false;
  // Another board may sit on the cable now: nothing is known of its registers or its type.
  journal_.ResetShadow();
  {
    std::lock_guard driverLock(driverLock_);
    driver_.reset();
    driverType_ = kTypeNone;
  }
  cameraKnown_.store(false);
  {
    std::lock_guard state(stateLock_);
    identity_ = {};
    facts_ = FactsOf(name);
  }
  mtuReported_ = false;
  (void)AttachLocked(std::move(opened));
  SessionEvent event;
  event.kind = SessionEventKind::kOpened;
  event.adapter = name;
  Post(std::move(event));
  return {};
}

Result<void> BenchSession::AttachLocked(OpenedAdapter opened) {
  tapped_ = std::make_unique<TappedHandle>(std::move(opened.captureHandle));
  opened_ = std::move(opened);
  handle_.Attach(tapped_.get(), adapterName_);
  return {};
}

void BenchSession::DropLinkLocked(const std::string& why, const std::string& recordingReason) {
  video_.Stop();
  // Nothing may send on the handle once it goes: the upgrade ends first.
  upgrade_.StopUpgrade();
  if (!recordingReason.empty()) EndRecordingOnFailure(recordingReason, true);
  handle_.Detach(why);
  opened_.Close();
  tapped_.reset();
}

void BenchSession::Close() {
  std::string name;
  {
    std::lock_guard lock(linkLock_);
    if (!isOpen_) return;
    video_.Stop();
    upgrade_.StopUpgrade();
    {
      // The file is whole under its name before the tap it records through goes.
      std::lock_guard recording(recordingLock_);
      if (recording_.Active()) (void)recording_.Stop();
    }
    handle_.Detach("no adapter is open");
    {
      std::lock_guard driverLock(driverLock_);
      driver_.reset();
      driverType_ = kTypeNone;
    }
    opened_.Close();
    tapped_.reset();
    name = adapterName_;
    isOpen_ = false;
    videoWanted_ = false;
    readOnly_ = false;
  }
  SessionEvent event;
  event.kind = SessionEventKind::kClosed;
  event.adapter = name;
  Post(std::move(event));
  monitorWake_.notify_one();
}

bool BenchSession::IsOpen() const {
  std::lock_guard lock(linkLock_);
  return isOpen_;
}

std::string BenchSession::AdapterName() const {
  std::lock_guard lock(linkLock_);
  return adapterName_;
}

bool BenchSession::ReadOnly() const {
  std::lock_guard lock(linkLock_);
  return readOnly_;
}

CaptureHandle* BenchSession::Handle() {
  std::lock_guard lock(linkLock_);
  return isOpen_ ? &handle_ : nullptr;
}

BoardSimulator* BenchSession::Simulator() const {
  std::lock_guard lock(linkLock_);
  return opened_.simulator.get();
}

// ---------------------------------------------------------------------------------------------
// Video

bool BenchSession::StartVideoLocked(VideoPath::Counters counters) {
  if (!tapped_ || video_.Started()) return video_.Started();
  if (!video_.Start(tapped_.get(), counters)) return false;
  if (counters == VideoPath::Counters::kFresh) {
    std::lock_guard state(stateLock_);
    rxDroppedAtStart_ = facts_.rxDropped;
  }
  return true;
}

Result<void> BenchSession::StartVideo() {
  std::lock_guard lock(linkLock_);
  if (!isOpen_) return Fail(FailureKind::kState, "no adapter is open");
  videoWanted_ = true;
  if (!tapped_) return {};  // the adapter is away; the video starts when it is back
  if (!StartVideoLocked()) {
    videoWanted_ = false;
    const std::string why = video_.StartFailure();
    return Fail(FailureKind::kState, why.empty() ? "the video could not be started" : why);
  }
  monitorWake_.notify_one();
  return {};
}

void BenchSession::StopVideo() {
  std::lock_guard lock(linkLock_);
  videoWanted_ = false;
  video_.Stop();
}

bool BenchSession::VideoRunning() const {
  std::lock_guard lock(linkLock_);
  return videoWanted_;
}

LinkCondition BenchSession::Condition() const {
  std::lock_guard state(stateLock_);
  return condition_;
}

ReceiveStats BenchSession::Stats() const { return video_.Stats(); }

FrameGeometry BenchSession::Geometry() const { return video_.Geometry(); }

void BenchSession::ResetCounters() {
  video_.ResetCounters();
  std::lock_guard state(stateLock_);
  rxDroppedAtStart_ = facts_.rxDropped;
}

std::optional<int> BenchSession::Mtu() const {
  std::lock_guard state(stateLock_);
  return facts_.mtu;
}

std::optional<std::uint64_t> BenchSession::InterfaceRxDropped() const {
  std::lock_guard state(stateLock_);
  if (!facts_.rxDropped || !rxDroppedAtStart_) return std::nullopt;
  return *facts_.rxDropped >= *rxDroppedAtStart_ ? *facts_.rxDropped - *rxDroppedAtStart_ : 0;
}

bool BenchSession::MtuTooLowFor1080p() const {
  const std::optional<int> mtu = Mtu();
  return mtu && *mtu < kMtuFor1080p;
}

FrameCopy BenchSession::CopyReadyFrame() {
  FrameCopy copy;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>();
  int width = 0;
  int height = 0;
  video_.CopyReadyFrame(*pixels, width, height);
  copy.geometry = FrameGeometry{width, height};
  copy.number = static_cast<std::uint64_t>(std::max(0, video_.frameCount.load()));
  copy.completed = std::chrono::system_clock::now();
  copy.pixels = std::move(pixels);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Recording

Result<void> BenchSession::StartRecording(const std::string& path) {
  std::lock_guard lock(linkLock_);
  if (!isOpen_) return Fail(FailureKind::kState, "no adapter is open");
  if (!tapped_) return Fail(FailureKind::kAdapter, adapterName_ + " is gone; nothing to record");
  if (IsCaptureFile(adapterName_) &&
      IsSameFile(adapterName_.substr(kCaptureFilePrefix.size()), path)) {
    return Fail(FailureKind::kFile, "cannot write " + path + ": it is the capture file being read");
  }
  std::lock_guard recording(recordingLock_);
  return recording_.Start(tapped_->Tap(), path);
}

Result<RecordingStatus> BenchSession::StopRecording() {
  std::lock_guard recording(recordingLock_);
  if (!recording_.Active()) return Fail(FailureKind::kState, "nothing is being recorded");
  RecordingStatus status;
  status.path = recording_.Path();
  status.frames = recording_.Frames();
  Result<void> stopped = recording_.Stop();
  status.elapsed = recording_.Elapsed();
  status.bytes = recording_.Bytes();
  if (!stopped.Ok()) return stopped.Error();
  return status;
}

void BenchSession::AbandonRecording() {
  std::lock_guard recording(recordingLock_);
  recording_.Abandon();
}

RecordingStatus BenchSession::Recording() const {
  std::lock_guard recording(recordingLock_);
  RecordingStatus status;
  status.active = recording_.Active();
  status.path = recording_.Path();
  status.elapsed = recording_.Elapsed();
  status.bytes = recording_.Bytes();
  status.frames = recording_.Frames();
  return status;
}

void BenchSession::EndRecordingOnFailure(const std::string& reason, bool keep) {
  SessionEvent event;
  {
    std::lock_guard recording(recordingLock_);
    if (!recording_.Active()) return;
    event.path = recording_.Path();
    const std::uint64_t frames = recording_.Frames();
    Result<void> stopped;
    if (keep) {
      stopped = recording_.Stop();
    } else {
      recording_.Abandon();
    }
    event.elapsed = recording_.Elapsed();
    event.bytes = keep ? recording_.Bytes() : 0;
    event.kept = keep && stopped.Ok();
    if (!keep) {
      event.reason = "writing " + event.path + " failed after " + std::to_string(frames) +
                     " frames: " + reason + "; nothing written to " + event.path;
    } else {
      event.reason = stopped.Ok() ? reason : reason + "; " + stopped.Reason();
    }
  }
  event.kind = SessionEventKind::kRecordingEnded;
  Post(std::move(event));
}

// ---------------------------------------------------------------------------------------------
// Audio

void BenchSession::SetAudioPlaying(bool playing) {
  if (!audio_) return;
  if (playing) {
    audio_->Play();
  } else {
    audio_->Stop();  // halts at once; the silence refill is the playback thread's
  }
}

// ---------------------------------------------------------------------------------------------
// Upgrade

Result<std::shared_ptr<UpgradeJob>> BenchSession::StartUpgrade(const std::string& imagePath) {
  {
    std::lock_guard lock(linkLock_);
    if (!isOpen_) {
      upgrade_.StopUpgrade();
      return Fail(FailureKind::kState, "no adapter is open");
    }
    if (readOnly_) {
      return Fail(
          FailureKind::kState,
          adapterName_ + " is a capture file replayed read-only; nothing can be sent on it");
    }
    if (!tapped_) return Fail(FailureKind::kAdapter, adapterName_ + " is gone");
    // Only the receive path brings the acknowledgements.
    videoWanted_ = true;
    if (!StartVideoLocked()) {
      const std::string why = video_.StartFailure();
      return Fail(FailureKind::kState, why.empty() ? "the receive path could not be started" : why);
    }
  }
  Result<std::shared_ptr<UpgradeJob>> started = upgrade_.StartUpgrade(imagePath);
  monitorWake_.notify_one();
  return started;
}

void BenchSession::StopUpgrade() { upgrade_.StopUpgrade(); }

std::shared_ptr<UpgradeJob> BenchSession::CurrentUpgrade() const {
  return upgrade_.CurrentUpgrade();
}

bool BenchSession::UpgradeRunning() const { return upgrade_.Running(); }

// ---------------------------------------------------------------------------------------------
// The monitor: says what happens on the link, and recovers from it

void BenchSession::Post(SessionEvent event) {
  {
    std::lock_guard lock(monitorLock_);
    pending_.push_back(std::move(event));
  }
  monitorWake_.notify_one();
}

void BenchSession::Deliver() {
  for (;;) {
    SessionEvent event;
    {
      std::lock_guard lock(monitorLock_);
      if (pending_.empty()) return;
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    std::lock_guard lock(listenerLock_);
    if (listener_ != nullptr) listener_->OnSessionEvent(event);
  }
}

void BenchSession::MonitorLoop() {
  pthread_setname_np(pthread_self(), "session-monitor");
  for (;;) {
    {
      std::unique_lock lock(monitorLock_);
      monitorWake_.wait_for(lock, options_.monitorPeriod,
                            [&] { return stop_ || !pending_.empty(); });
      if (stop_) break;
    }
    Deliver();
    MonitorStep(Clock::now());
    Deliver();
  }
  Deliver();
}

void BenchSession::MonitorStep(Clock::time_point now) {
  std::vector<SessionEvent> events;
  LinkObservation seen;
  seen.now = now;
  std::string name;
  {
    std::lock_guard lock(linkLock_);
    name = adapterName_;
    seen.open = isOpen_;
    seen.videoRunning = videoWanted_;
    seen.replay = IsCaptureFile(name);

    // The interface's state, at most once a second (sysfs is cheap, but not free).
    if (isOpen_ && now >= nextFacts_) {
      nextFacts_ = now + options_.factsPeriod;
      InterfaceFacts facts = FactsOf(name);
      std::lock_guard state(stateLock_);
      facts_ = std::move(facts);
    }
    {
      std::lock_guard state(stateLock_);
      seen.facts = facts_;
    }

    // A receive thread that ended by itself: the end of a replayed file stays as it is; any
    // other end closes the link, which is looked for again from now on.
    if (isOpen_ && tapped_ && !video_.Receiving() && video_.Started()) {
      if (std::optional<ReceiveEnd> ended = video_.Ended()) {
        if (seen.replay) {
          seen.ended = ended;
        } else {
          InterfaceFacts facts = FactsOf(name);
          const bool gone = !facts.exists;
          {
            std::lock_guard state(stateLock_);
            facts_ = facts;
          }
          seen.facts = std::move(facts);
          const std::string why = ended->reason.empty() ? "the capture stopped" : ended->reason;
          lastEnd_ = ReceiveEnd{ended->result, why};
          DropLinkLocked(gone ? name + " is gone" : "reading from " + name + " failed: " + why,
                         "reading from " + name + " failed: " + why);
          nextReopen_ = now + options_.reopenPeriod;
        }
      }
    }
    if (isOpen_ && !tapped_) {
      seen.ended = lastEnd_;
      if (now >= nextReopen_) {
        nextReopen_ = now + options_.reopenPeriod;
        const InterfaceFacts facts = FactsOf(name);
        if (facts.exists) {
          OpenedAdapter opened = options_.open(name);
          if (opened.Ok()) {
            (void)AttachLocked(std::move(opened));
            reopenedAt_ = now;
            packetsAtReopen_ = video_.Stats().VideoPackets();
            {
              std::lock_guard state(stateLock_);
              facts_ = facts;
            }
            seen.facts = facts;
            // The same stream, resumed: the counters go on.
            if (videoWanted_) StartVideoLocked(VideoPath::Counters::kContinue);
            SessionEvent event;
            event.kind = SessionEventKind::kReopened;
            event.adapter = name;
            events.push_back(std::move(event));
          } else {
            // The adapter is there but cannot be opened (yet): that is the reason now.
            lastEnd_ = ReceiveEnd{kNextError, "reopening " + name + " failed: " + opened.error};
            seen.ended = lastEnd_;
          }
        }
      }
    }
    seen.videoPackets = video_.Stats().VideoPackets();
    // A reopened link is said to be well only once video comes again (or a while has passed
    // without an error): one that fails again at once would otherwise flicker back and forth.
    if (lastEnd_ && tapped_) {
      if (seen.videoPackets > packetsAtReopen_ ||
          now - reopenedAt_ > options_.reopenPeriod + kSilentAfter) {
        lastEnd_.reset();
      } else {
        seen.ended = lastEnd_;
      }
    }
  }

  // The link's condition, said when it changes.
  const LinkCondition previous = watch_.Condition();
  const LinkCondition& condition = watch_.Observe(seen);
  {
    std::lock_guard state(stateLock_);
    condition_ = condition;
  }
  if (condition.state != previous.state || condition.reason != previous.reason) {
    SessionEvent event;
    event.kind = SessionEventKind::kLinkChanged;
    event.adapter = name;
    event.link = condition;
    events.push_back(std::move(event));
  }

  // The board: fresh while its packets come; a changed type or version is a new board.
  const bool fresh = seen.open && watch_.LastVideo().has_value() &&
                     now - *watch_.LastVideo() < options_.cameraStaleAfter;
  if (fresh) {
    const CameraIdentity now_seen{video_.status.type.load(), video_.status.version.load()};
    CameraIdentity before;
    {
      std::lock_guard state(stateLock_);
      before = identity_;
      identity_ = now_seen;
    }
    if (before.type != kTypeNone && before != now_seen) {
      journal_.Note("camera changed: " + CameraIdentityText(before) + " → " +
                    CameraIdentityText(now_seen));
      SessionEvent event;
      event.kind = SessionEventKind::kCameraChanged;
      event.adapter = name;
      event.before = before;
      event.after = now_seen;
      events.push_back(std::move(event));
    }
  }
  cameraKnown_.store(fresh);

  // The upgrade's progress and end.
  if (std::shared_ptr<UpgradeJob> job = upgrade_.CurrentUpgrade()) {
    if (job != watchedUpgrade_) {
      watchedUpgrade_ = job;
      lastUpgradeProgress_ = -2;
    }
    const int progress = job->Progress();
    if (job->Running() && progress != lastUpgradeProgress_) {
      lastUpgradeProgress_ = progress;
      SessionEvent event;
      event.kind = SessionEventKind::kUpgradeProgress;
      event.progress = progress;
      events.push_back(std::move(event));
    } else if (!job->Running() && lastUpgradeProgress_ != -3) {
      lastUpgradeProgress_ = -3;
      SessionEvent event;
      event.kind = SessionEventKind::kUpgradeEnded;
      event.progress = progress;
      event.upgrade = job;
      event.reason = job->FailureReason();
      events.push_back(std::move(event));
    }
  }

  // A recording whose file could not be written ends at once; the target stays as it was.
  std::string writeFailure;
  {
    std::lock_guard recording(recordingLock_);
    if (recording_.Active()) writeFailure = recording_.WriteFailure();
  }
  if (!writeFailure.empty()) EndRecordingOnFailure(writeFailure, false);

  if (audio_ && !audioDumpReported_) {
    if (std::string failure = audio_->DumpFailure(); !failure.empty()) {
      audioDumpReported_ = true;
      SessionEvent event;
      event.kind = SessionEventKind::kAudioDumpFailed;
      event.reason = std::move(failure);
      events.push_back(std::move(event));
    }
  }

  if (seen.open && !mtuReported_ && seen.facts.mtu && *seen.facts.mtu < kMtuFor1080p) {
    mtuReported_ = true;
    SessionEvent event;
    event.kind = SessionEventKind::kMtuTooLow;
    event.adapter = name;
    event.mtu = *seen.facts.mtu;
    event.reason = MtuFixCommand(name);
    events.push_back(std::move(event));
  }

  for (SessionEvent& event : events) Post(std::move(event));
}

// ---------------------------------------------------------------------------------------------
// The camera and its driver

CameraState BenchSession::Camera() const {
  CameraState state;
  state.lastType = video_.status.type.load();
  state.lastVersion = video_.status.version.load();
  state.flags = video_.status.flags.load();
  state.known = cameraKnown_.load();
  if (state.known) state.identity = CameraIdentity{state.lastType, state.lastVersion};
  return state;
}

void BenchSession::PinCameraType(std::optional<int> typeCode) {
  std::lock_guard lock(driverLock_);
  pinnedType_ = typeCode;
}

std::unique_ptr<SensorDriver> BenchSession::MakeDriver(int typeCode) {
  return CreateCameraDriver(typeCode, &handle_, Context());
}

DriverContext BenchSession::Context(const std::function<bool()>& stop) {
  DriverContext context;
  context.pacer = options_.pacer;
  context.prompts = options_.prompts;
  context.journal = &journal_;
  context.stopRequested = stop;
  return context;
}

SensorDriver* BenchSession::DriverLocked(std::string* why) {
  int type = kTypeNone;
  if (pinnedType_) {
    type = *pinnedType_;
  } else if (cameraKnown_.load()) {
    type = video_.status.type.load();
  } else if (driver_) {
    return driver_.get();  // a board that went silent keeps its driver until it says otherwise
  }
  if (type == kTypeNone) {
    if (why != nullptr)
      *why = "no camera identified yet (open the adapter and start the video first)";
    return nullptr;
  }
  if (!driver_ || driverType_ != type) {
    // A board that came back as another type is a new board: its model's driver serves it.
    driver_ = MakeDriver(type);
    driverType_ = type;
  }
  return driver_.get();
}

bool BenchSession::IdentifyCamera() {
  if (!IsOpen()) return false;
  std::lock_guard lock(driverLock_);
  return DriverLocked(nullptr) != nullptr;
}

bool BenchSession::HasDriver() const {
  std::lock_guard lock(driverLock_);
  return driver_ != nullptr;
}

namespace {

std::string ModelText(int typeCode) {
  return std::string(CameraTypeText(typeCode)) + " (type " + std::to_string(typeCode) + ")";
}

// The outcome of driver calls made between two readings of a driver's counts.
Result<DriverReport> DriverOutcome(const SensorDriver& driver, int writesBefore, int failuresBefore,
                                   int typeCode, const std::string& adapter) {
  const int failures = driver.SendFailures() - failuresBefore;
  const int writes = driver.WritesSent() - writesBefore;
  if (failures > 0) {
    return Fail(FailureKind::kSend, driver.LastSendFailure() + " (" + std::to_string(failures) +
                                        " of " + std::to_string(failures + writes) +
                                        " register writes not sent on " + adapter + ")");
  }
  DriverReport report;
  report.registerWrites = writes;
  report.busAddress = driver.DeviceAddress();
  report.camera = ModelText(typeCode);
  return report;
}

}  // namespace

Result<DriverReport> BenchSession::ApplySetting(ImageSetting setting, long long value,
                                                std::string_view origin) {
  const ImageSettingRow& row = ImageSettingInfo(setting);
  if (value < row.minimum || value > row.maximum) {
    return Fail(FailureKind::kInvalid, std::string(row.name) + " " + std::to_string(value) +
                                           " is outside " + std::to_string(row.minimum) + ".." +
                                           std::to_string(row.maximum));
  }
  Result<DriverReport> report =
      DriveDriver(origin, [&](SensorDriver& driver) { ApplyImageSetting(driver, setting, value); });
  if (report.Ok() && report->registerWrites == 0) {
    return Fail(FailureKind::kUnsupported, "the driver for " + ModelText(driverType_) + " has no " +
                                               std::string(row.name) +
                                               " setting; nothing was sent");
  }
  return report;
}

Result<DriverReport> BenchSession::ApplyProfile(const TuningProfile& profile,
                                                std::string_view name) {
  return DriveDriver("Profile " + std::string(name),
                     [&](SensorDriver& driver) { tessaro::ApplyProfile(driver, profile); });
}

Result<DriverReport> BenchSession::DriveDriver(std::string_view origin,
                                               const std::function<void(SensorDriver&)>& writes) {
  if (ReadOnly())
    return Fail(FailureKind::kState,
                AdapterName() + " is a capture file replayed read-only; nothing can be sent on it");
  const std::string adapter = AdapterName();
  std::lock_guard lock(driverLock_);
  std::string why;
  SensorDriver* driver = DriverLocked(&why);
  if (driver == nullptr) return Fail(FailureKind::kState, "nothing sent: " + why);
  const int sent = driver->WritesSent();
  const int failures = driver->SendFailures();
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    writes(*driver);
  }
  return DriverOutcome(*driver, sent, failures, driverType_, adapter);
}

namespace {

// The base driver on a bus address of the operator's choosing (other sensors than the 0x60 one).
class BusDriver final : public SensorDriver {
 public:
  BusDriver(CaptureHandle* handle, int bus, DriverContext driverContext)
      : SensorDriver(handle, std::move(driverContext)) {
    deviceAddress = bus;
  }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Result<DriverReport> BenchSession::WriteRegister(int bus, int address, int value,
                                                 std::string_view origin) {
  if (!IsOpen()) return Fail(FailureKind::kState, "no adapter is open");
  if (ReadOnly())
    return Fail(FailureKind::kState,
                AdapterName() + " is a capture file replayed read-only; nothing can be sent on it");
  if (bus < 0 || bus > 0xFF || address < 0 || address > 0xFFFF || value < 0 || value > 0xFF) {
    return Fail(FailureKind::kInvalid,
                "a register write takes a bus 0..0xFF, a register 0..0xFFFF and a value 0..0xFF");
  }
  BusDriver driver(&handle_, bus, Context());
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    driver.WriteRegister(address, value);
  }
  Result<DriverReport> report = DriverOutcome(driver, 0, 0, kTypeAptina, AdapterName());
  if (report.Ok()) report->camera.clear();
  return report;
}

Result<TableReport> BenchSession::LoadTable(const std::string& path, TableModel model,
                                            std::string_view origin,
                                            const std::function<bool()>& stop) {
  if (!IsOpen()) return Fail(FailureKind::kState, "no adapter is open");
  if (ReadOnly())
    return Fail(FailureKind::kState,
                AdapterName() + " is a capture file replayed read-only; nothing can be sent on it");
  // Only a regular file: a FIFO would block the open, a device (/dev/zero) never ends.
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(path, &why));
  if (!file) return Fail(FailureKind::kFile, "cannot read table file " + path + ": " + why);
  std::unique_ptr<SensorDriver> driver =
      CreateCameraDriver(TableModelTypeCode(model), &handle_, Context(stop));
  int loaded = 0;
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    errno = 0;
    loaded = driver->LoadRegisterTable(file.get());
  }
  TableReport report;
  report.registerWrites = driver->WritesSent();
  report.busAddress = driver->DeviceAddress();
  report.stopped = driver->LastTableStopped();
  if (std::ferror(file.get())) {
    return Fail(FailureKind::kFile, "reading table file " + path + " failed after " +
                                        std::to_string(report.registerWrites) +
                                        " writes: " + ErrorText(errno));
  }
  if (driver->SendFailures() > 0) {
    return Fail(FailureKind::kSend,
                driver->LastSendFailure() + " (" + std::to_string(driver->SendFailures()) + " of " +
                    std::to_string(driver->SendFailures() + report.registerWrites) +
                    " register writes not sent)");
  }
  if (const long line = driver->LastTableLongLine(); line > 0) {
    return Fail(FailureKind::kInvalid, path + ": line " + std::to_string(line) +
                                           " is longer than " + std::to_string(kTableLineLimit) +
                                           " characters, so this is no register table; " +
                                           std::to_string(report.registerWrites) +
                                           " register writes were sent before it");
  }
  if (loaded == 0) {
    return Fail(
        FailureKind::kInvalid,
        path +
            ": the first line is not a register entry like {0x3060,0x01}, so nothing was written");
  }
  return report;
}

Result<void> BenchSession::InitCamera(bool english) {
  std::lock_guard lock(driverLock_);
  std::string why;
  SensorDriver* driver = DriverLocked(&why);
  if (driver == nullptr) return Fail(FailureKind::kState, why);
  RegisterJournal::OriginScope origin(
      &journal_, "Init Cam (" + std::string(CameraTypeText(driverType_)) + ")");
  if (driver->Init() == 0) {
    std::string detail = driver->TableFileFailure(english);
    if (detail.empty() && driver->SendFailures() > 0) detail = driver->LastSendFailure();
    return Fail(FailureKind::kFile, detail);
  }
  return {};
}

void BenchSession::StatusTick(StatusDisplay& display, bool fullScreen, bool english) {
  const CameraState camera = Camera();
  const int frameCount = video_.frameCount.load();
  if (!fullScreen) {
    display.ShowFrameRate(FrameRateText(frameCount, video_.lastFrameCount.load()));
    display.ShowVersion(VersionText(camera.known ? camera.lastVersion : kTypeNone));
  }
  std::string_view typeText = CameraTypeText(kTypeNone);
  if (camera.known || HasDriver()) {
    if (IdentifyCamera() && camera.known) typeText = CameraTypeText(camera.lastType);
  }
  if (initRequested_ && HasDriver()) {
    initRequested_ = false;
    display.BeginInit();
    Result<void> init = InitCamera(english);
    if (!init.Ok()) display.InitFailed(init.Reason());
    display.EndInit();
  }
  if (!fullScreen) display.ShowCameraType(typeText);
  video_.lastFrameCount.store(video_.frameCount.load());
}

// ---------------------------------------------------------------------------------------------
// PTZ

std::string PelcoBytesText(int commandNumber, bool released, int speed, int address) {
  const PelcoMessage m =
      MakePtzMessage(commandNumber, released, speed, static_cast<std::uint8_t>(address));
  const int bytes[] = {kPelcoSync, m.address, m.command1,      m.command2,
                       m.data1,    m.data2,   PelcoChecksum(m)};
  std::string text;
  char hex[4];
  for (int byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", byte & 0xFF);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

Result<PtzReport> BenchSession::Ptz(int commandNumber, int speed, int address,
                                    std::chrono::milliseconds hold,
                                    const std::function<bool()>& stop) {
  if (!IsOpen()) return Fail(FailureKind::kState, "no adapter is open");
  if (ReadOnly())
    return Fail(FailureKind::kState,
                AdapterName() + " is a capture file replayed read-only; nothing can be sent on it");
  if (FindPtzRowByCommand(commandNumber) == nullptr) {
    return Fail(FailureKind::kInvalid,
                "no PTZ move has the command number " + std::to_string(commandNumber));
  }
  if (address < 0 || address > 0xFF) return Fail(FailureKind::kInvalid, "a PTZ address is 0..255");
  Pacer& pacer = options_.pacer != nullptr ? *options_.pacer : SystemPacer();
  const auto byte = static_cast<std::uint8_t>(address);
  PtzReport report;
  report.pressBytes = PelcoBytesText(commandNumber, false, speed, address);
  report.stopBytes = PelcoBytesText(commandNumber, true, speed, address);
  Result<void> pressed = SendPtzCommand(&handle_, commandNumber, false, speed, byte, pacer);
  // A press that did not go out owes no stop, but a stop is cheap insurance for a head that
  // may have taken the first of the two frames.
  const auto start = Clock::now();
  if (pressed.Ok()) {
    const auto end = start + hold;
    while (!(stop && stop())) {
      const auto now = Clock::now();
      if (now >= end) break;
      std::this_thread::sleep_for(
          std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
  }
  report.held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  report.interrupted = pressed.Ok() && report.held < hold;
  Result<void> released = SendPtzCommand(&handle_, commandNumber, true, speed, byte, pacer);
  if (!pressed.Ok()) return Fail(FailureKind::kSend, "the press was not sent: " + pressed.Reason());
  if (!released.Ok())
    return Fail(FailureKind::kSend, "the stop was not sent: " + released.Reason());
  return report;
}

}  // namespace tessaro

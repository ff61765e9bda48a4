// The session's camera: its identity, its driver and what is sent to it.
#include "session/camera_control.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/file_io.h"
#include "base/hex_text.h"
#include "link/camera_status.h"
#include "ptz/pelco_table.h"

namespace tessaro {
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

CameraControl::CameraControl(const SessionOptions& options, const LinkSupervisor& link,
                             VideoPath& video, SessionHandle& handle, RegisterJournal& journal)
    : options_(options), link_(link), video_(video), handle_(handle), journal_(journal) {}

void CameraControl::ForgetBoard() {
  journal_.ResetShadow();
  DropDriver();
  known_.store(false);
  MutexLock identity(identityLock_);
  identity_ = {};
  candidate_.reset();
}

void CameraControl::DropDriver() {
  MutexLock lock(driverLock_);
  driver_.reset();
  driverType_ = kTypeNone;
}

CameraState CameraControl::Camera() const {
  CameraState state;
  state.lastType = video_.status.type.load();
  state.lastVersion = video_.status.version.load();
  state.flags = video_.status.flags.load();
  state.known = known_.load();
  if (state.known) state.identity = CameraIdentity{state.lastType, state.lastVersion};
  return state;
}

void CameraControl::PinType(std::optional<int> typeCode) {
  MutexLock lock(driverLock_);
  pinnedType_ = typeCode;
}

DriverContext CameraControl::Context(const std::function<bool()>& stop) {
  DriverContext context;
  context.pacer = options_.pacer;
  context.prompts = options_.prompts;
  context.journal = &journal_;
  context.stopRequested = stop;
  return context;
}

SensorDriver* CameraControl::DriverLocked(std::string* why) {
  int type = kTypeNone;
  if (pinnedType_) {
    type = *pinnedType_;
  } else if (known_.load()) {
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
    driver_ = CreateCameraDriver(type, &handle_, Context());
    driverType_ = type;
  }
  return driver_.get();
}

bool CameraControl::Identify() {
  if (!link_.Require(LinkNeed::kOpen).Ok()) return false;
  MutexLock lock(driverLock_);
  return DriverLocked(nullptr) != nullptr;
}

bool CameraControl::HasDriver() const {
  MutexLock lock(driverLock_);
  return driver_ != nullptr;
}

Result<DriverReport> CameraControl::ApplySetting(ImageSetting setting, long long value,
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
    return Fail(FailureKind::kUnsupported, "the driver for " + report->camera + " has no " +
                                               std::string(row.name) +
                                               " setting; nothing was sent");
  }
  return report;
}

Result<DriverReport> CameraControl::ApplyProfile(const TuningProfile& profile,
                                                 std::string_view name) {
  return DriveDriver("Profile " + std::string(name),
                     [&](SensorDriver& driver) { tessaro::ApplyProfile(driver, profile); });
}

Result<DriverReport> CameraControl::DriveDriver(std::string_view origin,
                                                const std::function<void(SensorDriver&)>& writes) {
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) return sends.Error();
  const std::string adapter = link_.AdapterName();
  MutexLock lock(driverLock_);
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

Result<DriverReport> CameraControl::WriteRegister(int bus, int address, int value,
                                                  std::string_view origin) {
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) return sends.Error();
  if (bus < 0 || bus > 0xFF || address < 0 || address > 0xFFFF || value < 0 || value > 0xFF) {
    return Fail(FailureKind::kInvalid,
                "a register write takes a bus 0..0xFF, a register 0..0xFFFF and a value 0..0xFF");
  }
  BusDriver driver(&handle_, bus, Context());
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    driver.WriteRegister(address, value);
  }
  Result<DriverReport> report = DriverOutcome(driver, 0, 0, kTypeAptina, link_.AdapterName());
  if (report.Ok()) report->camera.clear();
  return report;
}

TableOutcome CameraControl::RunTable(const std::string& path, TableModel model,
                                     std::string_view origin, const std::function<bool()>& stop) {
  return RunTypedTable(path, TableModelTypeCode(model), origin, stop);
}

TableOutcome CameraControl::RunTypedTable(const std::string& path, int typeCode,
                                          std::string_view origin,
                                          const std::function<bool()>& stop) {
  using End = TableOutcome::End;
  TableOutcome outcome;
  outcome.path = path;
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) {
    outcome.end = End::kNoLink;
    outcome.reason = sends.Reason();
    return outcome;
  }
  // Only a regular file: a FIFO would block the open, a device (/dev/zero) never ends.
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(path, &why));
  if (!file) {
    outcome.end = End::kUnreadable;
    outcome.reason = why;
    return outcome;
  }
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(typeCode, &handle_, Context(stop));
  int loaded = 0;
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    errno = 0;
    loaded = driver->LoadRegisterTable(file.get());
  }
  outcome.writes = driver->WritesSent();
  outcome.busAddress = driver->DeviceAddress();
  outcome.line = driver->LastTableEndLine();
  if (std::ferror(file.get())) {
    outcome.end = End::kReadError;
    outcome.reason = ErrorText(errno);
  } else if (driver->SendFailures() > 0) {
    outcome.end = End::kRefused;
    outcome.reason = driver->LastSendFailure();
  } else if (const long longLine = driver->LastTableLongLine(); longLine > 0) {
    outcome.end = End::kLongLine;
    outcome.line = longLine;
  } else if (loaded == 0) {
    outcome.end = End::kNoEntry;
  } else if (driver->LastTableStopped()) {
    outcome.end = End::kStopped;
  }
  return outcome;
}

Result<TableReport> CameraControl::LoadTable(const std::string& path, TableModel model,
                                             std::string_view origin,
                                             const std::function<bool()>& stop) {
  using End = TableOutcome::End;
  // Asked here too, so that the refusal keeps the link's kind of failure.
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) return sends.Error();
  const TableOutcome o = RunTable(path, model, origin, stop);
  const std::string writes = std::to_string(o.writes);
  switch (o.end) {
    case End::kWhole:
    case End::kStopped:
      return TableReport{o.writes, o.busAddress, o.end == End::kStopped};
    case End::kNoLink:
      return Fail(FailureKind::kState, o.reason);
    case End::kUnreadable:
      return Fail(FailureKind::kFile, "cannot read table file " + path + ": " + o.reason);
    case End::kReadError:
      return Fail(FailureKind::kFile, "reading table file " + path + " failed after " + writes +
                                          " writes: " + o.reason);
    case End::kRefused:
      return Fail(FailureKind::kSend, o.reason + ": the table stopped there, after " + writes +
                                          " register writes sent to bus " +
                                          HexText(static_cast<unsigned>(o.busAddress), 2) + " (" +
                                          std::to_string(2 * o.writes) + " frames); the rest of " +
                                          path + " was not sent");
    case End::kLongLine:
      return Fail(FailureKind::kInvalid, path + ": line " + std::to_string(o.line) +
                                             " is longer than " + std::to_string(kTableLineLimit) +
                                             " characters, so this is no register table; " +
                                             writes + " register writes were sent before it");
    case End::kNoEntry:
    case End::kNoTable:  // a file was read: it holds no entry
      break;
  }
  return Fail(
      FailureKind::kInvalid,
      path + ": the first line is not a register entry like {0x3060,0x01}, so nothing was written");
}

TableOutcome CameraControl::InitTable(const std::function<bool()>& stop) {
  using End = TableOutcome::End;
  TableOutcome outcome;
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) {
    outcome.end = End::kNoLink;
    outcome.reason = sends.Reason();
    return outcome;
  }
  int type = kTypeNone;
  std::string chosen;
  {
    MutexLock lock(driverLock_);
    std::string why;
    if (DriverLocked(&why) == nullptr) {
      outcome.end = End::kNoLink;
      outcome.reason = why;
      return outcome;
    }
    type = driverType_;
    if (const auto found = initTables_.find(type); found != initTables_.end())
      chosen = found->second;
  }
  const std::string origin = "Init Cam (" + std::string(CameraTypeText(type)) + ")";
  // A file the operator chose for this type: its entries with the type's driver, as its own
  // table would go.
  if (!chosen.empty()) return RunTypedTable(chosen, type, origin, stop);
  // A driver of the camera's type for this Init alone: the camera's own stays free for the
  // settings while a long table goes out. It prompts nobody, as it may run off the window's
  // thread; the outcome says what it would have.
  DriverContext context = Context(stop);
  context.prompts = nullptr;
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(type, &handle_, context);
  int initialised = 0;
  {
    RegisterJournal::OriginScope scope(&journal_, origin);
    initialised = driver->Init();
  }
  outcome.writes = driver->WritesSent();
  outcome.busAddress = driver->DeviceAddress();
  outcome.line = driver->LastTableEndLine();
  if (initialised == 0) {
    outcome.path = driver->TableFilePath();
    outcome.reason = driver->TableFileError();
    outcome.end = outcome.reason.empty() ? End::kNoTable : End::kUnreadable;
  } else if (driver->SendFailures() > 0) {
    outcome.end = End::kRefused;
    outcome.reason = driver->LastSendFailure();
  } else if (const long longLine = driver->LastTableLongLine(); longLine > 0) {
    outcome.end = End::kLongLine;
    outcome.line = longLine;
  } else if (driver->LastTableResult() == 0) {
    outcome.end = End::kNoEntry;
  } else if (driver->LastTableStopped()) {
    outcome.end = End::kStopped;
  }
  return outcome;
}

void CameraControl::SetInitTableFile(int typeCode, std::string path) {
  MutexLock lock(driverLock_);
  if (path.empty()) {
    initTables_.erase(typeCode);
  } else {
    initTables_[typeCode] = std::move(path);
  }
}

std::string CameraControl::InitTableFile(int typeCode) const {
  MutexLock lock(driverLock_);
  const auto found = initTables_.find(typeCode);
  return found != initTables_.end() ? found->second : std::string();
}

Result<void> CameraControl::InitCamera(bool english) {
  const TableOutcome outcome = InitTable({});
  switch (outcome.end) {
    case TableOutcome::End::kNoLink:
      return Fail(FailureKind::kState, outcome.reason);
    case TableOutcome::End::kUnreadable:
    case TableOutcome::End::kNoTable:
      return Fail(FailureKind::kFile, TableOutcomeText(outcome, english));
    case TableOutcome::End::kRefused:
      return Fail(FailureKind::kSend, TableOutcomeText(outcome, english));
    default:  // a table that is refused is not an Init failure: the driver did initialise
      return {};
  }
}

void CameraControl::StatusTick(StatusDisplay& display, bool fullScreen, bool english) {
  const CameraState camera = Camera();
  const int frameCount = video_.frameCount.load();
  if (!fullScreen) {
    display.ShowFrameRate(FrameRateText(frameCount, video_.lastFrameCount.load()));
    display.ShowVersion(VersionText(camera.known ? camera.lastVersion : kTypeNone));
  }
  std::string_view typeText = CameraTypeText(kTypeNone);
  if (camera.known || HasDriver()) {
    if (Identify() && camera.known) typeText = CameraTypeText(camera.lastType);
  }
  if (initRequested_ && HasDriver()) {
    initRequested_ = false;
    display.BeginInit();
    display.RunInit([this](const std::function<bool()>& stop) { return InitTable(stop); }, english);
  }
  if (!fullScreen) display.ShowCameraType(typeText);
  video_.lastFrameCount.store(video_.frameCount.load());
}

void CameraControl::Observe(Clock::time_point now, const LinkLook& look,
                            std::vector<SessionEvent>& events) {
  const bool fresh =
      look.open && look.lastVideo.has_value() && now - *look.lastVideo < options_.cameraStaleAfter;
  if (fresh) {
    const CameraIdentity seen{video_.status.type.load(), video_.status.version.load()};
    CameraIdentity before;
    bool changed = false;
    {
      MutexLock identity(identityLock_);
      before = identity_;
      if (identity_.type == kTypeNone || seen == identity_) {
        identity_ = seen;
        candidate_.reset();
      } else if (!candidate_ || candidate_->identity != seen) {
        candidate_ = Candidate{seen, now};  // a change is a change once it lasts
      } else if (now - candidate_->since >= kCameraChangeLasts) {
        identity_ = seen;
        candidate_.reset();
        changed = true;
      }
    }
    if (changed) {
      journal_.Note(CameraChangeNote(CameraIdentityText(before), CameraIdentityText(seen)));
      events.emplace_back(CameraChanged{look.adapter, before, seen});
    }
  }
  known_.store(fresh);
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

Result<void> CameraControl::SendPtz(int commandNumber, bool released, int speed, int address) {
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) return sends;
  if (address < 0 || address > 0xFF) return Fail(FailureKind::kInvalid, "a PTZ address is 0..255");
  Pacer& pacer = options_.pacer != nullptr ? *options_.pacer : SystemPacer();
  return SendPtzCommand(&handle_, commandNumber, released, speed,
                        static_cast<std::uint8_t>(address), pacer);
}

Result<PtzReport> CameraControl::Ptz(int commandNumber, int speed, int address,
                                     std::chrono::milliseconds hold,
                                     const std::function<bool()>& stop) {
  if (Result<void> sends = link_.Require(LinkNeed::kSend); !sends.Ok()) return sends.Error();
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

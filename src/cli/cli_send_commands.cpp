// The subcommands that send commands to the board: write-reg, load-table, set and ptz.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

#include "base/file_io.h"
#include "base/hex_text.h"
#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "camera/tuning_profile.h"
#include "cli/cli_commands.h"
#include "link/camera_status.h"
#include "ptz/pelco_table.h"

namespace tessaro {
namespace {

// The base driver on a bus address of the operator's choosing (other sensors than the 0x60 one).
class BusDriver final : public SensorDriver {
 public:
  BusDriver(CaptureHandle* captureHandle, int bus, DriverContext context)
      : SensorDriver(captureHandle, std::move(context)) {
    deviceAddress = bus;
  }
};

// The writes of one command: journalled as they are sent, and appended to --journal FILE as
// register table lines at the end (also of an interrupted or failed command: they went out).
class CommandJournal {
 public:
  CommandJournal(const CommandContext& c, std::string origin)
      : c_(c), origin_(&journal_, "tessaro-cli " + origin) {}
  ~CommandJournal() {
    if (fd_ >= 0) ::close(fd_);
  }
  CommandJournal(const CommandJournal&) = delete;
  CommandJournal& operator=(const CommandJournal&) = delete;

  // Opens --journal FILE before anything is sent, so that a journal that cannot be written
  // stops the command while nothing has gone out. kExitOk, or the failure.
  int Open() {
    if (c_.args.journalPath.empty()) return kExitOk;
    std::string why;
    fd_ = OpenAppendFile(c_.args.journalPath, &why);
    if (fd_ < 0) return c_.Fail("cannot append to journal " + c_.args.journalPath + ": " + why + "; nothing was sent");
    return kExitOk;
  }

  // The driver context of the command: its journal and the interrupt flag.
  DriverContext Context() {
    DriverContext context;
    context.journal = &journal_;
    context.stopRequested = [this] { return c_.Interrupted(); };
    return context;
  }

  // Appends the writes to the journal file when there is one; the command's result, or a
  // failure when the journal could not be written.
  int Finish(int result) {
    if (fd_ < 0) return result;
    std::string text;
    for (const JournalEntry& e : journal_.Entries()) text += JournalTableLine(e, journal_.OriginText(e.origin));
    const char* data = text.data();
    std::size_t left = text.size();
    int code = 0;
    while (left > 0 && code == 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        code = n < 0 ? errno : ENOSPC;
        break;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd_) != 0 && code == 0) code = errno;
    fd_ = -1;
    if (code != 0) return c_.Fail("writing journal " + c_.args.journalPath + " failed: " + ErrorText(code));
    return result;
  }

 private:
  const CommandContext& c_;
  RegisterJournal journal_;
  RegisterJournal::OriginScope origin_;
  int fd_ = -1;
};

std::string Hex(int value, int digits) { return HexText(static_cast<unsigned>(value), digits); }

// Every command goes out as two frames; a failed one is reported, since a script relies on it.
int SendFailure(const CommandContext& c) {
  return c.Fail("sending on " + c.handle.Name() + " failed (" +
                std::to_string(c.handle.FailedSends()) + " of " +
                std::to_string(c.handle.FailedSends() + c.handle.Sent()) + " frames)");
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

int ModelTypeCode(TableModel model) {
  switch (model) {
    case TableModel::kNt99141: return kTypeNT99141;
    case TableModel::kOv10633: return kTypeOV;
    case TableModel::kBase: break;
  }
  return kTypeAptina;
}

void ApplySetting(SensorDriver& driver, SettingName setting, int value) {
  switch (setting) {
    case SettingName::kBrightness: driver.SetBrightness(value); break;
    case SettingName::kContrast: driver.SetContrast(value); break;
    case SettingName::kSaturation: driver.SetSaturation(value); break;
    case SettingName::kSharpness: driver.SetSharpness(value); break;
    case SettingName::kExposure: driver.SetExposure(value); break;
    case SettingName::kWdr: driver.SetWdr(value); break;
    case SettingName::kFps: driver.SetFrameRate(value); break;
    case SettingName::kPower: driver.SetPowerFrequency(value); break;
    case SettingName::kColor: driver.SetColorMode(value); break;
  }
}

std::string PelcoBytes(const PelcoMessage& m) {
  std::ostringstream text;
  text << std::uppercase << std::hex << std::setfill('0');
  const int bytes[] = {kPelcoSync, m.address, m.command1, m.command2,
                       m.data1,    m.data2,   PelcoChecksum(m)};
  for (int byte : bytes) {
    if (text.tellp() > 0) text << ' ';
    text << std::setw(2) << byte;
  }
  return text.str();
}

}  // namespace

int RunWriteReg(const CommandContext& c) {
  CommandJournal journal(c, "write-reg");
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  BusDriver driver(&c.handle, c.args.bus, journal.Context());
  driver.WriteRegister(c.args.registerAddress, c.args.registerValue);
  if (c.handle.FailedSends() != 0) return journal.Finish(SendFailure(c));
  c.out << "wrote " << Hex(c.args.registerValue, 2) << " to register "
        << Hex(c.args.registerAddress, 4) << " on bus " << Hex(c.args.bus, 2) << " ("
        << c.handle.Sent() << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunLoadTable(const CommandContext& c) {
  // Only a regular file: a FIFO would block the open, a device (/dev/zero) never ends.
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(c.args.path, &why));
  if (!file) return c.Fail("cannot read table file " + c.args.path + ": " + why);
  CommandJournal journal(c, "load-table " + c.args.path);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  std::unique_ptr<SensorDriver> driver =
      CreateCameraDriver(ModelTypeCode(c.args.model), &c.handle, journal.Context());
  // The driver's own table walk: from the first line up to the first line that is not a whole
  // entry, with the interrupt flag looked at before every write.
  errno = 0;
  const int loaded = driver->LoadRegisterTable(file.get());
  const int writes = driver->LastTableWrites();
  if (std::ferror(file.get())) {
    return journal.Finish(c.Fail("reading table file " + c.args.path + " failed: " + ErrorText(errno)));
  }
  if (c.handle.FailedSends() != 0) return journal.Finish(SendFailure(c));
  const std::string sent = std::to_string(writes) + " register writes sent to bus " +
                           Hex(driver->DeviceAddress(), 2) + " (" +
                           std::to_string(c.handle.Sent()) + " frames)";
  if (driver->LastTableStopped()) {
    return journal.Finish(c.Fail("interrupted: " + sent + "; the rest of " + c.args.path + " was not sent"));
  }
  if (loaded == 0) {
    return c.Fail(c.args.path + ": the first line is not a register entry like {0x3060,0x01}, "
                  "so nothing was written");
  }
  c.out << sent << '\n';
  return journal.Finish(kExitOk);
}

int RunSet(const CommandContext& c) {
  CommandJournal journal(c, "set " + std::string(SettingText(c.args.setting)));
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(c.args.typeCode, &c.handle, journal.Context());
  if (!driver) return c.Fail("no driver for camera type " + std::to_string(c.args.typeCode));
  ApplySetting(*driver, c.args.setting, c.args.settingValue);
  if (c.handle.FailedSends() != 0) return journal.Finish(SendFailure(c));
  const std::string model = std::string(CameraTypeText(c.args.typeCode)) + " (type " +
                            std::to_string(c.args.typeCode) + ")";
  if (c.handle.Sent() == 0) {
    return c.Fail("the driver for " + model + " has no " + std::string(SettingText(c.args.setting)) +
                  " setting; nothing was sent");
  }
  c.out << SettingText(c.args.setting) << ' ' << c.args.settingValue << " on " << model << ": "
        << c.handle.Sent() / 2 << " register writes (" << c.handle.Sent() << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunProfileApply(const CommandContext& c) {
  // The whole profile is checked before anything is sent.
  std::string why;
  const std::optional<TuningProfile> profile = LoadProfile(c.args.path, why);
  if (!profile) return c.Fail("profile refused, nothing sent: " + why);
  CommandJournal journal(c, "profile apply " + c.args.path);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(c.args.typeCode, &c.handle, journal.Context());
  if (!driver) return c.Fail("no driver for camera type " + std::to_string(c.args.typeCode));
  ApplyProfile(*driver, *profile);
  if (c.handle.FailedSends() != 0) return journal.Finish(SendFailure(c));
  c.out << "profile " << c.args.path << " on " << CameraTypeText(c.args.typeCode) << " (type "
        << c.args.typeCode << "): " << c.handle.Sent() / 2 << " register writes (" << c.handle.Sent()
        << " frames)\n";
  return journal.Finish(kExitOk);
}

int RunPtz(const CommandContext& c) {
  int commandNumber = 0;
  for (const PtzMove& move : PtzMoves()) {
    if (move.name == c.args.move) commandNumber = move.commandNumber;
  }
  const auto address = static_cast<std::uint8_t>(c.args.ptzAddress);
  SendPtzCommand(&c.handle, commandNumber, false, c.args.ptzSpeed, address, SystemPacer());
  // The release always follows the press, also when interrupted: the head must not keep moving.
  const auto pressed = std::chrono::steady_clock::now();
  SleepUnless(c.args.holdMs, [&] { return c.Interrupted(); });
  const bool cutShort = c.Interrupted();
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - pressed)
                        .count();
  SendPtzCommand(&c.handle, commandNumber, true, c.args.ptzSpeed, address, SystemPacer());
  if (c.handle.FailedSends() != 0) return SendFailure(c);
  const std::string stop = PelcoBytes(MakePtzMessage(commandNumber, true, c.args.ptzSpeed, address));
  if (cutShort) {
    return c.Fail(c.args.move + " interrupted after " + std::to_string(held) + " of " +
                  std::to_string(c.args.holdMs) + " ms; the stop was sent: " + stop);
  }
  c.out << c.args.move << ": "
        << PelcoBytes(MakePtzMessage(commandNumber, false, c.args.ptzSpeed, address))
        << ", then stop: " << stop << '\n';
  return kExitOk;
}

}  // namespace tessaro

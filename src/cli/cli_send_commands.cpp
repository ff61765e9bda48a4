// The subcommands that send commands to the board: write-reg, load-table, set and ptz.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>

#include "base/file_io.h"
#include "camera/sensor_driver.h"
#include "cli/cli_commands.h"
#include "link/camera_status.h"
#include "ptz/pelco_table.h"

namespace tessaro {
namespace {

// The base driver on a bus address of the operator's choosing (other sensors than the 0x60 one).
class BusDriver final : public SensorDriver {
 public:
  BusDriver(CaptureHandle* captureHandle, int bus) : SensorDriver(captureHandle) {
    deviceAddress = bus;
  }
};

std::string Hex(int value, int digits) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex << std::setw(digits) << std::setfill('0') << value;
  return text.str();
}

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
  BusDriver driver(&c.handle, c.args.bus);
  driver.WriteRegister(c.args.registerAddress, c.args.registerValue);
  if (c.handle.FailedSends() != 0) return SendFailure(c);
  c.out << "wrote " << Hex(c.args.registerValue, 2) << " to register "
        << Hex(c.args.registerAddress, 4) << " on bus " << Hex(c.args.bus, 2) << " ("
        << c.handle.Sent() << " frames)\n";
  return kExitOk;
}

int RunLoadTable(const CommandContext& c) {
  // Only a regular file: a FIFO would block the open, a device (/dev/zero) never ends.
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(c.args.path, &why));
  if (!file) return c.Fail("cannot read table file " + c.args.path + ": " + why);
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(ModelTypeCode(c.args.model), &c.handle);
  // The driver's table walk (from the first line, up to the first line that is not a whole
  // entry), with the interrupt flag looked at before every write.
  std::string line;
  int address = 0;
  int value = 0;
  int writes = 0;
  bool interrupted = false;
  errno = 0;
  bool more = ReadTableLine(file.get(), line) && ParseTableLine(line, address, value) == 2;
  const bool firstIsEntry = more;
  while (more) {
    if (c.Interrupted()) {
      interrupted = true;
      break;
    }
    driver->WriteRegister(address, value);
    ++writes;
    more = ReadTableLine(file.get(), line) && ParseTableLine(line, address, value) == 2;
  }
  if (std::ferror(file.get())) {
    return c.Fail("reading table file " + c.args.path + " failed: " + ErrorText(errno));
  }
  if (c.handle.FailedSends() != 0) return SendFailure(c);
  const std::string sent = std::to_string(writes) + " register writes sent to bus " +
                           Hex(driver->DeviceAddress(), 2) + " (" +
                           std::to_string(c.handle.Sent()) + " frames)";
  if (interrupted) {
    return c.Fail("interrupted: " + sent + "; the rest of " + c.args.path + " was not sent");
  }
  if (!firstIsEntry) {
    return c.Fail(c.args.path + ": the first line is not a register entry like {0x3060,0x01}, "
                  "so nothing was written");
  }
  c.out << sent << '\n';
  return kExitOk;
}

int RunSet(const CommandContext& c) {
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(c.args.typeCode, &c.handle);
  if (!driver) return c.Fail("no driver for camera type " + std::to_string(c.args.typeCode));
  ApplySetting(*driver, c.args.setting, c.args.settingValue);
  if (c.handle.FailedSends() != 0) return SendFailure(c);
  const std::string model = std::string(CameraTypeText(c.args.typeCode)) + " (type " +
                            std::to_string(c.args.typeCode) + ")";
  if (c.handle.Sent() == 0) {
    return c.Fail("the driver for " + model + " has no " + std::string(SettingText(c.args.setting)) +
                  " setting; nothing was sent");
  }
  c.out << SettingText(c.args.setting) << ' ' << c.args.settingValue << " on " << model << ": "
        << c.handle.Sent() / 2 << " register writes (" << c.handle.Sent() << " frames)\n";
  return kExitOk;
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

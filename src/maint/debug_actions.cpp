// The Debug dialog's maintenance actions, each with a short-lived driver of its own.
#include "maint/debug_actions.h"

#include <cstdio>
#include <memory>

#include "base/file_io.h"
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/register_journal.h"

namespace tessaro {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool InitSensor(SensorModel model, CaptureHandle* captureHandle, Prompts& prompts, Pacer* pacer,
                RegisterJournal* journal, bool english) {
  if (captureHandle == nullptr) {
    prompts.Message(kInitNeedsDeviceText);
    return false;
  }
  // A driver of its own for this one call; the main window's driver is not touched.
  const DriverContext context{pacer, &prompts, journal};
  RegisterJournal::OriginScope origin(
      journal, model == SensorModel::Nt99141 ? "Debug: NT99141 Init" : "Debug: OV10633 Init");
  std::unique_ptr<SensorDriver> driver;
  if (model == SensorModel::Nt99141) {
    driver = std::make_unique<Nt99141Driver>(captureHandle, context);
  } else {
    driver = std::make_unique<Ov10633Driver>(captureHandle, context);
  }
  if (driver->Init() != 0) return true;
  prompts.Message(model == SensorModel::Nt99141 ? kInitNt99141FailedText : kInitOv10633FailedText,
                  driver->TableFileFailure(english));
  return false;
}

bool TestTable(CaptureHandle* captureHandle, Prompts& prompts, Pacer* pacer,
               const std::string& path, RegisterJournal* journal) {
  // The file is only read, so a read-only test file must do; anything but a regular file fails
  // as a missing one does rather than blocking (FIFO) or reading as empty (directory).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(path), &std::fclose);
  if (!file) {
    prompts.Message(kOpenFileFailedText);
    return false;
  }
  SensorDriver driver(captureHandle, DriverContext{pacer, &prompts, journal});
  RegisterJournal::OriginScope origin(journal, "Debug: test(" + path + ")");
  if (driver.LoadRegisterTable(file.get()) == 0) {
    prompts.Message(kReadFileFailedText);
    return false;
  }
  return true;
}

std::optional<std::int32_t> ParseRegisterNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Numbers wrap at 32 bits; only the low 16 or 8 bits are ever sent.
  std::uint32_t value = 0;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    const std::size_t first = i;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
      value = value * 16 + static_cast<std::uint32_t>(HexDigit(text[i]));
    }
    if (i == first) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  const std::size_t first = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (i == first) return std::nullopt;
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

SetRegisterOutcome SetRegister(CaptureHandle* captureHandle, std::string_view addressText,
                               std::string_view valueText, Pacer* pacer, RegisterJournal* journal) {
  using Kind = SetRegisterOutcome::Kind;
  const auto address = ParseRegisterNumber(addressText);
  if (!address) return {Kind::BadAddress, {}};
  const auto value = ParseRegisterNumber(valueText);
  if (!value) return {Kind::BadValue, {}};
  if (captureHandle == nullptr) return {Kind::NoAdapter, {}};
  SensorDriver driver(captureHandle, DriverContext{pacer, nullptr, journal});
  RegisterJournal::OriginScope origin(journal, "Debug: Set");
  driver.WriteRegister(*address, *value);
  return {
      Kind::Sent,
      {static_cast<std::uint8_t>(driver.DeviceAddress() & 0xFF),
       static_cast<std::uint16_t>(*address & 0xFFFF), static_cast<std::uint8_t>(*value & 0xFF)}};
}

}  // namespace tessaro

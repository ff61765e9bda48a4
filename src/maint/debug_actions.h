// What the Debug dialog's maintenance buttons do, apart from the window: sensor initialisation,
// the test table, and one register write from typed texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/prompts.h"
#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro {

inline constexpr std::string_view kInitNeedsDeviceText = "Init Faild, Open Net Device first";
inline constexpr std::string_view kInitNt99141FailedText = "Init Faild";
inline constexpr std::string_view kInitOv10633FailedText = "Init Failed";
inline constexpr std::string_view kOpenFileFailedText = "OpenFile Failed";
inline constexpr std::string_view kReadFileFailedText = "ReadFile Failed";
inline constexpr std::string_view kDoneText = "Done";
inline constexpr const char* kTestTableFile = "text.txt";

enum class SensorModel { Nt99141, Ov10633 };

// "NT99141 Init" / "OV10633 Init": refuses without a handle, else builds that model's driver
// for this one call and runs its Init. True when "Done" is to be shown; failures are told
// through `prompts`, a missing table file with its name, folder and reason in the detail (in
// English when `english`).
bool InitSensor(SensorModel model, CaptureHandle* captureHandle, Prompts& prompts,
                Pacer* pacer = nullptr, RegisterJournal* journal = nullptr, bool english = false);

// "test(text.txt)": writes the register/value pairs of the file (read only) with a base
// driver. Runs without a handle too (every write is then dropped). True when "Done" is to be
// shown.
bool TestTable(CaptureHandle* captureHandle, Prompts& prompts, Pacer* pacer = nullptr,
               const std::string& path = kTestTableFile, RegisterJournal* journal = nullptr);

// Reads a typed register address or value: optional leading blanks, then 0x or 0X and hex
// digits, or an optional minus and decimal digits; reading stops at the first character that
// does not fit. nullopt when the text holds no digit to read.
std::optional<std::int32_t> ParseRegisterNumber(std::string_view text);

// What "Set" did: the write as it went out (bus, low 16 bits of the address, low 8 of the
// value), or why nothing was sent.
struct SetRegisterOutcome {
  enum class Kind { Sent, NoAdapter, BadAddress, BadValue } kind = Kind::NoAdapter;
  RegisterWrite write;
  bool Sent() const { return kind == Kind::Sent; }
};

// "Set": writes one register with a base driver. Sends nothing when either text holds no
// number or there is no handle.
SetRegisterOutcome SetRegister(CaptureHandle* captureHandle, std::string_view addressText,
                               std::string_view valueText, Pacer* pacer = nullptr,
                               RegisterJournal* journal = nullptr);

}  // namespace tessaro

// What the Debug dialog's maintenance buttons do, apart from the window: sensor initialisation,
// the test table, and one register write from typed texts, each through the MaintenanceControl
// (the bench session) and told as the dialog tells it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/prompts.h"
#include "link/protocol.h"
#include "maint/maintenance_control.h"

namespace tessaro {

inline constexpr std::string_view kInitNeedsDeviceText = "Init Faild, Open Net Device first";
inline constexpr std::string_view kInitNt99141FailedText = "Init Faild";
inline constexpr std::string_view kInitOv10633FailedText = "Init Failed";
inline constexpr std::string_view kOpenFileFailedText = "OpenFile Failed";
inline constexpr std::string_view kReadFileFailedText = "ReadFile Failed";
inline constexpr std::string_view kDoneText = "Done";
inline constexpr const char* kTestTableFile = "text.txt";

// "NT99141 Init" / "OV10633 Init": refuses while no adapter is open (a null control is none),
// else runs that model's Init through `control`. True when "Done" is to be shown; failures are
// told through `prompts`, a missing table file with its name, folder and reason in the detail.
bool InitSensor(SensorModel model, MaintenanceControl* control, Prompts& prompts,
                bool english = false);

// "test(text.txt)": writes the register/value pairs of the file (read only) with the base
// driver. True when "Done" is to be shown.
bool TestTable(MaintenanceControl* control, Prompts& prompts,
               const std::string& path = kTestTableFile);

// Reads a typed register address or value: optional leading blanks, then 0x or 0X and hex
// digits, or an optional minus and decimal digits; reading stops at the first character that
// does not fit. nullopt when the text holds no digit to read.
std::optional<std::int32_t> ParseRegisterNumber(std::string_view text);

// What "Set" did: the write as it went out (bus, low 16 bits of the address, low 8 of the
// value), or why nothing was sent.
struct SetRegisterOutcome {
  enum class Kind { Sent, NoAdapter, BadAddress, BadValue, Refused } kind = Kind::NoAdapter;
  RegisterWrite write;
  std::string reason;  // Refused: the link's words
  bool Sent() const { return kind == Kind::Sent; }
};

// "Set": writes one register with the base driver. Sends nothing when either text holds no
// number or no adapter is open.
SetRegisterOutcome SetRegister(MaintenanceControl* control, std::string_view addressText,
                               std::string_view valueText);

}  // namespace tessaro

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
#include "maint/table_run.h"

namespace tessaro {

inline constexpr std::string_view kInitNeedsDeviceText = "Init Faild, Open Net Device first";
inline constexpr std::string_view kInitNt99141FailedText = "Init Faild";
inline constexpr std::string_view kInitOv10633FailedText = "Init Failed";
inline constexpr std::string_view kOpenFileFailedText = "OpenFile Failed";
inline constexpr std::string_view kReadFileFailedText = "ReadFile Failed";
inline constexpr std::string_view kDoneText = "Done";
inline constexpr const char* kTestTableFile = "text.txt";

// The Debug buttons that write a register table; their messages differ.
enum class TableButton { kNt99141Init, kOv10633Init, kTest };

// The table an Init button reads unless the user chooses another: the model's file in the working
// directory, as an absolute path so that the user sees where it is looked for.
std::string DefaultInitTable(SensorModel model);

// Before a load: false, told through `prompts` as the dialog tells it, while no adapter is open
// (a null control is none).
bool TableCanStart(TableButton button, MaintenanceControl* control, Prompts& prompts,
                   bool english = false);

// The load that `button` runs with the file at `path` (on a TableRun's thread, or inline).
TableRun::Load TableLoad(TableButton button, MaintenanceControl& control, std::string path);

// After a load: the message box its outcome calls for (none when it ran to its end or to the
// stop), its detail in the interface language and naming the file.
void TellTableOutcome(TableButton button, const TableOutcome& outcome, Prompts& prompts,
                      bool english = false);

// A whole button press on the caller's thread: start, load, tell. The outcome; nullopt when it
// could not start.
std::optional<TableOutcome> InitSensor(SensorModel model, MaintenanceControl* control,
                                       Prompts& prompts, bool english = false,
                                       const std::string& path = {});
std::optional<TableOutcome> TestTable(MaintenanceControl* control, Prompts& prompts,
                                      const std::string& path = kTestTableFile,
                                      bool english = false);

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

// The command line of tessaro-cli: subcommands, their options, and strict number parsing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "camera/sensor_driver.h"
#include "ptz/pelco_table.h"

namespace tessaro {

enum class CliCommand {
  kHelp,
  kAdapters,
  kWriteReg,
  kLoadTable,
  kSet,
  kPtz,
  kWatch,
  kSnapshot,
  kUpgrade,
  kRecord,
  kProfileApply,
};

// Exit codes: the action failed, or the command line was wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;


// The image settings of `set`, in the order the drivers declare them.
enum class SettingName {
  kBrightness,
  kContrast,
  kSaturation,
  kSharpness,
  kExposure,
  kWdr,
  kFps,
  kPower,
  kColor,
};

struct CliArgs {
  CliCommand command = CliCommand::kHelp;
  std::string adapter;       // -i: an adapter name, "sim" or "file:PATH"
  std::string path;          // load-table FILE, snapshot OUT.bmp, upgrade IMAGE, record OUT.pcap,
                             // profile apply FILE
  std::string journalPath;   // --journal: where the register writes are appended as table lines

  // write-reg
  int bus = 0x60;
  int registerAddress = 0;
  int registerValue = 0;

  // load-table
  TableModel model = TableModel::kBase;

  // set
  int typeCode = -1;
  SettingName setting = SettingName::kBrightness;
  int settingValue = 0;

  // ptz
  int ptzAddress = 0;
  int ptzSpeed = 10;
  int holdMs = 200;
  std::string move;          // one of PtzMoveNames()

  // watch, record, snapshot, upgrade
  int seconds = 0;           // watch: 0 = until interrupted; record: required
  bool json = false;
  int timeoutSeconds = 5;    // snapshot: wait for a frame; upgrade: longest pause without progress
};

// Parses `args` (without the program name). 0 and `out` filled, or -1 with a one-line reason in
// `error` (then the exit code is kExitUsage).
int ParseCliArgs(std::span<const std::string> args, CliArgs& out, std::string& error);

// Strict integer: decimal digits, or 0x/0X and hexadecimal digits, the whole text and nothing
// else (a leading minus only when `min` is negative), within [min, max]. Leading zeros are
// decimal, not octal. 0 on success, -1 with a reason naming `what` in `error`.
int ParseNumber(std::string_view text, std::int64_t min, std::int64_t max, std::string_view what,
                std::int64_t& value, std::string& error);


// The setting names of `set`, by command line name.
std::string_view SettingText(SettingName setting);

// The full --help text.
std::string_view CliUsage();

}  // namespace tessaro

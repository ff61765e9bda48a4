// Reading tessaro-cli's command line into CliArgs, with one-line reasons for every mistake.
#include "cli/cli_args.h"

#include <array>
#include <optional>
#include <vector>

namespace tessaro {
namespace {

struct CommandName {
  std::string_view name;
  CliCommand command;
};

constexpr std::array kCommands = {
    CommandName{"adapters", CliCommand::kAdapters}, CommandName{"write-reg", CliCommand::kWriteReg},
    CommandName{"load-table", CliCommand::kLoadTable}, CommandName{"set", CliCommand::kSet},
    CommandName{"ptz", CliCommand::kPtz},           CommandName{"watch", CliCommand::kWatch},
    CommandName{"snapshot", CliCommand::kSnapshot}, CommandName{"upgrade", CliCommand::kUpgrade},
    CommandName{"record", CliCommand::kRecord},     CommandName{"help", CliCommand::kHelp},
    CommandName{"profile", CliCommand::kProfileApply},
};

struct SettingInfo {
  std::string_view name;
  SettingName setting;
  int min;
  int max;
};

// The ranges of the main window's controls for the same settings.
constexpr std::array kSettings = {
    SettingInfo{"brightness", SettingName::kBrightness, 0, 255},
    SettingInfo{"contrast", SettingName::kContrast, 0, 255},
    SettingInfo{"saturation", SettingName::kSaturation, 0, 255},
    SettingInfo{"sharpness", SettingName::kSharpness, 0, 255},
    SettingInfo{"exposure", SettingName::kExposure, 0, 100},
    SettingInfo{"wdr", SettingName::kWdr, 0, 255},
    SettingInfo{"fps", SettingName::kFps, 0, 1000},
    SettingInfo{"power", SettingName::kPower, 0, 1},
    SettingInfo{"color", SettingName::kColor, 0, 1},
};

// Which options each subcommand takes.
enum OptionBit : unsigned {
  kOptInterface = 1u << 0,
  kOptBus = 1u << 1,
  kOptModel = 1u << 2,
  kOptType = 1u << 3,
  kOptAddress = 1u << 4,
  kOptSpeed = 1u << 5,
  kOptHold = 1u << 6,
  kOptSeconds = 1u << 7,
  kOptJson = 1u << 8,
  kOptTimeout = 1u << 9,
  kOptJournal = 1u << 10,
};

struct CommandShape {
  unsigned options;
  std::size_t positionals;
  std::string_view synopsis;
};

CommandShape ShapeOf(CliCommand command) {
  switch (command) {
    case CliCommand::kHelp: return {0, 0, "help"};
    case CliCommand::kAdapters: return {0, 0, "adapters"};
    case CliCommand::kWriteReg:
      return {kOptInterface | kOptBus | kOptJournal, 2,
              "write-reg -i IF [--bus N] [--journal FILE] ADDR VALUE"};
    case CliCommand::kLoadTable:
      return {kOptInterface | kOptModel | kOptJournal, 1,
              "load-table -i IF [--model base|nt99141|ov10633] [--journal FILE] FILE"};
    case CliCommand::kSet:
      return {kOptInterface | kOptType | kOptJournal, 2,
              "set -i IF --type CODE [--journal FILE] NAME VALUE"};
    case CliCommand::kProfileApply:
      return {kOptInterface | kOptType | kOptJournal, 2,
              "profile apply -i IF --type CODE [--journal FILE] FILE"};
    case CliCommand::kPtz:
      return {kOptInterface | kOptAddress | kOptSpeed | kOptHold, 1,
              "ptz -i IF [--address N] [--speed N] [--hold MS] MOVE"};
    case CliCommand::kWatch:
      return {kOptInterface | kOptSeconds | kOptJson, 0, "watch -i IF [--seconds N] [--json]"};
    case CliCommand::kSnapshot:
      return {kOptInterface | kOptTimeout, 1, "snapshot -i IF [--timeout S] OUT.bmp"};
    case CliCommand::kUpgrade:
      return {kOptInterface | kOptTimeout, 1, "upgrade -i IF [--timeout S] IMAGE"};
    case CliCommand::kRecord:
      return {kOptInterface | kOptSeconds, 1, "record -i IF --seconds N OUT.pcap"};
  }
  return {0, 0, ""};
}

struct OptionName {
  std::string_view longName;
  std::string_view shortName;
  OptionBit bit;
  bool takesValue;
};

constexpr std::array kOptions = {
    OptionName{"--interface", "-i", kOptInterface, true},
    OptionName{"--bus", "", kOptBus, true},
    OptionName{"--model", "", kOptModel, true},
    OptionName{"--type", "", kOptType, true},
    OptionName{"--address", "", kOptAddress, true},
    OptionName{"--speed", "", kOptSpeed, true},
    OptionName{"--hold", "", kOptHold, true},
    OptionName{"--seconds", "", kOptSeconds, true},
    OptionName{"--json", "", kOptJson, false},
    OptionName{"--timeout", "", kOptTimeout, true},
    OptionName{"--journal", "", kOptJournal, true},
};

const OptionName* FindOption(std::string_view name) {
  for (const OptionName& option : kOptions) {
    if (name == option.longName || (!option.shortName.empty() && name == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

int Fail(std::string& error, std::string text) {
  error = std::move(text);
  return -1;
}

int ParseInt(std::string_view text, std::int64_t min, std::int64_t max, std::string_view what,
             int& out, std::string& error) {
  std::int64_t value = 0;
  if (ParseNumber(text, min, max, what, value, error) != 0) return -1;
  out = static_cast<int>(value);
  return 0;
}

// Applies one option's value to `out`.
int ApplyOption(const OptionName& option, std::string_view value, CliArgs& out,
                std::string& error) {
  switch (option.bit) {
    case kOptInterface:
      if (value.empty()) return Fail(error, "-i needs an adapter name, 'sim' or 'file:PATH'");
      out.adapter = value;
      return 0;
    case kOptBus: return ParseInt(value, 0, 0xFF, "--bus", out.bus, error);
    case kOptModel:
      if (value == "base") out.model = TableModel::kBase;
      else if (value == "nt99141") out.model = TableModel::kNt99141;
      else if (value == "ov10633") out.model = TableModel::kOv10633;
      else return Fail(error, "--model must be base, nt99141 or ov10633, not '" + std::string(value) + "'");
      return 0;
    case kOptType: return ParseInt(value, 0, 0xFF, "--type", out.typeCode, error);
    case kOptAddress: return ParseInt(value, 0, 0xFF, "--address", out.ptzAddress, error);
    case kOptSpeed: return ParseInt(value, 0, 0xFF, "--speed", out.ptzSpeed, error);
    case kOptHold: return ParseInt(value, 0, 600'000, "--hold", out.holdMs, error);
    case kOptSeconds: return ParseInt(value, 1, 86'400 * 365, "--seconds", out.seconds, error);
    case kOptTimeout: return ParseInt(value, 1, 86'400, "--timeout", out.timeoutSeconds, error);
    case kOptJson: out.json = true; return 0;
    case kOptJournal:
      if (value.empty()) return Fail(error, "--journal needs a file name");
      out.journalPath = value;
      return 0;
  }
  return Fail(error, "unknown option");
}

int ApplyPositionals(const std::vector<std::string>& positionals, CliArgs& out,
                     std::string& error) {
  switch (out.command) {
    case CliCommand::kWriteReg:
      if (ParseInt(positionals[0], 0, 0xFFFF, "ADDR", out.registerAddress, error) != 0) return -1;
      return ParseInt(positionals[1], 0, 0xFF, "VALUE", out.registerValue, error);
    case CliCommand::kSet: {
      for (const SettingInfo& info : kSettings) {
        if (positionals[0] == info.name) {
          out.setting = info.setting;
          return ParseInt(positionals[1], info.min, info.max, info.name, out.settingValue, error);
        }
      }
      return Fail(error, "unknown setting '" + positionals[0] +
                             "' (brightness, contrast, saturation, sharpness, exposure, wdr, fps, "
                             "power, color)");
    }
    case CliCommand::kPtz:
      for (const PtzMove& move : PtzMoves()) {
        if (positionals[0] == move.name) {
          out.move = move.name;
          return 0;
        }
      }
      return Fail(error, "unknown move '" + positionals[0] + "' (see --help for the moves)");
    case CliCommand::kProfileApply:
      if (positionals[0] != "apply") {
        return Fail(error, "unknown profile action '" + positionals[0] + "' (profile apply FILE)");
      }
      if (positionals[1].empty()) return Fail(error, "the file name is empty");
      out.path = positionals[1];
      return 0;
    case CliCommand::kLoadTable:
    case CliCommand::kSnapshot:
    case CliCommand::kUpgrade:
    case CliCommand::kRecord:
      if (positionals[0].empty()) return Fail(error, "the file name is empty");
      out.path = positionals[0];
      return 0;
    default: return 0;
  }
}

}  // namespace

int ParseNumber(std::string_view text, std::int64_t min, std::int64_t max, std::string_view what,
                std::int64_t& value, std::string& error) {
  // Built by appending: GCC 12 at -O3 warns falsely (restrict) on "'" + string + "'".
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  auto bad = [&] {
    return Fail(error, "bad number for " + std::string(what) + ": " + quoted +
                           " (write decimal digits or 0x and hex digits)");
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && digits.front() == '-' && min < 0) {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return bad();
  // Accumulate with a ceiling well above any range used, so overflow cannot happen.
  constexpr std::int64_t kCeiling = std::int64_t{1} << 40;
  std::int64_t magnitude = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return bad();
    if (magnitude < kCeiling) magnitude = magnitude * base + digit;
  }
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result < min || result > max) {
    return Fail(error, std::string(what) + " " + quoted + " is out of range " +
                           std::to_string(min) + ".." + std::to_string(max));
  }
  value = result;
  return 0;
}

int ParseCliArgs(std::span<const std::string> args, CliArgs& out, std::string& error) {
  out = CliArgs{};
  if (args.empty()) return Fail(error, "no subcommand given (try --help)");

  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out.command = CliCommand::kHelp;
      return 0;
    }
  }

  std::optional<CliCommand> command;
  for (const CommandName& c : kCommands) {
    if (args[0] == c.name) command = c.command;
  }
  if (!command) return Fail(error, "unknown subcommand '" + args[0] + "' (try --help)");
  out.command = *command;
  const CommandShape shape = ShapeOf(out.command);

  unsigned given = 0;
  std::vector<std::string> positionals;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positionals.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionName* option = FindOption(name);
    if (option == nullptr) {
      // A negative number is a value, not an option; let the number check explain it.
      if (arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9') {
        positionals.emplace_back(arg);
        continue;
      }
      return Fail(error, "unknown option '" + std::string(name) + "' (try --help)");
    }
    const std::string typed(name);
    if ((shape.options & option->bit) == 0) {
      return Fail(error, "option " + typed + " does not apply to " + std::string(args[0]));
    }
    if (given & option->bit) return Fail(error, "option " + typed + " given twice");
    given |= option->bit;
    std::string_view value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return Fail(error, "option " + typed + " needs a value");
      }
    } else if (inlineValue) {
      return Fail(error, "option " + typed + " takes no value");
    }
    if (ApplyOption(*option, value, out, error) != 0) return -1;
  }

  const std::string usage = " (usage: tessaro-cli " + std::string(shape.synopsis) + ")";
  if ((shape.options & kOptInterface) && !(given & kOptInterface)) {
    return Fail(error, std::string(args[0]) + " needs -i IF" + usage);
  }
  if ((out.command == CliCommand::kSet || out.command == CliCommand::kProfileApply) &&
      !(given & kOptType)) {
    return Fail(error, std::string(args[0]) + " needs --type CODE" + usage);
  }
  if (out.command == CliCommand::kRecord && !(given & kOptSeconds)) {
    return Fail(error, "record needs --seconds N" + usage);
  }
  if (positionals.size() != shape.positionals) {
    return Fail(error, std::string(args[0]) + " takes " + std::to_string(shape.positionals) +
                           " argument" + (shape.positionals == 1 ? "" : "s") + ", got " +
                           std::to_string(positionals.size()) + usage);
  }
  return ApplyPositionals(positionals, out, error);
}

std::string_view SettingText(SettingName setting) {
  for (const SettingInfo& info : kSettings) {
    if (info.setting == setting) return info.name;
  }
  return "";
}

}  // namespace tessaro

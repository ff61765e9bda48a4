// Reading tessaro-cli's command line into CliArgs, with one-line reasons for every mistake.
#include "cli/cli_args.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "media/video_file.h"

namespace tessaro {
namespace {

// Turns the argument list into a CliArgs, stopping at the first mistake with -1 and a one-line
// error. ParseCliArgs answers help and version first, looks up the subcommand, then sorts the
// remaining words into options and positionals. Each option has a bit, tested against the
// subcommand's mask and against the options already given, before ApplyOption stores its value.
// Required options and the positional count are checked next, and ApplyPositionals runs last
// because it may need option values. ParseNumber reads the numbers for both, and NearestName finds
// the "did you mean" hints.
struct OptionName {
  std::string_view longName;
  std::string_view shortName;
  CliOption bit;
  bool takesValue;
};

// A new option needs a row here and a case in ApplyOption. The bit must be unique, since
// duplicates are detected by bit and not by name.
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
    OptionName{"--roi", "", kOptRoi, true},
    OptionName{"--reference", "", kOptReference, true},
    OptionName{"--mtf", "", kOptMtf, false},
    OptionName{"--chart", "", kOptChart, true},
    OptionName{"--sweep", "", kOptSweep, true},
    OptionName{"--dark", "", kOptDark, true},
    OptionName{"--steps", "", kOptSteps, true},
    OptionName{"--report", "", kOptReport, true},
    OptionName{"--lang", "", kOptLang, true},
    OptionName{"--buffer-mib", "", kOptBufferMib, true},
    OptionName{"--start", "", kOptStart, true},
    OptionName{"--frames", "", kOptFrames, true},
    OptionName{"--codec", "", kOptCodec, true},
    OptionName{"--timing", "", kOptTiming, true},
    OptionName{"--port", "", kOptPort, true},
    OptionName{"--bind", "", kOptBind, true},
    OptionName{"--user", "", kOptUser, true},
    OptionName{"--password-file", "", kOptPasswordFile, true},
};

const OptionName* FindOption(std::string_view name) {
  for (const OptionName& option : kOptions) {
    // An empty short name means the option has none, so it must not be compared.
    if (name == option.longName || (!option.shortName.empty() && name == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

// Returns -1 so that a caller can set the message and leave in one statement.
int Fail(std::string& error, std::string text) {
  error = std::move(text);
  return -1;
}

// " (did you mean 'NAME'?)" when one of `candidates` is near `typed`, else empty.
template <typename Range, typename NameOf>
std::string Suggestion(std::string_view typed, const Range& range, NameOf nameOf) {
  // The views point into the range's own names. The result is built as a new string, so nothing
  // refers to the range after the return.
  std::vector<std::string_view> names;
  names.reserve(std::size(range));
  for (const auto& item : range) names.push_back(nameOf(item));
  const std::string_view nearest = NearestName(typed, names);
  if (nearest.empty()) return {};
  return " (did you mean '" + std::string(nearest) + "'?)";
}

// The cast is unchecked, so min and max must fit an int. On failure out keeps its old value.
int ParseInt(std::string_view text, std::int64_t min, std::int64_t max, std::string_view what,
             int& out, std::string& error) {
  std::int64_t value = 0;
  if (ParseNumber(text, min, max, what, value, error) != 0) return -1;
  out = static_cast<int>(value);
  return 0;
}

// --roi X,Y,W,H: four whole numbers, the corner at or right of and below the frame's top left,
// the size at least one pixel. Whether it fits the frame is known once a frame came.
int ParseRegion(std::string_view value, std::optional<FrameRegion>& out, std::string& error) {
  constexpr std::array<std::string_view, 4> kParts = {"X", "Y", "W", "H"};
  std::array<std::int64_t, 4> numbers{};
  std::size_t part = 0;
  std::string_view rest = value;
  // part counts the numbers read so far and rest holds what is still unread. For "10,20,30,40" the
  // first three turns each cut at a comma; the fourth finds none, clears rest and leaves part at
  // 4.
  for (; part < kParts.size(); ++part) {
    const std::size_t comma = rest.find(',');
    const std::string_view text = rest.substr(0, comma);
    // An empty piece, as in "1,,3,4", ends the loop with part below 4, so the user gets the
    // message about the shape and not one about a bad number.
    if (text.empty()) break;
    // Negative numbers are let through here so that a negative corner or size gets its own,
    // clearer message below.
    if (ParseNumber(text, -65535, 65535, "--roi " + std::string(kParts[part]), numbers[part],
                    error) != 0) {
      return -1;
    }
    if (comma == std::string_view::npos) {
      rest = {};
      ++part;
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  // Three ways to be malformed: too few numbers, something left after the fourth ("1,2,3,4,5"
  // leaves "5"), or a trailing comma. "1,2,3,4," leaves rest empty with part at 4, so only
  // ends_with catches it.
  if (part != kParts.size() || !rest.empty() || value.ends_with(',')) {
    return Fail(error, "--roi needs X,Y,W,H: four whole numbers separated by commas, not '" +
                           std::string(value) + "'");
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (numbers[i] < 0) {
      return Fail(error, "--roi " + std::string(kParts[i]) + " " + std::to_string(numbers[i]) +
                             " is negative (0,0 is the frame's top left pixel)");
    }
  }
  for (std::size_t i = 2; i < 4; ++i) {
    if (numbers[i] < 1) {
      return Fail(error, "--roi " + std::string(kParts[i]) + " " + std::to_string(numbers[i]) +
                             ": the region must be at least one pixel wide and high");
    }
  }
  // Set only after all checks, so a refused region leaves out as it was.
  out = FrameRegion{static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                    static_cast<int>(numbers[2]), static_cast<int>(numbers[3])};
  return 0;
}

// Applies one option's value to `out`.
int ApplyOption(const OptionName& option, std::string_view value, CliArgs& out,
                std::string& error) {
  // ParseCliArgs has already made sure that the option applies to the subcommand, is not repeated,
  // and has a value exactly when it takes one. Flags arrive with an empty value.
  switch (option.bit) {
    case kOptInterface:
      if (value.empty()) return Fail(error, "-i needs an adapter name, 'sim' or 'file:PATH'");
      out.adapter = value;
      return 0;
    case kOptBus:
      return ParseInt(value, 0, 0xFF, "--bus", out.bus, error);
    case kOptModel:
      if (value == "base")
        out.model = TableModel::kBase;
      else if (value == "nt99141")
        out.model = TableModel::kNt99141;
      else if (value == "ov10633")
        out.model = TableModel::kOv10633;
      else {
        constexpr std::array<std::string_view, 3> kModels = {"base", "nt99141", "ov10633"};
        return Fail(error, "--model must be base, nt99141 or ov10633, not '" + std::string(value) +
                               "'" +
                               Suggestion(value, kModels, [](std::string_view m) { return m; }));
      }
      return 0;
    case kOptType:
      return ParseInt(value, 0, 0xFF, "--type", out.typeCode, error);
    case kOptAddress:
      return ParseInt(value, 0, 0xFF, "--address", out.ptzAddress, error);
    case kOptSpeed:
      return ParseInt(value, 0, 0xFF, "--speed", out.ptzSpeed, error);
    case kOptHold:
      return ParseInt(value, 0, 600'000, "--hold", out.holdMs, error);
    case kOptSeconds:
      // One year, 31,536,000 seconds, which still fits the int that ParseInt stores.
      return ParseInt(value, 1, std::int64_t{86'400} * 365, "--seconds", out.seconds, error);
    case kOptTimeout:
      return ParseInt(value, 1, 86'400, "--timeout", out.timeoutSeconds, error);
    case kOptBufferMib:
      return ParseInt(value, 1, kMaxBufferMib, "--buffer-mib", out.bufferMib, error);
    case kOptStart:
      // The limit stays below 2,147,483,647, the largest 32-bit int, so the cast in ParseInt keeps
      // the value.
      return ParseInt(value, 0, 2'000'000'000, "--start", out.startFrame, error);
    case kOptFrames:
      return ParseInt(value, 1, 2'000'000'000, "--frames", out.frames, error);
    case kOptJson:
      out.json = true;
      return 0;
    case kOptJournal:
      if (value.empty()) return Fail(error, "--journal needs a file name");
      out.journalPath = value;
      return 0;
    case kOptRoi:
      return ParseRegion(value, out.roi, error);
    case kOptReference:
      if (value.empty()) return Fail(error, "--reference needs a file name");
      out.referencePath = value;
      return 0;
    case kOptMtf:
      out.mtf = true;
      return 0;
    case kOptChart:
      if (value != "colorchecker")
        return Fail(error,
                    "--chart knows one chart, colorchecker, not '" + std::string(value) + "'");
      out.chart = true;
      return 0;
    case kOptSweep:
      if (value.empty()) return Fail(error, "--sweep needs 'simulated' or a sweep file");
      out.sweep = value;
      return 0;
    case kOptDark:
      if (value != "iris" && value != "ask")
        return Fail(error, "--dark must be iris or ask, not '" + std::string(value) + "'");
      // Both accepted words end up in one flag: ask sets it, iris clears it.
      out.darkAsk = value == "ask";
      return 0;
    case kOptSteps:
      return ParseInt(value, 3, 1000, "--steps", out.steps, error);
    case kOptReport:
      if (value.empty()) return Fail(error, "--report needs a folder");
      out.reportDir = value;
      return 0;
    case kOptTiming:
      if (value != "original" && value != "fast") {
        return Fail(error, "--timing takes original or fast, not '" + std::string(value) + "'");
      }
      out.timing = value;
      return 0;
    case kOptLang:
      if (value != "en" && value != "zh")
        return Fail(error, "--lang must be en or zh, not '" + std::string(value) + "'");
      out.english = value == "en";
      return 0;
    case kOptCodec:
      if (value != "h264") return Fail(error, "--codec takes h264 (for a .mkv file)");
      // Export reads this again in ApplyPositionals, when it checks the output file's suffix.
      out.codec = value;
      return 0;
    case kOptPort:
      return ParseInt(value, 1, 65535, "--port", out.port, error);
    case kOptBind:
      if (value.empty()) return Fail(error, "--bind needs an address");
      out.bindAddress = value;
      return 0;
    case kOptUser:
      if (value.empty()) return Fail(error, "--user needs a name");
      out.user = value;
      return 0;
    case kOptPasswordFile:
      if (value.empty()) return Fail(error, "--password-file needs a file name");
      out.passwordPath = value;
      return 0;
  }
  // Reached only by a bit that has no case above.
  return Fail(error, "unknown option");
}

// Indexes positionals without testing the size: ParseCliArgs has compared the count with the
// subcommand's own first. A subcommand's count must therefore cover the indexes its case uses
// here. The options must be applied before this runs, since export looks at out.codec.
int ApplyPositionals(const std::vector<std::string>& positionals, CliArgs& out,
                     std::string& error) {
  switch (out.command) {
    case CliCommand::kWriteReg:
      if (ParseInt(positionals[0], 0, 0xFFFF, "ADDR", out.registerAddress, error) != 0) return -1;
      return ParseInt(positionals[1], 0, 0xFF, "VALUE", out.registerValue, error);
    case CliCommand::kSet: {
      // The same names and ranges as the window's controls, the profiles and the scripts.
      if (const ImageSettingRow* row = FindImageSetting(positionals[0])) {
        out.setting = row->setting;
        std::int64_t value = 0;
        // The limits come from the setting's row, so the same number may pass for one setting and
        // fail for another.
        if (ParseNumber(positionals[1], row->minimum, row->maximum, row->name, value, error) != 0)
          return -1;
        out.settingValue = value;
        return 0;
      }
      return Fail(error, "unknown setting '" + positionals[0] + "' (" +
                             std::string(ImageSettingNames()) + ")" +
                             Suggestion(positionals[0], kImageSettings,
                                        [](const ImageSettingRow& row) { return row.name; }));
    }
    case CliCommand::kPtz:
      for (const PtzMove& move : PtzMoves()) {
        if (positionals[0] == move.name) {
          out.move = move.name;
          return 0;
        }
      }
      return Fail(error, "unknown move '" + positionals[0] + "' (see 'tessaro-cli help ptz')" +
                             Suggestion(positionals[0], PtzMoves(),
                                        [](const PtzMove& move) { return move.name; }));
    case CliCommand::kProfileApply:
      if (positionals[0] != "apply") {
        return Fail(error, "unknown profile action '" + positionals[0] + "' (profile apply FILE)");
      }
      if (positionals[1].empty()) return Fail(error, "the file name is empty");
      out.path = positionals[1];
      return 0;
    case CliCommand::kExport:
      if (positionals[0].empty() || positionals[1].empty()) {
        return Fail(error, "the file name is empty");
      }
      // Refused before the capture is opened: the output's suffix must name a video file.
      if (const Result<RecordingKind> kind = RecordingKindFor(positionals[1], out.codec);
          !kind.Ok()) {
        // The reason for an unusable suffix or codec comes from RecordingKindFor and is passed on
        // unchanged.
        return Fail(error, kind.Reason());
      } else if (*kind == RecordingKind::kCapture) {
        return Fail(error, "export writes a video file (.mkv or .mp4), not " + positionals[1]);
      }
      // The capture is replayed as -i file:IN would be.
      out.adapter = "file:" + positionals[0];
      out.path = positionals[1];
      return 0;
    case CliCommand::kLoadTable:
    case CliCommand::kSnapshot:
    case CliCommand::kUpgrade:
    case CliCommand::kRecord:
      // An empty argument, such as "" from the shell, still counts as a positional, so the count
      // check does not stop it.
      if (positionals[0].empty()) return Fail(error, "the file name is empty");
      out.path = positionals[0];
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Compares text and resolves nothing. Another spelling of the loopback address, such as
// 0:0:0:0:0:0:0:1, counts as reachable from outside, and serve then asks for a user and a password
// file.
bool IsLoopbackAddress(std::string_view address) {
  return address == "localhost" || address == "::1" || address.substr(0, 4) == "127.";
}

// Reads the whole text as one decimal or 0x number and checks it against min..max, both included.
// Malformed text and a number out of range get different messages, and value is written only on
// success.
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
  // The minus sign is taken only where the range has negative numbers. Elsewhere it reaches the
  // digit loop, so "-5" for --hold is a bad number and not one out of range.
  if (!digits.empty() && digits.front() == '-' && min < 0) {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // The sign is already gone, so "-0x10" gives -16 where negatives are allowed. A bare "0x" is too
  // short for the prefix and fails at its x; "010" is decimal 10.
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
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return bad();
    // Growth stops once the ceiling is reached. The last step starts below 2^40, so the result
    // stays below 2^44 even in base 16. Later digits are still checked for validity, and the range
    // check refuses the number as long as max is below the ceiling.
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
  // Clears whatever an earlier call left. After a failure out may be partly filled, so callers
  // must look at the result first.
  out = CliArgs{};
  // args starts with the subcommand, so the program's own name must not be in it.
  if (args.empty()) return Fail(error, "no subcommand given (try --help)");
  auto unknownSubcommand = [&](const std::string& name) {
    return Fail(error, "unknown subcommand '" + name + "'" +
                           Suggestion(name, CliSubcommands(),
                                      [](const CliSubcommand& sub) { return sub.name; }) +
                           " (try --help)");
  };

  // --help and --version are answered wherever they stand before "--"; help about a subcommand
  // when one is named first.
  for (const std::string& arg : args) {
    // Words after "--" are positionals, so a file called --help can still be named.
    if (arg == "--") break;
    if (arg == "--version") {
      out.command = CliCommand::kVersion;
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      out.command = CliCommand::kHelp;
      // "record --help" takes its topic from the first word.
      std::string_view topic = args[0];
      // "--help record" takes the second word instead, but only when there are exactly two; with
      // more words the general help is shown.
      if ((topic == "--help" || topic == "-h") && args.size() == 2) topic = args[1];
      // A topic that is itself an option, or the word help, gives the general help with no topic
      // set.
      if (topic.starts_with("-") || topic == "help") return 0;
      if (FindCliSubcommand(topic) == nullptr) return unknownSubcommand(std::string(topic));
      out.helpTopic = topic;
      return 0;
    }
  }
  if (args[0] == "help") {
    out.command = CliCommand::kHelp;
    if (args.size() > 2) {
      return Fail(error,
                  "help takes one subcommand at most (usage: tessaro-cli help [SUBCOMMAND])");
    }
    // "help record" gives the same command and topic as "record --help".
    if (args.size() == 2) {
      if (FindCliSubcommand(args[1]) == nullptr) return unknownSubcommand(args[1]);
      out.helpTopic = args[1];
    }
    return 0;
  }

  const CliSubcommand* sub = FindCliSubcommand(args[0]);
  if (sub == nullptr) return unknownSubcommand(args[0]);
  out.command = sub->command;

  // One bit for each option seen; used to refuse repeats and, after the loop, to find required
  // options that are absent.
  unsigned given = 0;
  std::vector<std::string> positionals;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" and an empty string are too short to be options and count as positionals.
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
    // Only the first '=' splits, so "--journal=a=b" gives the value "a=b".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    } else if (const OptionName* shortOption = FindOption(arg.substr(0, 2));
               !arg.starts_with("--") && arg.size() > 2 && shortOption != nullptr &&
               shortOption->takesValue) {
      // A short option with its value attached, as tcpdump takes it: -ieth1, and -i=eth1.
      name = arg.substr(0, 2);
      // "-i=eth1" skips three characters and "-ieth1" two. "-i=" leaves an empty value, which
      // ApplyOption refuses.
      inlineValue = arg.substr(arg[2] == '=' ? 3 : 2);
    }
    const OptionName* option = FindOption(name);
    if (option == nullptr) {
      // A negative number is a value, not an option; let the number check explain it.
      if (arg[1] >= '0' && arg[1] <= '9') {
        // "write-reg 0x10 -5" gets here with "-5", and ParseNumber then refuses it as VALUE.
        positionals.emplace_back(arg);
        continue;
      }
      // The options this subcommand takes come first among the suggestions.
      std::vector<std::string_view> candidates;
      for (const OptionName& known : kOptions) {
        if (sub->options & known.bit) {
          candidates.push_back(known.longName);
          if (!known.shortName.empty()) candidates.push_back(known.shortName);
        }
      }
      std::string_view nearest = NearestName(name, candidates);
      // Nothing near among this subcommand's options, so all long names are tried: the word may be
      // a misspelt option of another subcommand.
      if (nearest.empty()) {
        candidates.clear();
        for (const OptionName& known : kOptions) candidates.push_back(known.longName);
        nearest = NearestName(name, candidates);
      }
      // Tested before the general message below. "--password=X" comes here too, since name was cut
      // at the '=', and X is not repeated in the error.
      if (name == "--password" || name == "--pass" || name == "-p") {
        // Other users of the host read command lines (ps, the shell's history).
        return Fail(error,
                    "a password is never given on the command line: put it in a file "
                    "only you can read and give --password-file FILE");
      }
      std::string text = "unknown option '" + std::string(name) + "'";
      if (!nearest.empty()) text.append(" (did you mean '").append(nearest).append("'?)");
      return Fail(error, text.append(" (try 'tessaro-cli help ").append(sub->name).append("')"));
    }
    // Keeps the spelling the user chose, -i or --interface, for the messages below.
    const std::string typed(name);
    if ((sub->options & option->bit) == 0) {
      return Fail(error, "option " + typed + " does not apply to " + std::string(sub->name));
    }
    // Both spellings share a bit, so "-i a --interface b" counts as given twice.
    if (given & option->bit) return Fail(error, "option " + typed + " given twice");
    given |= option->bit;
    std::string_view value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, so "--roi -5,0,10,10" reaches the region
        // check. "--hold --json" likewise takes "--json" as its value and fails as a number.
        // Advancing i keeps the word from being read again as an argument.
        value = args[++i];
      } else {
        return Fail(error, "option " + typed + " needs a value");
      }
    } else if (inlineValue) {
      // Refuses "--json=1", whose value would otherwise be dropped without a word.
      return Fail(error, "option " + typed + " takes no value");
    }
    if (ApplyOption(*option, value, out, error) != 0) return -1;
  }

  // Built after the loop because the checks below append it; mistakes in a single option are
  // reported without it.
  const std::string usage =
      " (usage: tessaro-cli " + std::string(sub->name) + " " + std::string(sub->synopsis) + ")";
  // A subcommand that accepts -i also requires it; the mask has no way to make it optional.
  if ((sub->options & kOptInterface) && !(given & kOptInterface)) {
    return Fail(error, std::string(sub->name) + " needs -i IF" + usage);
  }
  if ((out.command == CliCommand::kSet || out.command == CliCommand::kProfileApply) &&
      !(given & kOptType)) {
    return Fail(error, std::string(sub->name) + " needs --type CODE" + usage);
  }
  // Tested one by one, so the message names the first absent option and not all three.
  if (out.command == CliCommand::kCharacterize) {
    if (!(given & kOptType)) return Fail(error, "characterize needs --type CODE" + usage);
    if (!(given & kOptSweep)) return Fail(error, "characterize needs --sweep NAME|FILE" + usage);
    if (!(given & kOptReport)) return Fail(error, "characterize needs --report DIR" + usage);
  }
  if (out.command == CliCommand::kRecord && !(given & kOptSeconds)) {
    return Fail(error, "record needs --seconds N" + usage);
  }
  if (out.command == CliCommand::kServe) {
    // ApplyOption refuses empty values, so an empty field here means that the option was not
    // given. Once this check passes, either both are set or neither is, which is why the next one
    // needs to look at the user alone.
    if (out.user.empty() != out.passwordPath.empty()) {
      return Fail(error, "serve takes --user and --password-file together" + usage);
    }
    // Anyone who reaches a non-loopback address could watch the bench: a password is required.
    if (!IsLoopbackAddress(out.bindAddress) && out.user.empty()) {
      return Fail(error, "serving on " + out.bindAddress +
                             ", which other machines reach, needs --user NAME --password-file "
                             "FILE" +
                             usage);
    }
  }
  // Must come before ApplyPositionals, which indexes the list without checking its size.
  if (positionals.size() != sub->positionals) {
    return Fail(error, std::string(sub->name) + " takes " + std::to_string(sub->positionals) +
                           " argument" + (sub->positionals == 1 ? "" : "s") + ", got " +
                           std::to_string(positionals.size()) + usage);
  }
  return ApplyPositionals(positionals, out, error);
}

// Returns the candidate with the fewest edits from typed, or an empty view when none is close
// enough. The result points into the candidate's text, so it lives only as long as that text does.
std::string_view NearestName(std::string_view typed, std::span<const std::string_view> candidates) {
  // Dashes are not letters: "-seconds" is one edit from "--seconds", "-x" is not near "-i".
  auto bare = [](std::string_view text) {
    while (text.starts_with('-')) text.remove_prefix(1);
    return text;
  };
  const std::string_view a = bare(typed);
  std::string_view best;
  std::size_t bestDistance = 0;
  for (const std::string_view candidate : candidates) {
    const std::string_view b = bare(candidate);
    // Restricted Damerau-Levenshtein: insertions, deletions, substitutions and swaps of two
    // neighbouring letters ("wacth") each count one.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // d[i][j] is the number of edits that turn the first i letters of a into the first j letters
    // of b. Against an empty prefix that is the length of the other one.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        // The smallest of deleting a letter, inserting one, and keeping or replacing one.
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        // For "wacth" against "watch" this holds at i = j = 4: the last two letters of each prefix
        // are crossed, so the cost is d[2][2] + 1 = 1 and not two substitutions.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    // An exact match is no suggestion.
    if (typed == candidate) continue;
    std::size_t distance = d[a.size()][b.size()];
    // The tolerance grows with the candidate's length: none for one letter, one edit for two to
    // four letters, two from five on. "hold" allows one and "speed" two, so short names are not
    // offered for unrelated words.
    const std::size_t allowed = std::min<std::size_t>(2, (b.size() + 1) / 3);
    if (distance == 0) {
      // Accepted even where the tolerance is 0, so "--i" can suggest "-i". It ranks equal to a
      // one-letter typo.
      distance = 1;  // only the dashes differ
    } else if (distance > allowed) {
      continue;
    }
    // The strict comparison keeps the earlier candidate on a tie, so the order of the list
    // matters.
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Matches the exact name only, case included. The pointer aims into the table that CliSubcommands
// gives, and ParseCliArgs uses it until the end of the parse, so that table must outlive the call.
const CliSubcommand* FindCliSubcommand(std::string_view name) {
  for (const CliSubcommand& sub : CliSubcommands()) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace tessaro

// The Debug dialog's maintenance actions, through the session's one path for every write.
#include "maint/debug_actions.h"

#include <filesystem>
#include <system_error>

#include "base/phrase.h"
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "maint/debug_texts.h"

namespace tessaro {
namespace {

// Carries out three register actions for a dialog: a sensor model's whole Init, the writes listed
// in a table file, and one write from two typed texts. Each action builds its own driver for the
// single call, opens an origin scope on the journal before anything is written, and lets both go
// on return, so no state passes from one call to the next. Init and the table report failures
// through prompts, while the single write returns an outcome for the caller to word. The character
// helpers here serve the number parser, which runs before that write's driver is built.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DefaultInitTable(SensorModel model) {
  const char* name = model == SensorModel::Nt99141 ? kNt99141TableFile : kOv10633TableFile;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string(name) : (folder / name).string();
}

bool TableCanStart(TableButton button, MaintenanceControl* control, Prompts& prompts,
                   bool english) {
  if (control != nullptr && control->AdapterOpen()) return true;
  if (button == TableButton::kTest) {
    prompts.Message(Tr(debug_texts::kNoAdapter, english));
  } else {
    prompts.Message(kInitNeedsDeviceText);
  }
  return false;
}

TableRun::Load TableLoad(TableButton button, MaintenanceControl& control, std::string path) {
  TableModel model = TableModel::kBase;
  std::string origin = "Debug: test(" + path + ")";
  if (button == TableButton::kNt99141Init) {
    model = TableModel::kNt99141;
    origin = "Debug: NT99141 Init";
  } else if (button == TableButton::kOv10633Init) {
    model = TableModel::kOv10633;
    origin = "Debug: OV10633 Init";
  }
  return [&control, model, path = std::move(path),
          origin = std::move(origin)](const std::function<bool()>& stop) {
    return control.RunTable(path, model, origin, stop);
  };
}

void TellTableOutcome(TableButton button, const TableOutcome& outcome, Prompts& prompts,
                      bool english) {
  using End = TableOutcome::End;
  if (outcome.Completed()) return;
  const bool test = button == TableButton::kTest;
  std::string_view title;
  switch (outcome.end) {
    case End::kNoLink:
      title = test ? Tr(debug_texts::kNoAdapter, english) : kInitNeedsDeviceText;
      break;
    case End::kUnreadable:
      title = test                                  ? kOpenFileFailedText
              : button == TableButton::kNt99141Init ? kInitNt99141FailedText
                                                    : kInitOv10633FailedText;
      break;
    case End::kRefused:
      title = Tr(debug_texts::kTableNotWhole, english);
      break;
    default:  // the file is no table, or not all of it could be read
      title = kReadFileFailedText;
      break;
  }
  prompts.Message(title, TableOutcomeText(outcome, english));
}

std::optional<TableOutcome> InitSensor(SensorModel model, MaintenanceControl* control,
                                       Prompts& prompts, bool english, const std::string& path) {
  const TableButton button =
      model == SensorModel::Nt99141 ? TableButton::kNt99141Init : TableButton::kOv10633Init;
  if (!TableCanStart(button, control, prompts, english)) return std::nullopt;
  const TableOutcome outcome = TableLoad(
      button, *control, path.empty() ? DefaultInitTable(model) : path)([] { return false; });
  TellTableOutcome(button, outcome, prompts, english);
  return outcome;
}

std::optional<TableOutcome> TestTable(MaintenanceControl* control, Prompts& prompts,
                                      const std::string& path, bool english) {
  if (!TableCanStart(TableButton::kTest, control, prompts, english)) return std::nullopt;
  const TableOutcome outcome = TableLoad(TableButton::kTest, *control, path)([] { return false; });
  TellTableOutcome(TableButton::kTest, outcome, prompts, english);
  return outcome;
}

std::optional<std::int32_t> ParseRegisterNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Numbers wrap at 32 bits; only the low 16 or 8 bits are ever sent.
  std::uint32_t value = 0;
  // Needs two characters, so a lone "0" falls through to the decimal branch and yields 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    const std::size_t first = i;
    // For "0x3109" the value goes 3, 49, 784, 12553.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
      value = value * 16 + static_cast<std::uint32_t>(HexDigit(text[i]));
    }
    // "0x" with no hex digit after it is no number, rather than the 0 its first character would
    // give.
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
  // Negation is done unsigned, where wrapping is defined: "-1" becomes 0xFFFFFFFF and is returned
  // as -1, the same result as "0xFFFFFFFF".
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

SetRegisterOutcome SetRegister(MaintenanceControl* control, std::string_view addressText,
                               std::string_view valueText) {
  using Kind = SetRegisterOutcome::Kind;
  const auto address = ParseRegisterNumber(addressText);
  if (!address) return {Kind::BadAddress, {}, {}};
  const auto value = ParseRegisterNumber(valueText);
  if (!value) return {Kind::BadValue, {}, {}};
  if (control == nullptr || !control->AdapterOpen()) return {Kind::NoAdapter, {}, {}};
  // Only the low 16 bits of the address and the low 8 of the value go out.
  Result<RegisterWrite> sent =
      control->SendRegister(*address & 0xFFFF, *value & 0xFF, "Debug: Set");
  if (!sent.Ok()) return {Kind::Refused, {}, sent.Reason()};
  return {Kind::Sent, *sent, {}};
}

}  // namespace tessaro

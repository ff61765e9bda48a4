// The Debug dialog's maintenance actions, through the session's one path for every write.
#include "maint/debug_actions.h"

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

bool InitSensor(SensorModel model, MaintenanceControl* control, Prompts& prompts, bool english) {
  if (control == nullptr || !control->AdapterOpen()) {
    prompts.Message(kInitNeedsDeviceText);
    return false;
  }
  const bool nt = model == SensorModel::Nt99141;
  const Result<void> done =
      control->InitModel(model, nt ? "Debug: NT99141 Init" : "Debug: OV10633 Init", english);
  if (done.Ok()) return true;
  if (done.Kind() == FailureKind::kState || done.Kind() == FailureKind::kAdapter) {
    prompts.Message(kInitNeedsDeviceText, done.Reason());
  } else {
    prompts.Message(nt ? kInitNt99141FailedText : kInitOv10633FailedText, done.Reason());
  }
  return false;
}

bool TestTable(MaintenanceControl* control, Prompts& prompts, const std::string& path) {
  if (control == nullptr || !control->AdapterOpen()) {
    prompts.Message("no adapter is open");
    return false;
  }
  const Result<int> sent = control->SendTable(path, "Debug: test(" + path + ")");
  if (sent.Ok()) return true;
  // A file that is missing, or no regular file (a FIFO would block, a folder reads as empty).
  if (sent.Kind() == FailureKind::kFile) {
    prompts.Message(kOpenFileFailedText, sent.Reason());
  } else if (sent.Kind() == FailureKind::kInvalid) {
    prompts.Message(kReadFileFailedText, sent.Reason());
  } else {
    prompts.Message(sent.Reason());
  }
  return false;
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

// Whole-text integer reading for edit boxes.
#include "ptz/int_text.h"

#include <cstdint>

namespace tessaro {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Digits with an optional sign and surrounding blanks; the magnitude capped just above `limit`
// so that a long number cannot overflow.
std::optional<std::int64_t> ParseDecimal(std::string_view text, bool allowMinus,
                                         std::int64_t limit) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || (allowMinus && text[i] == '-'))) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value > limit + 1) return std::nullopt;
    ++i;
  }
  if (i == firstDigit) return std::nullopt;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<int> ParseSignedInt(std::string_view text) {
  auto v = ParseDecimal(text, true, INT32_MAX);
  if (!v || *v > INT32_MAX || *v < INT32_MIN) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<std::uint8_t> ParseByte(std::string_view text) {
  auto v = ParseDecimal(text, false, 255);
  if (!v || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

}  // namespace tessaro

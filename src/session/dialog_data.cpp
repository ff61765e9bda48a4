// The frame rate box's number format and the build time stamp.
#include "session/dialog_data.h"

#include <array>
#include <cstdio>

namespace tessaro {

// Parses edit-box text into a 32-bit number and turns the compiler's date and time strings into a
// stamp with a weekday. Neither parser keeps state, and input they cannot read comes back as
// nullopt or an empty string. The weekday is not in the input, so it is worked out from a day
// count relative to 1970.
std::optional<std::uint32_t> ParseUnsignedDecimal(std::string_view text) {
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < text.size() && blank(text[i])) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so the value fits 32 bits before the next multiplication and the
    // 64-bit sum cannot wrap, however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    ++i;
    ++digits;
  }
  while (i < text.size() && blank(text[i])) ++i;
  if (digits == 0 || i != text.size()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int y, int m, int d) {
  // Years run from March here, which puts the leap day last. For 2014-09-12, era is 5, yoe 14, doy
  // 195 and doe 5308, giving day 16325.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string FormatBuildTimeStamp(std::string_view date, std::string_view time) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<std::string_view, 7> kDays = {"Thu", "Fri", "Sat", "Sun",
                                                            "Mon", "Tue", "Wed"};
  if (date.size() != 11 || time.size() != 8) return {};
  int month = 0;
  while (month < 12 && kMonths[month] != date.substr(0, 3)) ++month;
  if (month == 12) return {};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  const std::string dateText(date.substr(4)), timeText(time);
  if (std::sscanf(dateText.c_str(), "%d %d", &day, &year) != 2) return {};
  if (std::sscanf(timeText.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return {};
  const long days = DaysFromCivil(year, month + 1, day);
  // The second modulo keeps dates before 1970 in range: day -1 gives 6, "Wed". Day 16325 gives 1,
  // "Fri".
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);  // 1970-01-01 was a Thursday
  char out[64];
  std::snprintf(out, sizeof out, "%s %s %d %02d:%02d:%02d %d", kDays[weekday].data(),
                kMonths[month].data(), day, h, m, s, year);
  return out;
}

}  // namespace tessaro

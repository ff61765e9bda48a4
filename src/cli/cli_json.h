// The pieces tessaro-cli's JSON output is made of: one object per line, written by hand since
// the objects are flat and their key order is part of what a reader sees.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessaro {

// `text` as a JSON string. Control characters are left out: the texts are one-line reasons.
inline std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) continue;
    quoted += ch;
  }
  return quoted + "\"";
}

inline std::string JsonBool(bool value) { return value ? "true" : "false"; }

// The value, or null when there is none.
template <typename T>
std::string JsonOr(const std::optional<T>& value) {
  if (!value) return "null";
  if constexpr (std::is_same_v<T, bool>) {
    return JsonBool(*value);
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    return JsonString(*value);
  } else {
    std::ostringstream text;
    text << *value;
    return text.str();
  }
}

}  // namespace tessaro

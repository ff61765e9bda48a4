// Register addresses, values and bus ids as the operator reads them: "0x" and upper-case digits.
#pragma once

#include <cstdio>
#include <string>

namespace tessaro {

// `value` in upper-case hex after "0x", zero-padded to at least `digits` digits ("0x3012",
// "0x05"); a wider value keeps all its digits.
inline std::string HexText(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace tessaro

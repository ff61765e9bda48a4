// Reading whole integers out of dialog edit boxes, with the messages that ask for a valid one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaro {

inline constexpr std::string_view kEnterIntegerText = "Please enter an integer.";
inline constexpr std::string_view kEnterByteText = "Please enter an integer between 0 and 255.";

// A signed decimal 32-bit integer: optional blanks, optional sign, digits, optional blanks and
// nothing else. nullopt for anything else, an overflow included.
std::optional<int> ParseSignedInt(std::string_view text);

// An unsigned decimal integer from 0 to 255, in the same form without a minus sign.
std::optional<std::uint8_t> ParseByte(std::string_view text);

}  // namespace tessaro

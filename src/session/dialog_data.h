// Reading the main window's edit box the way its data exchange does, and the build time stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

inline constexpr std::string_view kPositiveIntegerText = "Please enter a positive integer.";

// An unsigned decimal 32-bit number: optional blanks, digits, optional blanks, nothing else.
// nullopt for an empty text, a sign, letters or a value beyond 4,294,967,295.
std::optional<std::uint32_t> ParseUnsignedDecimal(std::string_view text);

// The build time stamp shown in control 1107, "Fri Sep 12 21:32:55 2014", from the compiler's
// __DATE__ ("Sep 12 2014") and __TIME__ ("21:32:55"). Empty when they cannot be read.
std::string FormatBuildTimeStamp(std::string_view date, std::string_view time);

}  // namespace tessaro

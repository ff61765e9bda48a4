// A text of the interface in both of its languages. Tables of phrases live beside the code that
// shows them, laid out as tables so that the two languages can be read side by side.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

struct Phrase {
  std::string_view chinese;
  std::string_view english;
};

constexpr std::string_view Tr(const Phrase& phrase, bool english) {
  return english ? phrase.english : phrase.chinese;
}

// Replaces %1, %2, ... in `pattern` with `args` in order; a number without an argument stays.
template <typename... Args>
std::string Substitute(std::string_view pattern, const Args&... args) {
  const std::string_view values[] = {std::string_view(args)..., std::string_view()};
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < sizeof...(Args)) {
        out += values[index];
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace tessaro

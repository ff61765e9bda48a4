// A text of the interface in both of its languages. Tables of phrases live beside the code that
// shows them, laid out as tables so that the two languages can be read side by side.
#pragma once

#include <string_view>

namespace tessaro {

struct Phrase {
  std::string_view chinese;
  std::string_view english;
};

constexpr std::string_view Tr(const Phrase& phrase, bool english) {
  return english ? phrase.english : phrase.chinese;
}

}  // namespace tessaro

// What made a journalled write, said in the interface language. The journal keeps its origins
// as written (its CSV and the command line read them so); the window shows them translated.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

// `origin` in the interface language: ours translated, with their own names (a profile's, a
// file's, a board's) kept; any other origin (another program's) as it stands.
std::string JournalOriginText(std::string_view origin, bool english);

}  // namespace tessaro

// One line of JSON as the tests read it: every value by its dotted path ("y.mean"), as the text
// that stands for it (a number's digits, a string with its quotes, an array whole), so that a
// number can be compared to the last digit.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tessaro::testing {

class JsonLine {
 public:
  // Empty when `text` is not one JSON object.
  static std::optional<JsonLine> Parse(const std::string& text) {
    JsonLine line;
    std::size_t at = 0;
    if (!line.Object(text, at, "")) return std::nullopt;
    Skip(text, at);
    if (at != text.size()) return std::nullopt;
    return line;
  }

  bool Has(const std::string& path) const { return values_.count(path) != 0; }
  // The value's text; "<absent>" when there is none.
  std::string Raw(const std::string& path) const {
    const auto found = values_.find(path);
    return found == values_.end() ? "<absent>" : found->second;
  }
  // A number read back exactly as strtod reads its digits; NaN when it is not a number.
  double Number(const std::string& path) const {
    const std::string raw = Raw(path);
    char* end = nullptr;
    const double value = std::strtod(raw.c_str(), &end);
    return end != raw.c_str() && *end == '\0' ? value : std::nan("");
  }
  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  static void Skip(const std::string& t, std::size_t& at) {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
  }
  // The end of a scalar or a nested array starting at `at`.
  static bool Scalar(const std::string& t, std::size_t& at, std::string& raw) {
    const std::size_t start = at;
    if (at < t.size() && t[at] == '"') {
      for (++at; at < t.size() && t[at] != '"'; ++at) {
        if (t[at] == '\\') ++at;
      }
      if (at >= t.size()) return false;
      ++at;
    } else if (at < t.size() && t[at] == '[') {
      int depth = 0;
      for (; at < t.size(); ++at) {
        if (t[at] == '[') ++depth;
        if (t[at] == ']' && --depth == 0) break;
      }
      if (at >= t.size()) return false;
      ++at;
    } else {
      while (at < t.size() && t[at] != ',' && t[at] != '}' && t[at] != ' ') ++at;
      if (at == start) return false;
    }
    raw = t.substr(start, at - start);
    return true;
  }
  bool Object(const std::string& t, std::size_t& at, const std::string& prefix) {
    Skip(t, at);
    if (at >= t.size() || t[at] != '{') return false;
    ++at;
    Skip(t, at);
    if (at < t.size() && t[at] == '}') {
      ++at;
      return true;
    }
    for (;;) {
      Skip(t, at);
      std::string key;
      if (!Scalar(t, at, key) || key.size() < 2 || key.front() != '"') return false;
      key = prefix + key.substr(1, key.size() - 2);
      Skip(t, at);
      if (at >= t.size() || t[at] != ':') return false;
      ++at;
      Skip(t, at);
      if (at < t.size() && t[at] == '{') {
        if (!Object(t, at, key + ".")) return false;
      } else {
        std::string raw;
        if (!Scalar(t, at, raw)) return false;
        if (!values_.emplace(key, raw).second) return false;  // a key given twice
      }
      Skip(t, at);
      if (at < t.size() && t[at] == ',') {
        ++at;
        continue;
      }
      if (at < t.size() && t[at] == '}') {
        ++at;
        return true;
      }
      return false;
    }
  }

  std::map<std::string, std::string> values_;
};

}  // namespace tessaro::testing

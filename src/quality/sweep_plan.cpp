// Sweep files: one directive per line, numbers in decimal or 0x hex, '#' to the line's end a
// comment; every mistake is refused with its line.
#include "quality/sweep_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "base/file_io.h"

namespace tessaro {
namespace {

Failure Bad(const std::string& source, int line, const std::string& what) {
  return Fail(FailureKind::kInvalid, source + " line " + std::to_string(line) + ": " + what);
}

// Accepts the word only if all of it is a number in 0..max, and writes `out` only then. A "0x"
// prefix has to be cut off by hand because from_chars does not take one; a bare "0x" stays decimal
// and fails at the 'x'. A leading zero does not mean octal: "010" is 10. Too many digits come back
// as an error from from_chars, not as a wrapped value.
bool ParseInteger(const std::string& text, long long max, int& out) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  long long value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0 || value > max)
    return false;
  out = static_cast<int>(value);
  return true;
}

// Unlike ParseInteger, this may leave a refused number in `out`, since the range is checked after
// the conversion; callers give up on false. from_chars also reads "inf" and "nan", which the
// checks turn away. Results above zero are what let SweepSteps use 0 for "no line time found".
bool ParseSeconds(const std::string& text, double& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(out) &&
         out > 0 && out < 3600;
}

}  // namespace

Result<SweepPlan> ParseSweepPlan(const std::string& text, const std::string& source) {
  SweepPlan plan;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool hasRange = false, hasExposure = false;
  while (std::getline(lines, line)) {
    ++number;
    // Cut before splitting into words, so a '#' ends the text even inside a name or in the middle
    // of a word.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& key = w[0];
    // Reads the words from index `from` on as address and value pairs, at least one pair. It
    // appends, so repeated manual or restore lines add up in file order. A failure halfway leaves
    // earlier pairs in `out`, but the whole plan is dropped then.
    auto pairs = [&](std::size_t from, std::vector<SweepWrite>& out) -> std::optional<Failure> {
      if (w.size() <= from || (w.size() - from) % 2 != 0)
        return Bad(source, number, key + " needs ADDR VALUE pairs");
      for (std::size_t i = from; i < w.size(); i += 2) {
        SweepWrite write;
        if (!ParseInteger(w[i], 0xFFFF, write.address))
          return Bad(source, number, "bad register address '" + w[i] + "' (0..0xFFFF)");
        if (!ParseInteger(w[i + 1], 0xFF, write.value))
          return Bad(source, number, "bad register value '" + w[i + 1] + "' (0..0xFF)");
        out.push_back(write);
      }
      return std::nullopt;
    };
    if (key == "name") {
      // The name is taken from the line, not from the words, to keep its inner spacing. With
      // nothing after the keyword both searches return npos: the first erase empties the string
      // and the second, at npos + 1 = 0, is harmless. The '\r' is trimmed for files with CRLF line
      // ends.
      plan.name = line.substr(line.find("name") + 4);
      plan.name.erase(0, plan.name.find_first_not_of(" \t"));
      plan.name.erase(plan.name.find_last_not_of(" \t\r") + 1);
    } else if (key == "bus") {
      if (w.size() != 2 || !ParseInteger(w[1], 0xFF, plan.bus))
        return Bad(source, number, "bus needs one bus address 0..0xFF");
    } else if (key == "manual") {
      if (auto failure = pairs(1, plan.manual)) return *failure;
    } else if (key == "restore") {
      if (auto failure = pairs(1, plan.restore)) return *failure;
    } else if (key == "step") {
      SweepPoint point;
      if (w.size() < 2 || !ParseSeconds(w[1], point.exposureSeconds))
        return Bad(source, number, "step needs the exposure time in seconds first");
      if (auto failure = pairs(2, point.writes)) return *failure;
      plan.steps.push_back(std::move(point));
    } else if (key == "exposure") {
      int high = 0, low = 0;
      SweepPlan::LineTime time;
      if ((w.size() != 4 && w.size() != 5) || !ParseInteger(w[1], 0xFFFF, high) ||
          !ParseInteger(w[2], 0xFFFF, low) || !ParseSeconds(w[3], time.seconds) ||
          (w.size() == 5 && !ParseInteger(w[4], 8192, time.height)))
        return Bad(source, number,
                   "exposure needs the high and low byte registers, the seconds per line and "
                   "optionally the frame height");
      // One register pair serves the whole plan, so further exposure lines can only add line times
      // for other heights.
      if (hasExposure && (high != plan.exposureHigh || low != plan.exposureLow))
        return Bad(source, number, "every exposure line names the same two registers");
      plan.exposureHigh = high;
      plan.exposureLow = low;
      plan.lineTimes.push_back(time);
      hasExposure = true;
    } else if (key == "range") {
      if (w.size() != 3 || !ParseSeconds(w[1], plan.shortest) ||
          !ParseSeconds(w[2], plan.longest) || plan.longest <= plan.shortest)
        return Bad(source, number, "range needs the shortest and the longest exposure in seconds");
      hasRange = true;
    } else {
      return Bad(
          source, number,
          "unknown directive '" + key + "' (name, bus, manual, restore, step, exposure, range)");
    }
  }
  // These checks wait for the end of the text because directives may come in any order.
  if (hasExposure != hasRange)
    return Fail(FailureKind::kInvalid, source + ": exposure and range go together");
  if (hasExposure && !plan.steps.empty())
    return Fail(FailureKind::kInvalid,
                source + ": either step lines or exposure and range, not both");
  if (!hasExposure && plan.steps.size() < 3)
    return Fail(FailureKind::kInvalid, source + ": a sweep needs at least three steps");
  return plan;
}

Result<std::vector<SweepPoint>> SweepSteps(const SweepPlan& plan, int count, int frameHeight) {
  std::vector<SweepPoint> out;
  // The parser sets exposureHigh only from an exposure line, so a negative one means the steps are
  // listed.
  if (plan.exposureHigh < 0) {
    std::vector<SweepPoint> listed = plan.steps;
    // Stable, so steps of equal exposure keep their order in the file.
    std::stable_sort(listed.begin(), listed.end(), [](const SweepPoint& a, const SweepPoint& b) {
      return a.exposureSeconds < b.exposureSeconds;
    });
    const int n = static_cast<int>(listed.size());
    if (count == 0 || count >= n) return listed;
    if (count < 3) return Fail(FailureKind::kInvalid, "a sweep needs at least three steps");
    // Spreads the picks over the first to the last index: 4 of 10 steps gives 0, 3, 6, 9. As count
    // is below n here, the stride is above 1 and no step is picked twice.
    for (int i = 0; i < count; ++i)
      out.push_back(listed[static_cast<std::size_t>(std::lround(i * (n - 1.0) / (count - 1)))]);
    return out;
  }
  double lineSeconds = 0;
  // A line time for this exact height wins wherever it stands in the file; one without a height
  // fills in only while nothing has been found.
  for (const SweepPlan::LineTime& t : plan.lineTimes) {
    if (t.height == frameHeight || (t.height == 0 && lineSeconds == 0)) lineSeconds = t.seconds;
  }
  if (lineSeconds == 0)
    return Fail(FailureKind::kInvalid,
                "the sweep gives no line time for frames " + std::to_string(frameHeight) + " high");
  const int n = count == 0 ? kDefaultSweepSteps : count;
  // Also keeps the division by n - 1 below away from zero.
  if (n < 3) return Fail(FailureKind::kInvalid, "a sweep needs at least three steps");
  int previous = 0;
  for (int i = 0; i < n; ++i) {
    const double seconds = plan.shortest + (plan.longest - plan.shortest) * i / (n - 1);
    // The clamp keeps the count within two register bytes and at one line or more, so it never
    // equals the initial `previous` of 0. Counts do not fall as i grows, so comparing with the
    // last one finds every repeat; the result can be shorter than asked.
    const long lines = std::clamp(std::lround(seconds / lineSeconds), 1L, 0xFFFFL);
    if (lines == previous) continue;  // two steps in one line time: the range is too narrow
    previous = static_cast<int>(lines);
    SweepPoint point;
    // Records the exposure after rounding, not the one requested. At 29.62963e-6 s per line,
    // 0.0325 s is 1096.875 lines, rounded to 1097 = 0x0449: the writes are 0x04 and 0x49, and the
    // exposure noted is about 0.032504 s.
    point.exposureSeconds = static_cast<double>(lines) * lineSeconds;
    point.writes = {{plan.exposureHigh, static_cast<int>(lines >> 8)},
                    {plan.exposureLow, static_cast<int>(lines & 0xFF)}};
    out.push_back(std::move(point));
  }
  if (out.size() < 3)
    return Fail(FailureKind::kInvalid, "the range holds fewer than three whole line times");
  return out;
}

// Takes the steps as an argument because a generated sweep has none in the plan. The set only
// answers "seen already"; the vector keeps the order.
std::vector<int> SweepRegisters(const SweepPlan& plan, const std::vector<SweepPoint>& steps) {
  std::vector<int> out;
  std::set<int> seen;
  auto add = [&](const std::vector<SweepWrite>& writes) {
    for (const SweepWrite& w : writes)
      if (seen.insert(w.address).second) out.push_back(w.address);
  };
  add(plan.manual);
  for (const SweepPoint& s : steps) add(s.writes);
  add(plan.restore);
  return out;
}

Result<SweepPlan> LoadSweepPlan(const std::string& nameOrPath) {
  // The word is matched before any file is tried, so a file of that name needs a path such as
  // "./simulated".
  if (nameOrPath == "simulated")
    return ParseSweepPlan(SimulatedBoardSweepText(), "the simulated board's sweep");
  std::string why;
  std::FILE* file = OpenRegularFile(nameOrPath, &why);
  if (file == nullptr)
    return Fail(FailureKind::kFile, "cannot read the sweep " + nameOrPath + ": " + why);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
  // before fclose. Without it a half-read sweep could parse as a complete one.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Fail(FailureKind::kFile, "cannot read the sweep " + nameOrPath);
  return ParseSweepPlan(text, nameOrPath);
}

const std::string& SimulatedBoardSweepText() {
  // The manual block of tessaro-sim(1): 0x3F00 bit 0 manual, bit 1 linear output; 0x3F01/02
  // the exposure in lines; 0x3F03/04 the gain in 1/256. A line is 1 / (30 x 750) s at 720p and
  // 1 / (30 x 1125) s at 1080p; a frame holds its lines less 2 of exposure.
  static const std::string text =
      "name    the simulated board's manual mode\n"
      "manual  0x3F00 0x03  0x3F03 0x01  0x3F04 0x00\n"
      "restore 0x3F00 0x00\n"
      "exposure 0x3F01 0x3F02 44.444444444444e-6 720\n"
      "exposure 0x3F01 0x3F02 29.629629629630e-6 1080\n"
      "range   0.0002 0.0325\n";
  return text;
}

}  // namespace tessaro

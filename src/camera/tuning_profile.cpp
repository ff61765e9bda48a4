// Tuning profile files and their application to a driver.
#include "camera/tuning_profile.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "base/file_io.h"
#include "camera/image_settings.h"
#include "camera/sensor_driver.h"

namespace tessaro {
namespace {

// Turns a TuningProfile into INI text and back, moves that text to and from disk, and sends a
// profile to a driver. Rows of kImageSettings drive all of it: they give the key names, the ranges
// and the order, and Get and Set link a row to its struct member. Loading runs from LoadProfile
// through ParseProfile, which gives a profile only if each row was seen exactly once. Saving runs
// from ProfileText into a ReplacingFile. The functions keep no state between calls.
long long Get(const TuningProfile& p, std::size_t field) {
  switch (kImageSettings[field].setting) {
    case ImageSetting::kBrightness:
      return p.brightness;
    case ImageSetting::kContrast:
      return p.contrast;
    case ImageSetting::kSaturation:
      return p.saturation;
    case ImageSetting::kSharpness:
      return p.sharpness;
    case ImageSetting::kExposure:
      return p.exposure;
    case ImageSetting::kWdr:
      return p.wdr;
    case ImageSetting::kFrameRate:
      return p.frameRate;
    case ImageSetting::kPowerFrequency:
      return p.powerFrequency;
    case ImageSetting::kColorMode:
      break;
  }
  // Colour mode leaves the switch by break to get here, so the function returns a value on every
  // path.
  return p.colorMode;
}

// The casts narrow without a check, so v must already lie in the row's range. ParseProfile checks
// first; SetProfileValue leaves that to its caller.
void Set(TuningProfile& p, std::size_t field, long long v) {
  switch (kImageSettings[field].setting) {
    case ImageSetting::kBrightness:
      p.brightness = static_cast<int>(v);
      break;
    case ImageSetting::kContrast:
      p.contrast = static_cast<int>(v);
      break;
    case ImageSetting::kSaturation:
      p.saturation = static_cast<int>(v);
      break;
    case ImageSetting::kSharpness:
      p.sharpness = static_cast<int>(v);
      break;
    case ImageSetting::kExposure:
      p.exposure = static_cast<int>(v);
      break;
    case ImageSetting::kWdr:
      p.wdr = static_cast<int>(v);
      break;
    case ImageSetting::kFrameRate:
      p.frameRate = static_cast<std::uint32_t>(v);
      break;
    case ImageSetting::kPowerFrequency:
      p.powerFrequency = static_cast<int>(v);
      break;
    case ImageSetting::kColorMode:
      p.colorMode = static_cast<int>(v);
      break;
  }
}

// Returns a view into the caller's text, not a copy. The '\r' is dropped only at the end, which
// lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ProfileText(const TuningProfile& profile, std::string_view name) {
  std::string text = "# Tessaro tuning profile: " + std::string(name) + "\n[image]\n";
  // The range text stands behind a ';', which ParseProfile cuts off, so the output reads back. A
  // name that passes IsValidProfileName has no newline and stays inside the first comment line.
  for (std::size_t i = 0; i < kImageSettings.size(); ++i) {
    text += std::string(kImageSettings[i].profileKey) + " = " + std::to_string(Get(profile, i)) +
            "  ; " + std::string(kImageSettings[i].rangeText) + '\n';
  }
  return text;
}

std::optional<TuningProfile> ParseProfile(std::string_view text, std::string& error) {
  TuningProfile profile;
  std::array<bool, kImageSettings.size()> seen{};
  int lineNumber = 0;
  // Captures lineNumber by reference, so the message carries the line being read at the time of
  // the call.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline gives npos. It needs its own case: npos + 1 wraps to 0, and
    // text would never get shorter.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A comment runs from ';' or '#' to the end of the line.
    if (const std::size_t comment = line.find_first_of(";#"); comment != std::string_view::npos) {
      line = line.substr(0, comment);
    }
    line = Trim(line);
    // The header may stand anywhere, repeat or be absent. Another header such as "[audio]" has no
    // '=' and fails below.
    if (line.empty() || line == "[image]") continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("not a \"key = value\" line");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    std::size_t field = 0;
    while (field < kImageSettings.size() && kImageSettings[field].profileKey != key) ++field;
    if (field == kImageSettings.size()) return fail("unknown setting \"" + std::string(key) + "\"");
    if (seen[field]) return fail(std::string(key) + " is given twice");
    long long number = 0;
    const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must fill the whole value: "12x" stops at the x, "0x10" stops after the 0, and
    // "+5" is refused because from_chars takes no plus sign.
    if (ec != std::errc() || rest != value.data() + value.size() || value.empty()) {
      return fail(std::string(key) + " = \"" + std::string(value) + "\" is not a whole number");
    }
    if (number < kImageSettings[field].minimum || number > kImageSettings[field].maximum) {
      return fail(std::string(key) + " = " + std::to_string(number) + " is outside " +
                  std::to_string(kImageSettings[field].minimum) + ".." +
                  std::to_string(kImageSettings[field].maximum));
    }
    Set(profile, field, number);
    seen[field] = true;
  }
  // Without this pass a missing key would silently keep the default from TuningProfile.
  for (std::size_t i = 0; i < kImageSettings.size(); ++i) {
    if (!seen[i]) {
      error = "the setting " + std::string(kImageSettings[i].profileKey) + " is missing";
      return std::nullopt;
    }
  }
  return profile;
}

std::optional<TuningProfile> LoadProfile(const std::string& path, std::string& error) {
  std::string why;
  const int fd = OpenRegularFileDescriptor(path, &why);
  if (fd < 0) {
    error = path + ": " + why;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // The size is tested after each read, so text may pass the limit by up to one buffer. That
  // excess is what the check below detects; a file of exactly 65536 bytes is still accepted.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxProfileBytes) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Saved before close, which may overwrite errno.
  const int readError = n < 0 ? errno : 0;
  ::close(fd);
  if (readError != 0) {
    error = path + ": " + ErrorText(readError);
    return std::nullopt;
  }
  if (text.size() > kMaxProfileBytes) {
    error = path + ": too large for a profile";
    return std::nullopt;
  }
  std::optional<TuningProfile> profile = ParseProfile(text, why);
  if (!profile) error = path + ": " + why;
  return profile;
}

bool SaveProfile(const std::string& path, const TuningProfile& profile, std::string_view name,
                 std::string& error) {
  const std::string text = ProfileText(profile, name);
  ReplacingFile file;
  // The || chain stops at the first failure, so Commit runs only after Open and Write have both
  // succeeded.
  if (!file.Open(path) ||
      !file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      !file.Commit()) {
    error = path + ": " + file.Error();
    return false;
  }
  return true;
}

bool IsValidProfileName(std::string_view name) {
  // Refusing a leading dot rules out "." and ".."; the slash is refused by the character list
  // below. Comparing with Trim refuses blanks at either end.
  if (name.empty() || name.size() > 100 || name.front() == '.' || Trim(name) != name) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ' ';
    if (!ok) return false;
  }
  return true;
}

void ApplyProfile(SensorDriver& driver, const TuningProfile& profile) {
  for (std::size_t i = 0; i < kImageSettings.size(); ++i) {
    ApplyImageSetting(driver, kImageSettings[i].setting, Get(profile, i));
  }
}

long long ProfileValue(const TuningProfile& profile, ImageSetting setting) {
  // The enumerator's value serves as the row index, so kImageSettings must stay in the order of
  // ImageSetting; otherwise another setting's value would come back.
  return Get(profile, static_cast<std::size_t>(setting));
}

void SetProfileValue(TuningProfile& profile, ImageSetting setting, long long value) {
  Set(profile, static_cast<std::size_t>(setting), value);
}

}  // namespace tessaro

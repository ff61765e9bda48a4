// Tuning profiles: the main window's image settings under a name, kept as a small INI file that
// people can read, and applied to a sensor driver with the calls the controls would make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

class SensorDriver;

struct TuningProfile {
  int brightness = 128;  // sliders 0..255
  int contrast = 128;
  int saturation = 128;
  int sharpness = 128;
  int exposure = 0;              // slider 0..100
  int wdr = 128;                 // slider 0..255
  std::uint32_t frameRate = 30;  // the frame-rate box: any unsigned 32-bit number
  int powerFrequency = 0;        // 0 = 50 Hz, 1 = 60 Hz
  int colorMode = 0;             // 0 = black and white, 1 = colour
  friend bool operator==(const TuningProfile&, const TuningProfile&) = default;
};

inline constexpr std::string_view kProfileExtension = ".ini";
// Profiles are a few hundred bytes; anything much larger is not one.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{64} * 1024;

// The file text: a comment with the name, then one "key = value" line per setting.
std::string ProfileText(const TuningProfile& profile, std::string_view name);

// Reads a profile. Every setting must be present once, in range, and nothing else may stand in
// the file but comments and blank lines: a profile is taken whole or not at all. nullopt with
// one line in `error` saying where and why.
std::optional<TuningProfile> ParseProfile(std::string_view text, std::string& error);

// Reads and parses a profile file (a regular file of sane size).
std::optional<TuningProfile> LoadProfile(const std::string& path, std::string& error);

// Writes a profile file whole (through a temporary file); false with the reason in `error`.
bool SaveProfile(const std::string& path, const TuningProfile& profile, std::string_view name,
                 std::string& error);

// A profile name as a file name: letters, digits, '-', '_', '.' and spaces, not starting with
// a dot, at most 100 characters. False for anything else (it would leave the profile folder).
bool IsValidProfileName(std::string_view name);

// The driver calls of the controls, in a fixed order: brightness, contrast, saturation,
// sharpness, exposure, WDR, frame rate, mains frequency, colour mode.
void ApplyProfile(SensorDriver& driver, const TuningProfile& profile);

enum class ImageSetting;
// One setting of a profile by its row of the image settings table.
long long ProfileValue(const TuningProfile& profile, ImageSetting setting);
void SetProfileValue(TuningProfile& profile, ImageSetting setting, long long value);

}  // namespace tessaro

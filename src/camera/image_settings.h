// The image settings of a camera in one table: the names the command line and scripts use, the
// profile file's keys, the ranges of the window's controls, what the window journals a change
// as, and the driver operation that carries it out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "camera/sensor_driver.h"

namespace tessaro {

enum class ImageSetting {
  kBrightness,
  kContrast,
  kSaturation,
  kSharpness,
  kExposure,
  kWdr,
  kFrameRate,
  kPowerFrequency,
  kColorMode,
};

struct ImageSettingRow {
  ImageSetting setting;
  std::string_view name;        // tessaro-cli set, the Python module
  std::string_view profileKey;  // tuning profile files
  long long minimum;
  long long maximum;
  std::string_view rangeText;      // what a profile file says of the range
  std::string_view journalOrigin;  // the window's control, as the register journal names it
  void (SensorDriver::*operation)(int);
};

// In the order a profile is written and applied (the controls' order).
// clang-format off
inline constexpr std::array<ImageSettingRow, 9> kImageSettings = {{
//   setting                         name          profile key        min  max          range                             journalled as         driver operation
    {ImageSetting::kBrightness,     "brightness", "brightness",      0,   255,         "0..255",                         "Brightness slider", &SensorDriver::SetBrightness},
    {ImageSetting::kContrast,       "contrast",   "contrast",        0,   255,         "0..255",                         "Contrast slider",   &SensorDriver::SetContrast},
    {ImageSetting::kSaturation,     "saturation", "saturation",      0,   255,         "0..255",                         "Saturation slider", &SensorDriver::SetSaturation},
    {ImageSetting::kSharpness,      "sharpness",  "sharpness",       0,   255,         "0..255",                         "Sharpness slider",  &SensorDriver::SetSharpness},
    {ImageSetting::kExposure,       "exposure",   "exposure",        0,   100,         "0..100",                         "Exposure slider",   &SensorDriver::SetExposure},
    {ImageSetting::kWdr,            "wdr",        "wdr",             0,   255,         "0..255",                         "WDR slider",        &SensorDriver::SetWdr},
    {ImageSetting::kFrameRate,      "fps",        "frame_rate",      0,   4294967295LL, "frames per second",             "FPS Set",           &SensorDriver::SetFrameRate},
    {ImageSetting::kPowerFrequency, "power",      "power_frequency", 0,   1,           "0 = 50 Hz, 1 = 60 Hz",           "PowerFre Set",      &SensorDriver::SetPowerFrequency},
    {ImageSetting::kColorMode,      "color",      "color_mode",      0,   1,           "0 = black and white, 1 = colour", "Color Set",         &SensorDriver::SetColorMode},
}};
// clang-format on

const ImageSettingRow& ImageSettingInfo(ImageSetting setting);
// The row of a command-line name ("brightness", "fps", ...); null for another text.
const ImageSettingRow* FindImageSetting(std::string_view name);
// The command-line names, comma-separated, for messages.
std::string_view ImageSettingNames();

// Makes the driver call of one setting. The frame rate travels as the 32-bit number the
// window's box holds; the driver takes it as a signed integer of the same bits.
void ApplyImageSetting(SensorDriver& driver, ImageSetting setting, long long value);

// Whether the driver for that camera type sends anything for the setting. The driver itself is
// asked, on a link that only counts its frames, so the answer cannot drift from what it does.
bool DriverAppliesSetting(int typeCode, ImageSetting setting);

}  // namespace tessaro

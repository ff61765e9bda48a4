// The image settings table's lookups and the driver call of one setting.
#include "camera/image_settings.h"

namespace tessaro {

static_assert(
    [] {
      for (std::size_t i = 0; i < kImageSettings.size(); ++i) {
        if (static_cast<std::size_t>(kImageSettings[i].setting) != i) return false;
      }
      return true;
    }(),
    "the table's rows stand in the order of ImageSetting");

const ImageSettingRow& ImageSettingInfo(ImageSetting setting) {
  return kImageSettings[static_cast<std::size_t>(setting)];
}

const ImageSettingRow* FindImageSetting(std::string_view name) {
  for (const ImageSettingRow& row : kImageSettings) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string_view ImageSettingNames() {
  return "brightness, contrast, saturation, sharpness, exposure, wdr, fps, power, color";
}

void ApplyImageSetting(SensorDriver& driver, ImageSetting setting, long long value) {
  const int bits = static_cast<int>(static_cast<std::uint32_t>(value));
  (driver.*ImageSettingInfo(setting).operation)(bits);
}

}  // namespace tessaro

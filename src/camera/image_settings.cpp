// The image settings table's lookups and the driver call of one setting.
#include "camera/image_settings.h"

#include <algorithm>
#include <memory>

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
  // Keeps the low 32 bits without a range check: 4294967295 reaches the driver as -1.
  const int bits = static_cast<int>(static_cast<std::uint32_t>(value));
  (driver.*ImageSettingInfo(setting).operation)(bits);
}

namespace {

// A link that takes every frame and sends none anywhere.
class CountingHandle final : public CaptureHandle {
 public:
  Result<void> Send(std::span<const std::uint8_t>) override {
    ++frames;
    return {};
  }
  int Next(CapturedFrame&) override { return kNextBreak; }
  void BreakLoop() override {}
  std::string Name() const override { return "dry run"; }
  int frames = 0;
};

class NoPauses final : public Pacer {
 public:
  void PauseMs(int) override {}
};

}  // namespace

bool DriverAppliesSetting(int typeCode, ImageSetting setting) {
  CountingHandle link;
  NoPauses pacer;
  DriverContext context;
  context.pacer = &pacer;
  std::unique_ptr<SensorDriver> driver = CreateCameraDriver(typeCode, &link, context);
  if (!driver) return false;
  // Both ends of the range: a driver may write for some values only.
  const ImageSettingRow& row = ImageSettingInfo(setting);
  const long long top = std::min<long long>(row.maximum, 255);
  ApplyImageSetting(*driver, setting, row.minimum);
  ApplyImageSetting(*driver, setting, top);
  return link.frames > 0;
}

}  // namespace tessaro

// The driver for boards with the NT99141 sensor (bus address 0x54).
#pragma once

#include "camera/sensor_driver.h"

namespace tessaro {

inline constexpr int kNt99141BusAddress = 0x54;
inline constexpr const char* kNt99141TableFile = "NT99141_Setting.txt";

class Nt99141Driver : public SensorDriver {
 public:
  explicit Nt99141Driver(CaptureHandle* captureHandle, DriverContext context = {});

  int Init() override;
  void SetBrightness(int value) override;
  void SetContrast(int value) override;
  void SetSaturation(int value) override;
  void SetSharpness(int value) override;
  void SetColorMode(int value) override;
  // Frame rate and mains frequency are written together, as one of six tables.
  void SetFrameRate(int value) override;
  void SetPowerFrequency(int value) override;
  void SetExposure(int value) override;

 private:
  // Most settings end with this write, which makes the sensor take them up.
  void WriteUpdate();
};

}  // namespace tessaro

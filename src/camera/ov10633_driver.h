// The driver for boards with the OV10633 sensor (bus address 0x60), camera types "OV" and "OV-IR".
#pragma once

#include "camera/sensor_driver.h"

namespace tessaro {

inline constexpr int kOv10633BusAddress = 0x60;
inline constexpr const char* kOv10633TableFile = "ov10633.txt";

// Each operation writes a fixed block chosen by its argument; nothing is remembered between calls.
class Ov10633Driver : public SensorDriver {
 public:
  explicit Ov10633Driver(CaptureHandle* captureHandle, DriverContext context = {});

  int Init() override;
  void SetBrightness(int value) override;
  void SetContrast(int value) override;
  void SetSaturation(int value) override;
  void SetSharpness(int value) override;
  void SetColorMode(int value) override;
  // 0 (50 Hz) writes 0x01 into 0xC45E, any other value (60 Hz) 0x02.
  void SetPowerFrequency(int value) override;
  // Settings whose index passes the last table entry use that entry.
  void SetExposure(int value) override;
  void SetWdr(int value) override;

 private:
  void WriteOpening();
  void WriteClosingPair();
};

}  // namespace tessaro

// NT99141 settings as register writes; frame rate and mains frequency as whole tables.
#include "camera/nt99141_driver.h"

#include <algorithm>
#include <cstdint>

#include "camera/nt99141_tables.h"

namespace tessaro {

namespace {

constexpr int kUpdateRegister = 0x3060;
constexpr int kUpdateValue = 0x01;

int Limit(long long v, int low, int high) {
  return static_cast<int>(std::clamp<long long>(v, low, high));
}

// ⌊e × percent / 100⌋ exactly, limited to one register byte: an exposure register must not get
// the wrapped low byte of a product above 255.
int ExposureProduct(int e, int percent) { return std::min(e * percent / 100, 0xFF); }

nt99141::FrameRateColumn ChooseTable(int frameRate, int powerFrequency) {
  using namespace nt99141;
  const bool at60Hz = powerFrequency == 1;
  if (frameRate == 12 || frameRate == 15) return at60Hz ? k12Or15At60Hz : k12Or15At50Hz;
  if (frameRate == 30) return at60Hz ? k30At60Hz : k30At50Hz;
  return at60Hz ? kOtherAt60Hz : kOtherAt50Hz;
}

}  // namespace

Nt99141Driver::Nt99141Driver(CaptureHandle* handle, DriverContext driverContext)
    : SensorDriver(handle, std::move(driverContext)) {
  SetModelDefaults(kNt99141BusAddress);
}

int Nt99141Driver::Init() {
  std::FILE* file = OpenTableFile(kNt99141TableFile);
  if (file == nullptr) return 0;
  // A rejected table is not an Init failure: only a file that cannot be opened is.
  LoadRegisterTable(file);
  std::fclose(file);
  return 1;
}

void Nt99141Driver::WriteUpdate() { WriteRegister(kUpdateRegister, kUpdateValue); }

void Nt99141Driver::SetBrightness(int value) {
  WriteRegister(0x32FC, value - 128);  // two's complement byte: 0 -> 0x80, 255 -> 0x7F
  WriteUpdate();
}

void Nt99141Driver::SetContrast(int value) {
  WriteRegister(0x32F2, value);
  WriteUpdate();
}

void Nt99141Driver::SetSaturation(int value) {
  WriteRegister(0x3364, value);
  WriteRegister(0x3365, value);
  WriteRegister(0x3366, Limit(static_cast<long long>(value) - 27, 0, 255));
  WriteRegister(0x3367, Limit(static_cast<long long>(value) - 48, 0, 255));
  WriteUpdate();
}

void Nt99141Driver::SetSharpness(int value) {
  const int s = Limit(7LL * value / 255, 0, 7);
  WriteRegister(0x3326, 7 - s);
  WriteUpdate();
  sharpness = value;
}

void Nt99141Driver::SetColorMode(int value) {
  WriteRegister(0x32F1, value != 0 ? 0x00 : 0x01);
  WriteUpdate();
}

void Nt99141Driver::SetFrameRate(int value) {
  frameRate = value;
  const nt99141::FrameRateColumn column = ChooseTable(frameRate, powerFrequency);
  for (const nt99141::FrameRateEntry& entry : nt99141::kFrameRateTables) {
    WriteRegister(entry.reg, entry.values[column]);
  }
}

void Nt99141Driver::SetPowerFrequency(int value) {
  powerFrequency = value;
  SetFrameRate(frameRate);
}

void Nt99141Driver::SetExposure(int value) {
  const int e = std::clamp(value, 3, 240);
  WriteRegister(0x32B8, ExposureProduct(e, 112));
  WriteRegister(0x32B9, ExposureProduct(e, 88));
  WriteRegister(0x32BC, e);
  WriteRegister(0x32BD, ExposureProduct(e, 107));
  WriteRegister(0x32BE, ExposureProduct(e, 93));
  exposure = e;
}

}  // namespace tessaro

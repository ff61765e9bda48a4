// OV10633 settings as blocks of register writes from constant tables.
#include "camera/ov10633_driver.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/prompts.h"
#include "camera/ov10633_tables.h"

namespace tessaro {

namespace {

// Contrast, saturation, sharpness, colour mode and exposure put their writes between 0xC3 and the
// pair 0x03, 0x43 on this register; brightness and mains frequency go without.
constexpr int kFramingRegister = 0x6F00;
constexpr int kOpeningValue = 0xC3;
constexpr int kClosingFirstValue = 0x03;
constexpr int kClosingSecondValue = 0x43;
constexpr int kColourSwitchRegister = 0xC314;
constexpr int kColourSwitchPauseMs = 100;
constexpr std::string_view kReadFileFailed = "ReadFile Failed";

// (steps × a) div 255, at most `steps`; arguments below 0 select row 0.
int RowIndex(int value, int steps) {
  // `steps` is the table's row count minus one. The product is 64-bit so that no int argument
  // overflows it. With 6 steps, 128 gives 768 / 255 = row 3, and the last row is reached only from
  // 255 up.
  return static_cast<int>(
      std::clamp<long long>(steps * static_cast<long long>(value) / 255, 0, steps));
}

constexpr int SharpnessRegisterCount() {
  int count = 0;
  for (const auto& range : ov10633::kSharpnessRanges) count += range.last - range.first + 1;
  return count;
}
// SetSharpness walks the ranges and a row with one running index, so a range changed without its
// row values must not compile.
static_assert(SharpnessRegisterCount() == ov10633::kSharpnessValues);

// Each coefficient into two consecutive registers, high byte (two's complement) first.
template <typename Write>
void WriteCoefficients(const ov10633::ColourCoefficients& coefficients, Write write) {
  auto group = [&](int firstRegister, const std::array<std::int16_t, 9>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      // Going through unsigned keeps both halves within 0..255: -78 becomes 0xFFB2 and is sent as
      // 0xFF, 0xB2. Shifting the signed value would pass -1 as the high byte.
      const auto bits = static_cast<std::uint16_t>(values[k]);
      const int reg = firstRegister + static_cast<int>(2 * k);
      write(reg, bits >> 8);
      write(reg + 1, bits & 0xFF);
    }
  };
  group(ov10633::kColourFirstGroupRegister, coefficients.firstGroup);
  group(ov10633::kColourSecondGroupRegister, coefficients.secondGroup);
}

}  // namespace

Ov10633Driver::Ov10633Driver(CaptureHandle* handle, DriverContext driverContext)
    : SensorDriver(handle, std::move(driverContext)) {
  SetModelDefaults(kOv10633BusAddress);
}

int Ov10633Driver::Init() {
  std::FILE* file = OpenTableFile(kOv10633TableFile);
  if (file == nullptr) return 0;
  // A rejected table is reported but is not an Init failure.
  if (LoadRegisterTable(file) == 0 && prompts() != nullptr) prompts()->Message(kReadFileFailed);
  std::fclose(file);
  return 1;
}

void Ov10633Driver::WriteOpening() { WriteRegister(kFramingRegister, kOpeningValue); }

void Ov10633Driver::WriteClosingPair() {
  WriteRegister(kFramingRegister, kClosingFirstValue);
  WriteRegister(kFramingRegister, kClosingSecondValue);
}

// SetExposure writes these two registers as well, so whichever of the two is called last decides
// their values.
void Ov10633Driver::SetBrightness(int value) {
  const auto& row = ov10633::kBrightnessRows[RowIndex(value, 6)];
  WriteRegister(0xC464, row[0]);
  WriteRegister(0xC465, row[1]);
}

void Ov10633Driver::SetContrast(int value) {
  // Arguments 128 to 159 select row 4, the straight line in steps of 16; lower rows flatten the
  // curve around its fixed middle point 128, higher rows steepen it.
  const auto& curve = ov10633::kContrastCurves[RowIndex(value, 8)];
  WriteOpening();
  for (std::size_t k = 0; k < curve.size(); ++k) {
    WriteRegister(ov10633::kContrastFirstRegister + static_cast<int>(k), curve[k]);
  }
  WriteClosingPair();
}

void Ov10633Driver::SetSaturation(int value) {
  WriteOpening();
  // These are the same 36 registers that SetColorMode fills, so the later call replaces the
  // other's coefficients. Arguments up to 42 select row 0, all zeros, the same coefficients as
  // black and white.
  WriteCoefficients(ov10633::kSaturationRows[RowIndex(value, 6)],
                    [this](int reg, int v) { WriteRegister(reg, v); });
  WriteClosingPair();
}

void Ov10633Driver::SetSharpness(int value) {
  const auto& row = ov10633::kSharpnessRows[RowIndex(value, 4)];
  WriteOpening();
  std::size_t k = 0;
  for (const auto& range : ov10633::kSharpnessRanges) {
    for (int reg = range.first; reg <= range.last; ++reg) WriteRegister(reg, row[k++]);
  }
  WriteClosingPair();
}

void Ov10633Driver::SetColorMode(int value) {
  static constexpr ov10633::ColourCoefficients kBlackAndWhite{};
  // The switch register stays at 0x01 while the coefficients change and goes back to 0x00 last,
  // with a pause on either side of the block.
  WriteRegister(kColourSwitchRegister, 0x01);
  Pause(kColourSwitchPauseMs);
  WriteOpening();
  WriteCoefficients(value != 0 ? ov10633::kColourCoefficients : kBlackAndWhite,
                    [this](int reg, int v) { WriteRegister(reg, v); });
  WriteClosingPair();
  WriteRegister(kFramingRegister, kClosingSecondValue);  // the colour switch ends with 0x43 twice
  Pause(kColourSwitchPauseMs);
  WriteRegister(kColourSwitchRegister, 0x00);
}

void Ov10633Driver::SetPowerFrequency(int value) {
  WriteRegister(0xC45F, 0x01);
  WriteRegister(0xC460, 0x01);
  WriteRegister(0xC45E, value == 0 ? 0x01 : 0x02);
}

void Ov10633Driver::SetExposure(int value) {
  // The scale runs to 43 but the table ends at index 10, which 60 already reaches (2580 / 255 =
  // 10); every higher argument gives the same entry.
  const int b = static_cast<int>(
      std::clamp<long long>(43 * static_cast<long long>(value) / 255, 0,
                            static_cast<long long>(ov10633::kExposureEntries.size()) - 1));
  const ov10633::ExposureEntry& entry = ov10633::kExposureEntries[b];
  WriteOpening();
  WriteRegister(0xC46A, entry.c46a);
  WriteRegister(0xC46D, entry.c46d);
  WriteRegister(0xC464, entry.c464);
  WriteRegister(0xC465, entry.c465);
  WriteRegister(0xC470, 0x20);
  WriteRegister(0xC471, 0x18);
  WriteRegister(0xC472, 0x04);
  WriteRegister(0xC473, 0x08);
  // Arguments up to 23 give an index below 4, and 24 to 35 give 4 or 5. From index 6 up these two
  // registers are not written and keep what they last held.
  if (b < 4) {
    WriteRegister(0xC474, 0x0C);
    WriteRegister(0xC475, 0x0C);
  } else if (b < 6) {
    WriteRegister(0xC474, 0x0F);
    WriteRegister(0xC475, 0x0F);
  }
  WriteClosingPair();
}

void Ov10633Driver::SetWdr(int value) {
  // Each half of the slider runs through the same eight steps, told apart by `high`. For 200, high
  // is 1, the rest 72, the shift 4 and the byte written 0x10.
  const int high = value >= 128 ? 1 : 0;
  const int rest = value >= 128 ? value - 128 : value;
  // Outside the slider's range the shift stays within one byte: below 0 as 0, above 127 as 127.
  const int shift = std::clamp(rest / 16, 0, 7);
  WriteRegister(kFramingRegister, kClosingFirstValue);
  WriteRegister(0xC454, 0x00);
  WriteRegister(0xC4B1, 0x02);
  WriteRegister(0xC4B2, high);
  WriteRegister(0xC4B3, 1 << shift);
  WriteClosingPair();
}

}  // namespace tessaro

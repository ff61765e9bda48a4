// OV10633: each operation's block of register writes, row boundaries and framing.
#include "camera/ov10633_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "camera/register_trace.h"
#include "support/recording_link.h"

namespace tessaro::testing {
namespace {

constexpr int kBus = 0x60;
Step O(int reg, int value) { return W(kBus, reg, value); }
const Step kOpening = O(0x6F00, 0xC3);
const Step kClose1 = O(0x6F00, 0x03);
const Step kClose2 = O(0x6F00, 0x43);

std::vector<Step> Record(const std::function<void(Ov10633Driver&)>& operation) {
  RecordingLink link;
  Ov10633Driver driver(&link, {&link, nullptr});
  operation(driver);
  return Trace(link);
}

// The 36 writes of eighteen signed coefficients, high byte first, as the sensor expects them.
std::vector<Step> CoefficientWrites(const std::vector<int>& coefficients) {
  std::vector<Step> out;
  for (std::size_t k = 0; k < coefficients.size(); ++k) {
    const int reg = (k < 9 ? 0xC31E : 0xC336) + 2 * static_cast<int>(k % 9);
    const int bits = coefficients[k] & 0xFFFF;
    out.push_back(O(reg, bits >> 8));
    out.push_back(O(reg + 1, bits & 0xFF));
  }
  return out;
}

std::vector<Step> Framed(const std::vector<Step>& body) {
  std::vector<Step> out{kOpening};
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(kClose1);
  out.push_back(kClose2);
  return out;
}

struct BrightnessCase {
  int a;
  int c464;
  int c465;
};

class Ov10633Brightness : public ::testing::TestWithParam<BrightnessCase> {};

// Catches an off-by-one at any row boundary of (6 x a) div 255, or a missing cap or floor.
TEST_P(Ov10633Brightness, PicksRowByIndex) {
  const BrightnessCase c = GetParam();
  EXPECT_EQ(Record([&](auto& d) { d.SetBrightness(c.a); }),
            (std::vector<Step>{O(0xC464, c.c464), O(0xC465, c.c465)}));
}

INSTANTIATE_TEST_SUITE_P(
    RowBoundaries, Ov10633Brightness,
    ::testing::Values(BrightnessCase{-1, 0x78, 0x00}, BrightnessCase{0, 0x78, 0x00},
                      BrightnessCase{42, 0x78, 0x00}, BrightnessCase{43, 0x80, 0x00},
                      BrightnessCase{84, 0x80, 0x00}, BrightnessCase{85, 0x84, 0x00},
                      BrightnessCase{127, 0x84, 0x00}, BrightnessCase{128, 0x88, 0x00},
                      BrightnessCase{169, 0x88, 0x00}, BrightnessCase{170, 0x88, 0x80},
                      BrightnessCase{212, 0x88, 0x80}, BrightnessCase{213, 0x89, 0x00},
                      BrightnessCase{254, 0x89, 0x00}, BrightnessCase{255, 0x89, 0x80},
                      BrightnessCase{100000, 0x89, 0x80}));

// Catches a wrong curve register range or framing; 128 selects the straight curve.
TEST(Ov10633, ContrastWritesFramedCurve) {
  std::vector<Step> body;
  for (int k = 0; k < 15; ++k) body.push_back(O(0xC4E4 + k, 16 * (k + 1)));
  EXPECT_EQ(Record([](auto& d) { d.SetContrast(128); }), Framed(body));
}

// Catches an off-by-one at the (8 x a) div 255 row boundaries: the first curve point of each
// row differs.
TEST(Ov10633, ContrastRowBoundaries) {
  const std::vector<std::pair<int, int>> cases = {
      {-3, 31},  {0, 31},   {31, 31},  {32, 27}, {63, 27}, {64, 23}, {95, 23}, {96, 20}, {127, 20},
      {159, 16}, {160, 12}, {191, 12}, {192, 9}, {223, 9}, {224, 5}, {254, 5}, {255, 1}, {999, 1}};
  for (auto [a, firstPoint] : cases) {
    const auto steps = Record([value = a](auto& d) { d.SetContrast(value); });
    ASSERT_EQ(steps.size(), 18u) << "a=" << a;
    EXPECT_EQ(steps[1], O(0xC4E4, firstPoint)) << "a=" << a;
  }
}

// Catches a wrong byte order or sign handling of the coefficients and a wrong second group
// start; row 6 is checked whole, other rows at their first coefficient.
TEST(Ov10633, SaturationWritesCoefficientPairs) {
  EXPECT_EQ(Record([](auto& d) { d.SetSaturation(255); }),
            Framed(CoefficientWrites({342, -314, -29, -37, 122, -85, -56, -120, 176,  //
                                      310, -275, -35, -38, 125, -86, -43, -141, 184})));
  const auto row1 = Record([](auto& d) { d.SetSaturation(43); });
  ASSERT_EQ(row1.size(), 39u);
  EXPECT_EQ(
      std::vector<Step>(row1.begin() + 1, row1.begin() + 5),
      (std::vector<Step>{O(0xC31E, 0x00), O(0xC31F, 0x56), O(0xC320, 0xFF), O(0xC321, 0xB2)}));
  const std::vector<std::pair<int, int>> firstCoefficient = {
      {-1, 0}, {42, 0}, {43, 86}, {85, 171}, {128, 214}, {170, 257}, {213, 300}, {254, 300}};
  for (auto [a, coefficient] : firstCoefficient) {
    const auto steps = Record([value = a](auto& d) { d.SetSaturation(value); });
    ASSERT_EQ(steps.size(), 39u) << "a=" << a;
    EXPECT_EQ(steps[1], O(0xC31E, coefficient >> 8)) << "a=" << a;
    EXPECT_EQ(steps[2], O(0xC31F, coefficient & 0xFF)) << "a=" << a;
  }
}

// Catches writing a gap register, a wrong register order, or an off-by-one row: checks the 60
// registers against the ranges and each row by values where the rows differ.
TEST(Ov10633, SharpnessRegistersAndRows) {
  std::vector<int> registers;
  for (auto [first, last] : std::vector<std::pair<int, int>>{{0x521A, 0x5220},
                                                             {0x5222, 0x522F},
                                                             {0x5242, 0x5256},
                                                             {0x5288, 0x5289},
                                                             {0x528C, 0x5291},
                                                             {0x5293, 0x5293},
                                                             {0x52C8, 0x52C9},
                                                             {0x52CC, 0x52D1},
                                                             {0x52D3, 0x52D3}}) {
    for (int r = first; r <= last; ++r) registers.push_back(r);
  }
  ASSERT_EQ(registers.size(), 60u);

  struct RowCase {
    int a;
    int v521A, v524A, v5288, v528C, v52C8, v52CD;
  };
  const std::vector<RowCase> cases = {
      {-1, 6, 6, 16, 0, 16, 0},  {0, 6, 6, 16, 0, 16, 0},   {63, 6, 6, 16, 0, 16, 0},
      {64, 4, 4, 16, 0, 16, 0},  {127, 4, 4, 16, 0, 16, 0}, {128, 1, 3, 6, 0, 6, 4},
      {191, 1, 3, 6, 0, 6, 4},   {192, 1, 3, 6, 6, 16, 3},  {254, 1, 3, 6, 6, 16, 3},
      {255, 1, 3, 4, 10, 12, 6}, {4000, 1, 3, 4, 10, 12, 6}};
  for (const RowCase& c : cases) {
    const auto steps = Record([&](auto& d) { d.SetSharpness(c.a); });
    ASSERT_EQ(steps.size(), 63u) << "a=" << c.a;
    EXPECT_EQ(steps.front(), kOpening);
    EXPECT_EQ(steps[61], kClose1);
    EXPECT_EQ(steps[62], kClose2);
    std::vector<int> got;
    for (std::size_t k = 0; k < 60; ++k) got.push_back(steps[k + 1].reg);
    EXPECT_EQ(got, registers) << "a=" << c.a;
    auto valueOf = [&](int reg) {
      for (std::size_t k = 1; k < 61; ++k) {
        if (steps[k].reg == reg) return steps[k].value;
      }
      return -1;
    };
    EXPECT_EQ(valueOf(0x521A), c.v521A) << "a=" << c.a;
    EXPECT_EQ(valueOf(0x524A), c.v524A) << "a=" << c.a;
    EXPECT_EQ(valueOf(0x5288), c.v5288) << "a=" << c.a;
    EXPECT_EQ(valueOf(0x528C), c.v528C) << "a=" << c.a;
    EXPECT_EQ(valueOf(0x52C8), c.v52C8) << "a=" << c.a;
    EXPECT_EQ(valueOf(0x52CD), c.v52CD) << "a=" << c.a;
  }
}

// Catches a missing pause, a missing repeated 0x43, wrong coefficients or a wrong switch order.
TEST(Ov10633, ColorModeSequences) {
  auto expected = [](const std::vector<int>& coefficients) {
    std::vector<Step> out{O(0xC314, 0x01), P(100), kOpening};
    auto body = CoefficientWrites(coefficients);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {kClose1, kClose2, kClose2, P(100), O(0xC314, 0x00)});
    return out;
  };
  EXPECT_EQ(Record([](auto& d) { d.SetColorMode(1); }),
            expected({197, -181, -16, -24, 70, -46, -28, -69, 97,  //
                      177, -156, -21, -24, 72, -48, -19, -83, 102}));
  EXPECT_EQ(Record([](auto& d) { d.SetColorMode(0); }), expected(std::vector<int>(18, 0)));
  EXPECT_EQ(Record([](auto& d) { d.SetColorMode(7); }), Record([](auto& d) { d.SetColorMode(1); }));
  // Black and white writes the same 36 bytes as saturation row 0.
  const auto bw = Record([](auto& d) { d.SetColorMode(0); });
  const auto sat0 = Record([](auto& d) { d.SetSaturation(0); });
  EXPECT_EQ(std::vector<Step>(bw.begin() + 3, bw.begin() + 39),
            std::vector<Step>(sat0.begin() + 1, sat0.begin() + 37));
}

// Catches 50 Hz and 60 Hz writing the same value into 0xC45E.
TEST(Ov10633, PowerFrequencyChoicesDiffer) {
  const std::vector<std::pair<int, int>> cases = {{0, 0x01}, {1, 0x02}, {2, 0x02}, {-1, 0x02}};
  for (auto [f, v] : cases) {
    EXPECT_EQ(Record([choice = f](auto& d) { d.SetPowerFrequency(choice); }),
              (std::vector<Step>{O(0xC45F, 0x01), O(0xC460, 0x01), O(0xC45E, v)}))
        << "f=" << f;
  }
}

struct ExposureCase {
  int a;
  int c46a, c46d, c464, c465;
  int c474;  // -1: no writes to 0xC474/0xC475
};

class Ov10633Exposure : public ::testing::TestWithParam<ExposureCase> {};

// Catches a wrong index step, the 0x0C/0x0F/none rule off by one, a write order mix-up, and
// reading past the tables for settings above 65.
TEST_P(Ov10633Exposure, WritesEntryAndLimits) {
  const ExposureCase c = GetParam();
  std::vector<Step> body{O(0xC46A, c.c46a), O(0xC46D, c.c46d), O(0xC464, c.c464), O(0xC465, c.c465),
                         O(0xC470, 0x20),   O(0xC471, 0x18),   O(0xC472, 0x04),   O(0xC473, 0x08)};
  if (c.c474 >= 0) {
    body.push_back(O(0xC474, c.c474));
    body.push_back(O(0xC475, c.c474));
  }
  EXPECT_EQ(Record([&](auto& d) { d.SetExposure(c.a); }), Framed(body));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Ov10633Exposure,
    ::testing::Values(ExposureCase{0, 4, 4, 104, 0, 0x0C},     // b 0
                      ExposureCase{-9, 4, 4, 104, 0, 0x0C},    // below the slider: b 0
                      ExposureCase{5, 4, 4, 104, 0, 0x0C},     // b 0
                      ExposureCase{6, 8, 8, 112, 0, 0x0C},     // b 1
                      ExposureCase{23, 32, 24, 128, 0, 0x0C},  // b 3
                      ExposureCase{24, 48, 32, 132, 0, 0x0F},  // b 4
                      ExposureCase{30, 64, 40, 136, 0, 0x0F},  // b 5
                      ExposureCase{35, 64, 40, 136, 0, 0x0F},  // b 5
                      ExposureCase{36, 80, 56, 138, 147, -1},  // b 6
                      ExposureCase{60, 120, 96, 143, 65, -1},  // b 10
                      ExposureCase{65, 120, 96, 143, 65, -1},  // b 10
                      ExposureCase{66, 120, 96, 143, 65, -1},  // past the tables: last entry
                      ExposureCase{255, 120, 96, 143, 65, -1},
                      ExposureCase{1 << 30, 120, 96, 143, 65, -1}));

struct WdrCase {
  int a;
  int high;
  int bit;
};

class Ov10633Wdr : public ::testing::TestWithParam<WdrCase> {};

// Catches 0xC3 instead of 0x03 to open, a wrong split at 128, or a wrong shift per 16 steps.
TEST_P(Ov10633Wdr, WritesHalfAndBit) {
  const WdrCase c = GetParam();
  EXPECT_EQ(Record([&](auto& d) { d.SetWdr(c.a); }),
            (std::vector<Step>{kClose1, O(0xC454, 0x00), O(0xC4B1, 0x02), O(0xC4B2, c.high),
                               O(0xC4B3, c.bit), kClose1, kClose2}));
}

INSTANTIATE_TEST_SUITE_P(Values, Ov10633Wdr,
                         ::testing::Values(WdrCase{0, 0, 0x01}, WdrCase{15, 0, 0x01},
                                           WdrCase{16, 0, 0x02}, WdrCase{127, 0, 0x80},
                                           WdrCase{128, 1, 0x01}, WdrCase{143, 1, 0x01},
                                           WdrCase{144, 1, 0x02}, WdrCase{255, 1, 0x80},
                                           WdrCase{-5, 0, 0x01}, WdrCase{300, 1, 0x80}));

// Catches the OV10633 gaining a frame-rate block it does not have.
TEST(Ov10633, FrameRateSendsNothing) {
  EXPECT_TRUE(Record([](auto& d) { d.SetFrameRate(30); }).empty());
}

// Catches a null-handle driver sending, or skipping the colour switch pauses.
TEST(Ov10633, NullHandleKeepsOnlyColourPauses) {
  RecordingLink pacer;
  Ov10633Driver driver(nullptr, {&pacer, nullptr});
  driver.SetColorMode(1);
  driver.SetExposure(30);
  driver.SetSharpness(200);
  EXPECT_EQ(Trace(pacer), (std::vector<Step>{P(100), P(100)}));
}

}  // namespace
}  // namespace tessaro::testing

// CIEDE2000 against the published test pairs, and the sRGB to CIELAB conversion at its anchors.
#include "quality/colour_science.h"

#include <gtest/gtest.h>

#include <array>

namespace tessaro {
namespace {

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data, and mathematical observations", Color Res. Appl. 30 (2005), table 1:
// L1 a1 b1, L2 a2 b2, the difference to four decimals.
// clang-format off
constexpr std::array<std::array<double, 7>, 34> kSharmaPairs = {{
    {50.0000,  2.6772, -79.7751, 50.0000,  0.0000, -82.7485,  2.0425},
    {50.0000,  3.1571, -77.2803, 50.0000,  0.0000, -82.7485,  2.8615},
    {50.0000,  2.8361, -74.0200, 50.0000,  0.0000, -82.7485,  3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000,  0.0000, -82.7485,  1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000,  0.0000, -82.7485,  1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000,  0.0000, -82.7485,  1.0000},
    {50.0000,  0.0000,   0.0000, 50.0000, -1.0000,   2.0000,  2.3669},
    {50.0000, -1.0000,   2.0000, 50.0000,  0.0000,   0.0000,  2.3669},
    {50.0000,  2.4900,  -0.0010, 50.0000, -2.4900,   0.0009,  7.1792},
    {50.0000,  2.4900,  -0.0010, 50.0000, -2.4900,   0.0010,  7.1792},
    {50.0000,  2.4900,  -0.0010, 50.0000, -2.4900,   0.0011,  7.2195},
    {50.0000,  2.4900,  -0.0010, 50.0000, -2.4900,   0.0012,  7.2195},
    {50.0000, -0.0010,   2.4900, 50.0000,  0.0009,  -2.4900,  4.8045},
    {50.0000, -0.0010,   2.4900, 50.0000,  0.0010,  -2.4900,  4.8045},
    {50.0000, -0.0010,   2.4900, 50.0000,  0.0011,  -2.4900,  4.7461},
    {50.0000,  2.5000,   0.0000, 50.0000,  0.0000,  -2.5000,  4.3065},
    {50.0000,  2.5000,   0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000,  2.5000,   0.0000, 61.0000, -5.0000,  29.0000, 22.8977},
    {50.0000,  2.5000,   0.0000, 56.0000,-27.0000,  -3.0000, 31.9030},
    {50.0000,  2.5000,   0.0000, 58.0000, 24.0000,  15.0000, 19.4535},
    {50.0000,  2.5000,   0.0000, 50.0000,  3.1736,   0.5854,  1.0000},
    {50.0000,  2.5000,   0.0000, 50.0000,  3.2972,   0.0000,  1.0000},
    {50.0000,  2.5000,   0.0000, 50.0000,  1.8634,   0.5757,  1.0000},
    {50.0000,  2.5000,   0.0000, 50.0000,  3.2592,   0.3350,  1.0000},
    {60.2574,-34.0099,  36.2677, 60.4626,-34.1751,  39.4387,  1.2644},
    {63.0109,-31.0961,  -5.8663, 62.8187,-29.7946,  -4.0864,  1.2630},
    {61.2901,  3.7196,  -5.3901, 61.4292,  2.2480,  -4.9620,  1.8731},
    {35.0831,-44.1164,   3.7933, 35.0232,-40.0716,   1.5901,  1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619,  2.0373},
    {36.4612, 47.8580,  18.3852, 36.2715, 50.5065,  21.2231,  1.4146},
    {90.8027, -2.0831,   1.4410, 91.1528, -1.6435,   0.0447,  1.4441},
    {90.9257, -0.5406,  -0.9208, 88.6381, -0.8985,  -0.7239,  1.5381},
    { 6.7747, -0.2908,  -2.4247,  5.8714, -0.0985,  -2.2286,  0.6377},
    { 2.0776,  0.0795,  -1.1350,  0.9033, -0.0636,  -0.5514,  0.9082},
}};
// clang-format on

// Catches a slip in the hue wrap, the mean hue or the rotation term (each pair aims at one),
// and an asymmetry between reference and sample.
TEST(DeltaE2000, MatchesThePublishedTestPairsBothWays) {
  for (std::size_t i = 0; i < kSharmaPairs.size(); ++i) {
    const auto& p = kSharmaPairs[i];
    const Lab one{p[0], p[1], p[2]}, two{p[3], p[4], p[5]};
    EXPECT_NEAR(DeltaE2000(one, two), p[6], 5e-5) << "pair " << i + 1;
    EXPECT_NEAR(DeltaE2000(two, one), p[6], 5e-5) << "pair " << i + 1 << " reversed";
  }
  EXPECT_EQ(DeltaE2000({40, 12, 18}, {40, 12, 18}), 0);
}

// Catches a wrong white point, matrix or transfer curve: white is L 100 neutral, black L 0, and
// a mid grey sits where the sRGB curve puts it.
TEST(SrgbToLab, AnchorsOfTheD65Conversion) {
  const Lab white = SrgbToLab(255, 255, 255);
  EXPECT_NEAR(white.l, 100, 1e-3);
  EXPECT_NEAR(white.a, 0, 1e-3);
  EXPECT_NEAR(white.b, 0, 1e-3);
  EXPECT_NEAR(SrgbToLab(0, 0, 0).l, 0, 1e-9);
  // 8-bit 119 is linear 0.1845, CIE L* 50.03.
  EXPECT_NEAR(SrgbToLab(119, 119, 119).l, 50.03, 0.02);
  // Pure sRGB red: L 53.24, a 80.09, b 67.20 (D65).
  const Lab red = SrgbToLab(255, 0, 0);
  EXPECT_NEAR(red.l, 53.24, 0.02);
  EXPECT_NEAR(red.a, 80.09, 0.05);
  EXPECT_NEAR(red.b, 67.20, 0.05);
}

}  // namespace
}  // namespace tessaro

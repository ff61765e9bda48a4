// The OV10633's setting tables: one row per index the argument selects, values in register
// order. Values are decimal register bytes unless written in hexadecimal.
#pragma once

#include <array>
#include <cstdint>

namespace tessaro::ov10633 {
// Laid out as the tables they come from.
// clang-format off

// SetBrightness: 0xC464, 0xC465.
inline constexpr std::array<std::array<std::uint8_t, 2>, 7> kBrightnessRows{{
    {0x78, 0x00},  // 0
    {0x80, 0x00},  // 1
    {0x84, 0x00},  // 2
    {0x88, 0x00},  // 3
    {0x88, 0x80},  // 4
    {0x89, 0x00},  // 5
    {0x89, 0x80},  // 6
}};

// SetContrast: 15 curve points into 0xC4E4 ... 0xC4F2.
inline constexpr int kContrastFirstRegister = 0xC4E4;
inline constexpr std::array<std::array<std::uint8_t, 15>, 9> kContrastCurves{{
    { 31,  56,  77,  93, 105, 115, 122, 128, 134, 141, 151, 163, 179, 200, 225},  // 0
    { 27,  50,  70,  86,  99, 110, 119, 128, 137, 146, 157, 170, 186, 206, 229},  // 1
    { 23,  44,  63,  79,  93, 105, 117, 128, 139, 151, 163, 177, 193, 212, 233},  // 2
    { 20,  38,  55,  71,  86, 101, 114, 128, 142, 155, 170, 185, 201, 218, 236},  // 3
    { 16,  32,  48,  64,  80,  96, 112, 128, 144, 160, 176, 192, 208, 224, 240},  // 4
    { 12,  26,  41,  57,  74,  91, 110, 128, 146, 165, 182, 199, 215, 230, 244},  // 5
    {  9,  20,  33,  49,  67,  87, 107, 128, 149, 169, 189, 207, 223, 236, 247},  // 6
    {  5,  14,  26,  42,  61,  82, 105, 128, 151, 174, 195, 214, 230, 242, 251},  // 7
    {  1,   8,  19,  35,  55,  77, 102, 128, 154, 179, 201, 221, 237, 248, 255},  // 8
}};

// Colour matrix coefficients, signed 16-bit, high byte first into two consecutive registers:
// the first nine from 0xC31E, the other nine from 0xC336.
inline constexpr int kColourFirstGroupRegister = 0xC31E;
inline constexpr int kColourSecondGroupRegister = 0xC336;
struct ColourCoefficients {
  std::array<std::int16_t, 9> firstGroup;
  std::array<std::int16_t, 9> secondGroup;
};

// SetSaturation.
inline constexpr std::array<ColourCoefficients, 7> kSaturationRows{{
    {{   0,    0,    0,    0,    0,    0,    0,    0,    0},  // 0
     {   0,    0,    0,    0,    0,    0,    0,    0,    0}},
    {{  86,  -78,   -7,   -9,   30,  -21,  -14,  -30,   44},  // 1
     {  78,  -69,   -9,  -10,   31,  -22,  -11,  -35,   46}},
    {{ 171, -157,  -14,  -18,   61,  -42,  -28,  -60,   88},  // 2
     { 155, -138,  -18,  -19,   62,  -43,  -22,  -70,   92}},
    {{ 214, -196,  -18,  -23,   76,  -53,  -35,  -75,  110},  // 3
     { 194, -172,  -22,  -24,   78,  -54,  -27,  -88,  115}},
    {{ 257, -235,  -22,  -28,   91,  -64,  -42,  -90,  132},  // 4
     { 233, -206,  -26,  -29,   94,  -65,  -32, -106,  138}},
    {{ 300, -274,  -25,  -32,  106,  -74,  -49, -105,  154},  // 5
     { 272, -241,  -31,  -34,  109,  -76,  -38, -123,  161}},
    {{ 342, -314,  -29,  -37,  122,  -85,  -56, -120,  176},  // 6
     { 310, -275,  -35,  -38,  125,  -86,  -43, -141,  184}},
}};

// SetColorMode in colour; black and white writes zeros.
inline constexpr ColourCoefficients kColourCoefficients{
    {197, -181, -16, -24, 70, -46, -28, -69, 97},
    {177, -156, -21, -24, 72, -48, -19, -83, 102}};

// SetSharpness: 60 registers, each row's values in the same order. The gaps (0x5221, 0x528A,
// 0x528B, 0x5292, 0x52CA, 0x52CB, 0x52D2) are not written.
struct RegisterRange {
  std::uint16_t first;
  std::uint16_t last;
};
inline constexpr std::array<RegisterRange, 10> kSharpnessRanges{{
    {0x521A, 0x5220}, {0x5222, 0x522F}, {0x5242, 0x5248}, {0x5249, 0x5256},
    {0x5288, 0x5289}, {0x528C, 0x5291}, {0x5293, 0x5293},
    {0x52C8, 0x52C9}, {0x52CC, 0x52D1}, {0x52D3, 0x52D3},
}};
inline constexpr int kSharpnessValues = 60;
inline constexpr std::array<std::array<std::uint8_t, kSharpnessValues>, 5> kSharpnessRows{{
    {  // row 0
      6,  8, 10, 12, 14, 18, 22,  // 0x521A ... 0x5220
      0,  6,  0,  8,  0, 10,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5222 ... 0x522F
      6,  8, 10, 12, 14, 18, 22,  // 0x5242 ... 0x5248
      0,  6,  0,  8,  0, 10,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5249 ... 0x5256
     16, 48,  0,  0, 16, 96, 32, 96, 16,  // 0x5288 0x5289 0x528C ... 0x5291 0x5293
     16, 48,  0,  0, 16, 96, 32, 96, 16,  // 0x52C8 0x52C9 0x52CC ... 0x52D1 0x52D3
    },
    {  // row 1
      4,  6,  8, 10, 14, 18, 22,  // 0x521A ... 0x5220
      0,  4,  0,  6,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5222 ... 0x522F
      4,  6,  8, 10, 14, 18, 22,  // 0x5242 ... 0x5248
      0,  4,  0,  6,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5249 ... 0x5256
     16, 48,  0,  2, 16, 96, 32, 96, 16,  // 0x5288 0x5289 0x528C ... 0x5291 0x5293
     16, 48,  0,  0, 16, 96, 32, 96, 16,  // 0x52C8 0x52C9 0x52CC ... 0x52D1 0x52D3
    },
    {  // row 2
      1,  2,  6, 10, 14, 18, 22,  // 0x521A ... 0x5220
      0,  2,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5222 ... 0x522F
      1,  3,  6, 10, 14, 18, 22,  // 0x5242 ... 0x5248
      0,  3,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5249 ... 0x5256
      6, 32,  0,  8, 16, 96, 32, 96, 18,  // 0x5288 0x5289 0x528C ... 0x5291 0x5293
      6, 32,  0,  4, 16, 96, 32, 96, 18,  // 0x52C8 0x52C9 0x52CC ... 0x52D1 0x52D3
    },
    {  // row 3
      1,  2,  6, 10, 14, 18, 22,  // 0x521A ... 0x5220
      0,  2,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5222 ... 0x522F
      1,  3,  6, 10, 14, 18, 22,  // 0x5242 ... 0x5248
      0,  3,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5249 ... 0x5256
      6, 32,  6, 10, 12, 80, 24, 80, 31,  // 0x5288 0x5289 0x528C ... 0x5291 0x5293
     16, 48,  1,  3, 12, 80, 24, 80, 31,  // 0x52C8 0x52C9 0x52CC ... 0x52D1 0x52D3
    },
    {  // row 4
      1,  2,  6, 10, 14, 18, 22,  // 0x521A ... 0x5220
      0,  2,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5222 ... 0x522F
      1,  3,  6, 10, 14, 18, 22,  // 0x5242 ... 0x5248
      0,  3,  0,  4,  0,  8,  0, 12,  0, 18,  0, 24,  0, 30,  // 0x5249 ... 0x5256
      4, 24, 10, 20, 12, 80, 24, 80, 31,  // 0x5288 0x5289 0x528C ... 0x5291 0x5293
     12, 32,  3,  6, 12, 80, 24, 80, 31,  // 0x52C8 0x52C9 0x52CC ... 0x52D1 0x52D3
    },
}};

// SetExposure, one entry per index b.
struct ExposureEntry {
  std::uint8_t c46d;  // first table
  std::uint8_t c464;  // second table
  std::uint8_t c46a;  // third table
  std::uint8_t c465;  // fourth table
};
inline constexpr std::array<ExposureEntry, 11> kExposureEntries{{
    // 0xC46D 0xC464 0xC46A 0xC465     b
    {   4,   104,     4,     0},  // 0
    {   8,   112,     8,     0},  // 1
    {  16,   120,    16,     0},  // 2
    {  24,   128,    32,     0},  // 3
    {  32,   132,    48,     0},  // 4
    {  40,   136,    64,     0},  // 5
    {  56,   138,    80,   147},  // 6
    {  72,   140,    96,   174},  // 7
    {  80,   141,   104,   154},  // 8
    {  88,   142,   112,   117},  // 9
    {  96,   143,   120,    65},  // 10
}};

// clang-format on
}  // namespace tessaro::ov10633

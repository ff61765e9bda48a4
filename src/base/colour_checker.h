// The 24-patch colour checker: its layout and the published reference colour of every patch,
// shared by the simulated board's chart and the colour-error measurement so that both hold the
// same numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tessaro {

inline constexpr int kCheckerColumns = 6;
inline constexpr int kCheckerRows = 4;
inline constexpr int kCheckerPatches = kCheckerColumns * kCheckerRows;
// The six neutral patches are the last row, white first.
inline constexpr int kCheckerFirstNeutral = 18;

struct CheckerPatch {
  std::string_view name;
  // 8-bit sRGB (IEC 61966-2-1, D65 white), as the chart's maker publishes it.
  std::uint8_t r, g, b;
};

// Row by row from the top left, the chart held with its neutral row at the bottom. Values: the
// sRGB renderings that X-Rite publishes for the ColorChecker Classic (the same table is printed
// in D. Pascale, "RGB coordinates of the Macbeth ColorChecker", BabelColor, 2006).
// clang-format off
inline constexpr std::array<CheckerPatch, kCheckerPatches> kCheckerPatchTable = {{
    // name             R    G    B
    {"dark skin",      115,  82,  68},
    {"light skin",     194, 150, 130},
    {"blue sky",        98, 122, 157},
    {"foliage",         87, 108,  67},
    {"blue flower",    133, 128, 177},
    {"bluish green",   103, 189, 170},
    {"orange",         214, 126,  44},
    {"purplish blue",   80,  91, 166},
    {"moderate red",   193,  90,  99},
    {"purple",          94,  60, 108},
    {"yellow green",   157, 188,  64},
    {"orange yellow",  224, 163,  46},
    {"blue",            56,  61, 150},
    {"green",           70, 148,  73},
    {"red",            175,  54,  60},
    {"yellow",         231, 199,  31},
    {"magenta",        187,  86, 149},
    {"cyan",             8, 133, 161},
    {"white 9.5",      243, 243, 242},
    {"neutral 8",      200, 200, 200},
    {"neutral 6.5",    160, 160, 160},
    {"neutral 5",      122, 122, 121},
    {"neutral 3.5",     85,  85,  85},
    {"black 2",         52,  52,  52},
}};
// clang-format on

}  // namespace tessaro

// The fast colour conversion against the snapshot's defining tables: every Y, U, V triple on
// every instruction set this machine runs, the ends of rows and frames, and both byte orders.
#include "video/uyvy_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tessaro {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2,
                                 SimdLevel::kAvx512};

// All 16,777,216 triples: one row of 128 pairs per (U, V), whose Ys run 0..255; the second
// frame swaps the Ys within each pair, so that every Y is seen as the first and as the second
// pixel of its pair.
std::vector<std::uint8_t> EveryTriple(bool swapped) {
  std::vector<std::uint8_t> frame(std::size_t{65536} * 256 * 2);
  std::uint8_t* at = frame.data();  // raw pointers: the sanitizer build is unoptimised
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      for (int pair = 0; pair < 128; ++pair) {
        const int y0 = swapped ? 2 * pair + 1 : 2 * pair;
        *at++ = static_cast<std::uint8_t>(u);
        *at++ = static_cast<std::uint8_t>(y0);
        *at++ = static_cast<std::uint8_t>(v);
        *at++ = static_cast<std::uint8_t>(y0 ^ 1);
      }
    }
  }
  return frame;
}

// The pixel where two conversions first differ, for the failure message.
std::string FirstDifference(const std::vector<std::uint8_t>& frame,
                            const std::vector<std::uint8_t>& want,
                            const std::vector<std::uint8_t>& got) {
  for (std::size_t p = 0; p * 3 < want.size(); ++p) {
    if (want[p * 3] != got[p * 3] || want[p * 3 + 1] != got[p * 3 + 1] ||
        want[p * 3 + 2] != got[p * 3 + 2]) {
      const std::uint8_t* pair = &frame[(p & ~std::size_t{1}) * 2];
      return "Y=" + std::to_string(pair[(p & 1) != 0 ? 3 : 1]) + " U=" + std::to_string(pair[0]) +
             " V=" + std::to_string(pair[2]) + ": want " + std::to_string(want[p * 3]) + "," +
             std::to_string(want[p * 3 + 1]) + "," + std::to_string(want[p * 3 + 2]) + " got " +
             std::to_string(got[p * 3]) + "," + std::to_string(got[p * 3 + 1]) + "," +
             std::to_string(got[p * 3 + 2]);
    }
  }
  return "no difference";
}

// A wrong fixed-point constant, a rounding or clamping slip or a lane mix-up in any kernel shows
// as a pixel that differs from the tables; RGB must be the same pixels with R and B exchanged.
TEST(UyvyConversion, EveryTripleMatchesTheTablesOnEveryLevel) {
  std::vector<std::uint8_t> wantBgr(std::size_t{65536} * 256 * 3), wantRgb(wantBgr.size());
  std::vector<std::uint8_t> got(wantBgr.size());
  for (const bool swapped : {false, true}) {
    const auto frame = EveryTriple(swapped);
    const std::size_t pixels = frame.size() / 2;
    std::uint8_t* bgr = wantBgr.data();
    std::uint8_t* rgb = wantRgb.data();
    if (!swapped) {
      const std::uint8_t* pair = frame.data();
      for (std::size_t p = 0; p < pixels; p += 2, pair += 4, bgr += 6, rgb += 6) {
        for (int half = 0; half < 2; ++half) {
          const Bgr want = YuvToBgr(pair[1 + 2 * half], pair[0], pair[2]);
          bgr[3 * half] = rgb[3 * half + 2] = want.b;
          bgr[3 * half + 1] = rgb[3 * half + 1] = want.g;
          bgr[3 * half + 2] = rgb[3 * half] = want.r;
        }
      }
    } else {
      // The same triples with the two pixels of each pair exchanged.
      for (std::size_t p = 0; p < pixels; p += 2, bgr += 6, rgb += 6) {
        std::swap_ranges(bgr, bgr + 3, bgr + 3);
        std::swap_ranges(rgb, rgb + 3, rgb + 3);
      }
    }
    for (const SimdLevel level : kLevels) {
      if (!SimdLevelSupported(level)) {
        std::printf("%s: not supported on this machine, not tested\n", SimdLevelName(level));
        continue;
      }
      SCOPED_TRACE(SimdLevelName(level));
      UyvyToPackedOn(level, false, frame.data(), got.data(), pixels);
      EXPECT_TRUE(got == wantBgr) << "BGR " << FirstDifference(frame, wantBgr, got);
      UyvyToPackedOn(level, true, frame.data(), got.data(), pixels);
      EXPECT_TRUE(got == wantRgb) << "RGB " << FirstDifference(frame, wantRgb, got);
    }
  }
}

std::vector<std::uint8_t> Noise(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(bytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(random() >> 24);
  return data;
}

// The pixels a vector block leaves at the end of a row or frame, and odd widths, whose last
// pixel has no V: a tail written wrong, twice or past the end (ASan) shows here.
TEST(UyvyConversion, FramesOfEveryWidthEndExactly) {
  for (int width = 1; width <= 70; ++width) {
    const int height = 3;
    const auto frame =
        Noise(static_cast<std::size_t>(width) * height * 2, static_cast<unsigned>(width));
    for (const bool rgbOrder : {false, true}) {
      SCOPED_TRACE(testing::Message() << "width " << width << (rgbOrder ? " RGB" : " BGR"));
      std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3, 0xEE);
      (rgbOrder ? UyvyToRgb : UyvyToBgr)(frame.data(), width, height, out.data());
      for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* got = &out[(static_cast<std::size_t>(row) * width + x) * 3];
          if (x == width - 1 && width % 2 == 1) {
            EXPECT_EQ(got[0], 0xEE);
            EXPECT_EQ(got[1], 0xEE);
            EXPECT_EQ(got[2], 0xEE);
            continue;
          }
          const std::uint8_t* pair = &frame[(static_cast<std::size_t>(row) * width + (x & ~1)) * 2];
          const Bgr want = YuvToBgr(pair[(x & 1) != 0 ? 3 : 1], pair[0], pair[2]);
          ASSERT_EQ(got[0], rgbOrder ? want.r : want.b) << "row " << row << " x " << x;
          ASSERT_EQ(got[1], want.g) << "row " << row << " x " << x;
          ASSERT_EQ(got[2], rgbOrder ? want.b : want.r) << "row " << row << " x " << x;
        }
      }
    }
  }
}

// The row functions keep the BMP rule: whole groups of four pixels only, the rest untouched.
TEST(UyvyConversion, RowFunctionsWriteWholeGroupsOfFour) {
  for (int width = 0; width <= 75; ++width) {
    const auto row =
        Noise(static_cast<std::size_t>(width) * 2 + 2, static_cast<unsigned>(1000 + width));
    for (const bool rgbOrder : {false, true}) {
      SCOPED_TRACE(testing::Message() << "width " << width << (rgbOrder ? " RGB" : " BGR"));
      std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 3 + 3, 0xEE);
      (rgbOrder ? UyvyRowToRgb : UyvyRowToBgr)(row.data(), out.data(), width);
      const int converted = width / 4 * 4;
      for (int x = 0; x < converted; ++x) {
        const Bgr want = YuvToBgr(row[x * 2 + 1], row[(x & ~1) * 2], row[(x & ~1) * 2 + 2]);
        ASSERT_EQ(out[x * 3], rgbOrder ? want.r : want.b) << x;
        ASSERT_EQ(out[x * 3 + 1], want.g) << x;
        ASSERT_EQ(out[x * 3 + 2], rgbOrder ? want.b : want.r) << x;
      }
      for (std::size_t i = static_cast<std::size_t>(converted) * 3; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0xEE) << i;
      }
    }
  }
}

// The choice of kernels: the widest set the processor runs is the one in use (a dispatch that
// stays on a narrower one loses the speed), and the scalar set always exists.
TEST(UyvyConversion, WidestSupportedLevelIsInUse) {
  EXPECT_TRUE(SimdLevelSupported(SimdLevel::kScalar));
  SimdLevel widest = SimdLevel::kScalar;
  for (const SimdLevel level : kLevels) {
    if (SimdLevelSupported(level)) widest = level;
  }
  EXPECT_EQ(BestSimdLevel(), widest);
#if defined(__x86_64__)
  EXPECT_TRUE(SimdLevelSupported(SimdLevel::kSse2));
  EXPECT_EQ(SimdLevelSupported(SimdLevel::kAvx2), __builtin_cpu_supports("avx2") != 0);
#endif
}

}  // namespace
}  // namespace tessaro

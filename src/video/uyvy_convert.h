// The snapshot's colour conversion of UYVY pixels: the defining tables, and whole-row and
// whole-frame conversions to packed RGB or BGR that give exactly the tables' bytes, fast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaro {

// The conversion tables: an integer offset per U or V value, each constant times (value - 128)
// cut toward zero, and the scaled luma per Y value.
struct YuvTables {
  std::array<int, 256> redFromV;
  std::array<int, 256> greenFromU;
  std::array<int, 256> greenFromV;
  std::array<int, 256> blueFromU;
  std::array<int, 256> luma;
};

constexpr YuvTables MakeYuvTables() {
  YuvTables t{};
  for (int i = 0; i < 256; ++i) {
    const double c = i - 128;
    // static_cast truncates toward zero, as the offsets are defined.
    t.redFromV[i] = static_cast<int>(1.596 * c);
    t.greenFromU[i] = static_cast<int>(-0.391 * c);
    t.greenFromV[i] = static_cast<int>(-0.813 * c);
    t.blueFromU[i] = static_cast<int>(2.018 * c);
    const int y = (i < 16 ? 16 : (i > 239 ? 239 : i)) - 16;
    t.luma[i] = (y * 146) >> 7;
  }
  return t;
}

inline constexpr YuvTables kYuvTables = MakeYuvTables();

constexpr std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One pixel by the snapshot's rule: blue, green, red.
struct Bgr {
  std::uint8_t b, g, r;
};
constexpr Bgr YuvToBgr(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const YuvTables& t = kYuvTables;
  const int luma = t.luma[y];
  return {Clamp255(luma + t.blueFromU[u]), Clamp255(luma + t.greenFromU[u] + t.greenFromV[v]),
          Clamp255(luma + t.redFromV[v])};
}

// Converts one row: width / 4 groups of 8 UYVY bytes to 12 BGR bytes each. Pixels past the last
// whole group are not written.
void UyvyRowToBgr(const std::uint8_t* source, std::uint8_t* target, int width);
// The same in R, G, B order.
void UyvyRowToRgb(const std::uint8_t* source, std::uint8_t* target, int width);

// A whole frame, `height` rows of width * 2 UYVY bytes, to `height` rows of width * 3 bytes
// (R G B, or B G R for the BMP rows and OpenCV). Pixels come in pairs: of an odd width the last
// pixel of each row, which has no V, is not written.
void UyvyToRgb(const std::uint8_t* frame, int width, int height, std::uint8_t* out);
void UyvyToBgr(const std::uint8_t* frame, int width, int height, std::uint8_t* out);

// The instruction sets the conversions and measurements have code for. The fastest one the
// processor runs is used; tests and benchmarks may ask for another that it runs.
enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

const char* SimdLevelName(SimdLevel level);
bool SimdLevelSupported(SimdLevel level);
SimdLevel BestSimdLevel();

// `pixels` (even) UYVY pixels to packed pixels on `level`, which must be supported.
void UyvyToPackedOn(SimdLevel level, bool rgbOrder, const std::uint8_t* uyvy, std::uint8_t* out,
                    std::size_t pixels);

}  // namespace tessaro

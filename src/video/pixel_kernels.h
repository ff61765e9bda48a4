// Row kernels behind the colour conversion and the picture measurements: one set per instruction
// set (portable scalar, SSE2, AVX2, AVX-512), the best one the processor runs chosen once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/uyvy_convert.h"

namespace tessaro::pixel {

// Running sums of a channel of 8-bit samples; every figure stays exact in integers.
struct ByteSums {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t sumSquares = 0;
  std::uint64_t atZero = 0;
  std::uint64_t atFull = 0;
  std::uint8_t min = 255;
  std::uint8_t max = 0;

  void Add(std::uint8_t value) {
    ++count;
    sum += value;
    sumSquares += static_cast<std::uint64_t>(value) * value;
    atZero += value == 0 ? 1 : 0;
    atFull += value == 255 ? 1 : 0;
    min = value < min ? value : min;
    max = value > max ? value : max;
  }
  void Merge(const ByteSums& other) {
    count += other.count;
    sum += other.sum;
    sumSquares += other.sumSquares;
    atZero += other.atZero;
    atFull += other.atFull;
    min = other.min < min ? other.min : min;
    max = other.max > max ? other.max : max;
  }
};

// The sums of the accumulate kernels as their vector lanes hold them, kept from call to call and
// reduced once (Reduce). Room for the widest vector: a narrower one uses the first lanes and
// leaves the others neutral. 64-bit lane j sums 8-byte group j, so even lanes belong to the even
// groups; byte k of the minimum and maximum to group (k / 8) % 2.
struct LaneSums {
  static constexpr int kLanes = 8;
  alignas(64) std::uint64_t sum[kLanes] = {};
  alignas(64) std::uint64_t atZero[kLanes] = {};
  alignas(64) std::uint64_t atFull[kLanes] = {};
  alignas(64) std::uint64_t squaresEven[kLanes] = {};  // squares of the even groups' bytes
  alignas(64) std::uint64_t squaresOdd[kLanes] = {};   // of the odd groups' bytes
  alignas(64) std::uint8_t min[kLanes * 8];
  alignas(64) std::uint8_t max[kLanes * 8] = {};
  std::uint64_t bytes = 0;  // bytes added, half of them in each kind of group
  LaneSums() {
    for (std::uint8_t& m : min) m = 255;
  }
};

// Adds the lanes to the sums of the even groups (groups[0]) and the odd ones (groups[1]).
void Reduce(const LaneSums& lanes, ByteSums* groups);

// Pixels per block of the planes kernel's chroma layout: the chroma row holds, per 8 pixel pairs,
// 8 U bytes and then 8 V bytes (the order of the pairs inside a group is the kernel's own).
inline constexpr std::size_t kChromaGroupPairs = 8;

// Each kernel handles the whole blocks of its vector width from the start and returns how many
// elements (pixels, bytes or columns) it did; the caller finishes the rest with the scalar set.
struct Kernels {
  SimdLevel level;
  // `pixels` (even) UYVY pixels to packed 3-byte pixels, R G B or B G R.
  std::size_t (*toRgb)(const std::uint8_t* uyvy, std::uint8_t* out, std::size_t pixels);
  std::size_t (*toBgr)(const std::uint8_t* uyvy, std::uint8_t* out, std::size_t pixels);
  // `pixels` (even) UYVY pixels to Y, R, G, B planes in pixel order and the chroma row above.
  // Works in blocks of 16 pixels or a multiple.
  std::size_t (*toPlanes)(const std::uint8_t* uyvy, std::size_t pixels, std::uint8_t* y,
                          std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* chroma);
  // Adds `n` samples to the lanes (a chroma row's U and V are its even and odd 8-byte groups; a
  // plain channel merges the two). Works in blocks of 16 bytes or a multiple.
  std::size_t (*accumulate)(const std::uint8_t* bytes, std::size_t n, LaneSums& lanes);
  // Adds the sum of (a[i] - b[i])^2 to `sum`.
  std::size_t (*squaredDifference)(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                                   std::uint64_t& sum);
  // Adds Gx^2 + Gy^2 of the 3x3 Sobel kernel for columns 1, 2, ... of three rows `n` wide to
  // `sum`; returns how many columns it did (at most n - 2).
  std::size_t (*sobel)(const std::uint8_t* above, const std::uint8_t* row,
                       const std::uint8_t* below, std::size_t n, std::uint64_t& sum);
  // The BT.601 luma (77 R + 150 G + 29 B + 128) >> 8 of `n` pixels.
  std::size_t (*luma)(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                      std::uint8_t* out, std::size_t n);
};

const Kernels& ScalarKernels();
#if defined(__x86_64__)
// The sets built for x86-64; whether the processor runs them is KernelsFor's question.
const Kernels* BuiltSse2Kernels();
const Kernels* BuiltAvx2Kernels();
const Kernels* BuiltAvx512Kernels();
#endif

// The set for a level, or null when this machine cannot run it.
const Kernels* KernelsFor(SimdLevel level);
// The fastest set this machine runs.
const Kernels& BestKernels();

// The best set's kernel over all of a row, finished by the scalar one.
void ConvertPacked(const Kernels& k, bool rgbOrder, const std::uint8_t* uyvy, std::uint8_t* out,
                   std::size_t pixels);
// Y, R, G, B planes of `pixels` (even) UYVY pixels. The chroma of the whole blocks of 16 pixels
// goes to `chroma` in the kernels' layout and their number of pixels is returned; the U and V of
// the pairs after them are added to uvRest[0] and uvRest[1] when that is given.
std::size_t ToPlanes(const Kernels& k, const std::uint8_t* uyvy, std::size_t pixels,
                     std::uint8_t* y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                     std::uint8_t* chroma, ByteSums* uvRest);
// Adds `n` bytes to the lanes; for a chroma row `n` is a multiple of 16.
void Accumulate(const Kernels& k, const std::uint8_t* bytes, std::size_t n, LaneSums& lanes);
std::uint64_t SquaredDifference(const Kernels& k, const std::uint8_t* a, const std::uint8_t* b,
                                std::size_t n);
std::uint64_t SobelEnergy(const Kernels& k, const std::uint8_t* above, const std::uint8_t* row,
                          const std::uint8_t* below, std::size_t n);
void Luma(const Kernels& k, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
          std::uint8_t* out, std::size_t n);

// The scalar rule for one luma value, as the kernels compute it.
constexpr std::uint8_t LumaOfRgb(int r, int g, int b) {
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace tessaro::pixel

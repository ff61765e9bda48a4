// The portable scalar kernels, which also finish what the vector ones leave, and the choice of
// the set this machine runs.
#include "video/pixel_kernels.h"

#include <algorithm>

namespace tessaro::pixel {
namespace {

// Each wrapper at the end runs the kernel of the set it is given, takes the returned count as the
// start of the rest and passes that rest to the scalar kernel of the same job. ToPlanes needs a
// third step, because its scalar kernel also stops at whole blocks. Accumulate gathers into a
// LaneSums that may span many calls until Reduce folds it into two ByteSums. BestKernels makes its
// choice on first use and keeps it.
struct Offsets {
  int red, green, blue;
};

// Both pixels of a pair share U and V, so the offsets are looked up once and each pixel then costs
// one luma lookup and three clamped sums. Green alone depends on both chroma values.
Offsets PairOffsets(std::uint8_t u, std::uint8_t v) {
  const YuvTables& t = kYuvTables;
  return {t.redFromV[v], t.greenFromU[u] + t.greenFromV[v], t.blueFromU[u]};
}

template <bool kRgbOrder>
std::size_t ScalarToPacked(const std::uint8_t* uyvy, std::uint8_t* out, std::size_t pixels) {
  const YuvTables& t = kYuvTables;
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    const std::uint8_t* s = uyvy + pair * 4;
    const Offsets o = PairOffsets(s[0], s[2]);
    for (int half = 0; half < 2; ++half) {
      const int luma = t.luma[s[1 + half * 2]];
      // A pair takes 4 bytes in and 6 out: the second pixel of pair 1 lands at 6 + 3 = 9.
      std::uint8_t* d = out + pair * 6 + static_cast<std::size_t>(half) * 3;
      d[kRgbOrder ? 0 : 2] = Clamp255(luma + o.red);
      d[1] = Clamp255(luma + o.green);
      d[kRgbOrder ? 2 : 0] = Clamp255(luma + o.blue);
    }
  }
  // An odd last pixel has no complete pair and is not counted: 5 pixels give 4.
  return pixels / 2 * 2;
}

std::size_t ScalarToPlanes(const std::uint8_t* uyvy, std::size_t pixels, std::uint8_t* y,
                           std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                           std::uint8_t* chroma) {
  const YuvTables& t = kYuvTables;
  constexpr std::size_t kBlock = kChromaGroupPairs * 2;
  std::size_t done = 0;
  // Only whole blocks of 16 are done: 40 pixels return 32 and leave 8 to the caller.
  for (; done + kBlock <= pixels; done += kBlock) {
    for (std::size_t p = 0; p < kChromaGroupPairs; ++p) {
      const std::size_t x = done + p * 2;
      const std::uint8_t* s = uyvy + x * 2;
      // The chroma row takes one byte per pixel: the block at pixel 16 puts its U in bytes 16..23
      // and its V in 24..31. This alternation lets the accumulate kernels tell U from V by the
      // 8-byte group.
      chroma[done + p] = s[0];
      chroma[done + kChromaGroupPairs + p] = s[2];
      const Offsets o = PairOffsets(s[0], s[2]);
      for (int half = 0; half < 2; ++half) {
        const std::uint8_t luma = s[1 + half * 2];
        const int scaled = t.luma[luma];
        y[x + half] = luma;
        r[x + half] = Clamp255(scaled + o.red);
        g[x + half] = Clamp255(scaled + o.green);
        b[x + half] = Clamp255(scaled + o.blue);
      }
    }
  }
  return done;
}

// Lane 0 and 1 (bytes 0 and 8 of the minimum and maximum) for the even and odd groups.
std::size_t ScalarAccumulate(const std::uint8_t* bytes, std::size_t n, LaneSums& lanes) {
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes 0..7 are group 0, 8..15 group 1, 16..23 group 0 again, counted from the start of this
    // call.
    const std::size_t group = (i / 8) % 2;
    const std::uint8_t x = bytes[i];
    lanes.sum[group] += x;
    (group == 0 ? lanes.squaresEven : lanes.squaresOdd)[0] += static_cast<std::uint64_t>(x) * x;
    lanes.atZero[group] += x == 0 ? 1 : 0;
    lanes.atFull[group] += x == 255 ? 1 : 0;
    lanes.min[group * 8] = std::min(lanes.min[group * 8], x);
    lanes.max[group * 8] = std::max(lanes.max[group * 8], x);
  }
  lanes.bytes += n;
  return n;
}

std::size_t ScalarSquaredDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                                    std::uint64_t& sum) {
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes widen to int before the subtraction, so d keeps its sign and its square is at most
    // 65025.
    const int d = a[i] - b[i];
    sum += static_cast<std::uint64_t>(d * d);
  }
  return n;
}

std::size_t ScalarSobel(const std::uint8_t* above, const std::uint8_t* row,
                        const std::uint8_t* below, std::size_t n, std::uint64_t& sum) {
  // Without this return, n - 2 would wrap around for n below 2.
  if (n < 3) return 0;
  for (std::size_t x = 1; x + 1 < n; ++x) {
    // Each gradient stays within -1020..1020 (4 * 255), so the sum of squares, at most 2080800,
    // fits an int.
    const int gx = (above[x + 1] - above[x - 1]) + 2 * (row[x + 1] - row[x - 1]) +
                   (below[x + 1] - below[x - 1]);
    const int gy =
        (below[x - 1] + 2 * below[x] + below[x + 1]) - (above[x - 1] + 2 * above[x] + above[x + 1]);
    sum += static_cast<std::uint64_t>(gx * gx + gy * gy);
  }
  return n - 2;
}

std::size_t ScalarLuma(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                       std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = LumaOfRgb(r[i], g[i], b[i]);
  return n;
}

constexpr Kernels kScalar{
    SimdLevel::kScalar, ScalarToPacked<true>,    ScalarToPacked<false>, ScalarToPlanes,
    ScalarAccumulate,   ScalarSquaredDifference, ScalarSobel,           ScalarLuma};

}  // namespace

const Kernels& ScalarKernels() { return kScalar; }

const Kernels* KernelsFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return &kScalar;
#if defined(__x86_64__)
    case SimdLevel::kSse2:
      // SSE2 belongs to the x86-64 baseline, so no processor check is needed.
      return BuiltSse2Kernels();
    case SimdLevel::kAvx2:
      return __builtin_cpu_supports("avx2") ? BuiltAvx2Kernels() : nullptr;
    case SimdLevel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                 ? BuiltAvx512Kernels()
                 : nullptr;
#else
    case SimdLevel::kSse2:
    case SimdLevel::kAvx2:
    case SimdLevel::kAvx512:
      return nullptr;
#endif
  }
  return nullptr;
}

const Kernels& BestKernels() {
  static const Kernels* const best = [] {
    // Widest first; a null from KernelsFor moves on to the next level, and scalar remains when all
    // three are null.
    for (SimdLevel level : {SimdLevel::kAvx512, SimdLevel::kAvx2, SimdLevel::kSse2}) {
      if (const Kernels* k = KernelsFor(level)) return k;
    }
    return &kScalar;
  }();
  return *best;
}

void ConvertPacked(const Kernels& k, bool rgbOrder, const std::uint8_t* uyvy, std::uint8_t* out,
                   std::size_t pixels) {
  const std::size_t done = (rgbOrder ? k.toRgb : k.toBgr)(uyvy, out, pixels);
  (rgbOrder ? kScalar.toRgb : kScalar.toBgr)(uyvy + done * 2, out + done * 3, pixels - done);
}

std::size_t ToPlanes(const Kernels& k, const std::uint8_t* uyvy, std::size_t pixels,
                     std::uint8_t* y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                     std::uint8_t* chroma, ByteSums* uvRest) {
  std::size_t done = k.toPlanes(uyvy, pixels, y, r, g, b, chroma);
  // The vector kernel may leave whole blocks of 16. With 60 pixels, one that works in 32s does 32,
  // this call adds 16, and the loop below takes the last 12.
  done += kScalar.toPlanes(uyvy + done * 2, pixels - done, y + done, r + done, g + done, b + done,
                           chroma + done);
  const YuvTables& t = kYuvTables;
  for (std::size_t x = done; x + 1 < pixels; x += 2) {
    const std::uint8_t* s = uyvy + x * 2;
    if (uvRest != nullptr) {
      uvRest[0].Add(s[0]);
      uvRest[1].Add(s[2]);
    }
    const Offsets o = PairOffsets(s[0], s[2]);
    for (std::size_t half = 0; half < 2; ++half) {
      const int scaled = t.luma[s[1 + half * 2]];
      y[x + half] = s[1 + half * 2];
      r[x + half] = Clamp255(scaled + o.red);
      g[x + half] = Clamp255(scaled + o.green);
      b[x + half] = Clamp255(scaled + o.blue);
    }
  }
  // Counts only the pixels whose chroma went to the chroma row, not those the loop above
  // converted.
  return done;
}

void Accumulate(const Kernels& k, const std::uint8_t* bytes, std::size_t n, LaneSums& lanes) {
  const std::size_t done = k.accumulate(bytes, n, lanes);
  // Whole vectors are whole pairs of groups, so the rest starts on an even group.
  kScalar.accumulate(bytes + done, n - done, lanes);
}

// Adds to whatever the groups already hold, so reducing the same lanes twice would count them
// twice. Untouched lanes hold 0, or 255 in the minimum, and change nothing.
void Reduce(const LaneSums& lanes, ByteSums* groups) {
  for (int j = 0; j < LaneSums::kLanes; ++j) {
    ByteSums& s = groups[j % 2];
    s.sum += lanes.sum[j];
    s.atZero += lanes.atZero[j];
    s.atFull += lanes.atFull[j];
    // The squares are split by array and not by lane number, so all eight lanes of each array go
    // to one group.
    groups[0].sumSquares += lanes.squaresEven[j];
    groups[1].sumSquares += lanes.squaresOdd[j];
  }
  for (int k = 0; k < LaneSums::kLanes * 8; ++k) {
    ByteSums& s = groups[(k / 8) % 2];
    s.min = std::min(s.min, lanes.min[k]);
    s.max = std::max(s.max, lanes.max[k]);
  }
  // Exact per group when each call added a multiple of 16 bytes. After a single call of 20, the
  // even group took 12 and the odd one 8, yet both counts say 10; only the merged count holds
  // then.
  groups[0].count += lanes.bytes / 2;
  groups[1].count += lanes.bytes - lanes.bytes / 2;
}

std::uint64_t SquaredDifference(const Kernels& k, const std::uint8_t* a, const std::uint8_t* b,
                                std::size_t n) {
  std::uint64_t sum = 0;
  const std::size_t done = k.squaredDifference(a, b, n, sum);
  kScalar.squaredDifference(a + done, b + done, n - done, sum);
  return sum;
}

std::uint64_t SobelEnergy(const Kernels& k, const std::uint8_t* above, const std::uint8_t* row,
                          const std::uint8_t* below, std::size_t n) {
  std::uint64_t sum = 0;
  const std::size_t done = k.sobel(above, row, below, n, sum);
  // The scalar kernel starts at its column 1: the first column left is done + 1.
  kScalar.sobel(above + done, row + done, below + done, n - done, sum);
  return sum;
}

void Luma(const Kernels& k, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
          std::uint8_t* out, std::size_t n) {
  const std::size_t done = k.luma(r, g, b, out, n);
  kScalar.luma(r + done, g + done, b + done, out + done, n - done);
}

}  // namespace tessaro::pixel

// Integer sums over the bytes: exact, and fast enough to keep pace with the frames.
#include "quality/frame_statistics.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

void CopyRegionLuma(const std::uint8_t* frame, int width, FrameRegion region, std::uint8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  for (int j = 0; j < region.height; ++j) {
    // UYVY stores two bytes per pixel with Y second, hence the doubled x and the 1 added: x = 3
    // starts at byte 7 of its row. The output is packed, with no gap between rows.
    const std::uint8_t* row = frame + static_cast<std::size_t>(region.y + j) * stride +
                              static_cast<std::size_t>(region.x) * 2 + 1;
    std::uint8_t* target =
        out + static_cast<std::size_t>(j) * static_cast<std::size_t>(region.width);
    for (int i = 0; i < region.width; ++i) target[i] = row[2 * static_cast<std::ptrdiff_t>(i)];
  }
}

PairStatistics TwoFrameStatistics(std::span<const std::uint8_t> a,
                                  std::span<const std::uint8_t> b) {
  PairStatistics s;
  const std::size_t n = std::min(a.size(), b.size());
  // Empty input returns the zeroed figures and keeps the divisions by `count` below from dividing
  // by zero.
  if (n == 0) return s;
  std::uint64_t sumA = 0, sumB = 0, squares = 0, full = 0;
  // Blocks small enough that 32-bit lanes cannot overflow, so the compiler vectorises the loop.
  constexpr std::size_t kBlock = 1 << 14;
  // The largest squared difference is 255 * 255 = 65025, so a full block reaches at most 16384 *
  // 65025 = 1,065,369,600, well inside 32 bits. The 64-bit totals then take each block's sums.
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    std::uint32_t blockA = 0, blockB = 0, blockSquares = 0, blockFull = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int x = a[i], y = b[i];
      const int d = x - y;
      blockA += static_cast<std::uint32_t>(x);
      blockB += static_cast<std::uint32_t>(y);
      blockSquares += static_cast<std::uint32_t>(d * d);
      blockFull += static_cast<std::uint32_t>((x == 255) + (y == 255));
    }
    sumA += blockA;
    sumB += blockB;
    squares += blockSquares;
    full += blockFull;
  }
  const auto count = static_cast<double>(n);
  const double meanA = static_cast<double>(sumA) / count;
  const double meanB = static_cast<double>(sumB) / count;
  s.pixels = n;
  s.mean = (meanA + meanB) / 2;
  // The second term removes a brightness shift between the frames. With a = {10, 10} and b = {12,
  // 12}, squares is 8, so 8 / 4 - 4 / 2 = 0: a pure shift counts as no noise.
  s.variance = static_cast<double>(squares) / (2 * count) - (meanA - meanB) * (meanA - meanB) / 2;
  // Rounding in the subtraction can leave a tiny negative number, which a variance cannot be.
  s.variance = std::max(s.variance, 0.0);
  s.fullShare = static_cast<double>(full) / (2 * count);
  return s;
}

void AveragedStack::Reset(std::size_t pixels) {
  sum_.assign(pixels, 0);
  squares_.assign(pixels, 0);
  frames_ = 0;
}

// Reset must come first, since it sizes the sums and Add never grows them. The 32-bit `squares_`
// has room for 66,051 frames of a pixel at 255 before it wraps.
void AveragedStack::Add(std::span<const std::uint8_t> frame) {
  const std::size_t n = std::min(frame.size(), sum_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = frame[i];
    sum_[i] += v;
    squares_[i] += v * v;
  }
  ++frames_;
}

SpatialStatistics AveragedStack::Statistics() const {
  SpatialStatistics s;
  s.frames = frames_;
  s.pixels = sum_.size();
  if (frames_ == 0 || sum_.empty()) return s;
  const double l = frames_;
  const auto n = static_cast<double>(sum_.size());
  double total = 0, totalSquares = 0, temporal = 0;
  std::uint32_t lowest = sum_[0], highest = sum_[0];
  for (std::size_t i = 0; i < sum_.size(); ++i) {
    const double m = sum_[i] / l;
    total += m;
    totalSquares += m * m;
    // The numerator equals the sum of squared deviations from the pixel's mean, so the frames need
    // not be kept. Values 10 and 12 give sum 22, squares 244 and m = 11, hence (244 - 242) / 1 =
    // 2. One frame has no variance and would divide by zero.
    if (frames_ > 1) temporal += (squares_[i] - sum_[i] * m) / (l - 1);
    lowest = std::min(lowest, sum_[i]);
    highest = std::max(highest, sum_[i]);
  }
  s.mean = total / n;
  s.measuredVariance = std::max(totalSquares / n - s.mean * s.mean, 0.0);
  s.temporalVariance = frames_ > 1 ? temporal / n : 0;
  // Temporal noise averaged over L frames still adds sigma^2 / L to the spatial variance.
  s.spatialVariance = std::max(s.measuredVariance - s.temporalVariance / l, 0.0);
  // The averaged picture's values are multiples of 1 / L: one bin each, up to 256 bins.
  const std::uint32_t span = highest - lowest + 1;
  // Rounds up so that the bins never exceed 256: a span of 300 gives group 2 and 150 bins, while a
  // span of 256 keeps group 1.
  const std::uint32_t group = (span + 255) / 256;
  s.histogram.assign((span + group - 1) / group, 0);
  // Subtracting `lowest` keeps the index in range: with the span of 300 the largest is 299 / 2 =
  // 149, the last bin.
  for (const std::uint32_t v : sum_) ++s.histogram[(v - lowest) / group];
  s.histogramFrom = lowest / l;
  s.histogramStep = group / l;
  return s;
}

}  // namespace tessaro

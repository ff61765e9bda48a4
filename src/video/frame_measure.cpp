// The measurement pass: each row of the region is converted once into planes kept in the cache,
// and the statistics, the Sobel window and the PSNR sums all read those planes.
#include "video/frame_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "video/pixel_kernels.h"

namespace tessaro {
namespace {

// Measures a region by walking its rows once, splitting each into byte planes and adding to
// running sums; means, deviations and decibels are derived from those sums after the last row. The
// difference picture uses the same planes when the reference has no Y bytes of its own. Both share
// the scratch rows in rows_, so one object can serve only one call at a time. Reserve must run
// before any Row pointer is taken, because growing the storage moves it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Row buffers of the working storage.
enum RowIndex { kYRows = 0, kRedRow = 3, kGreenRow, kBlueRow, kChromaRow, kLumaRow, kRowCount };

// n * sum(x^2) - (sum x)^2: n^2 times the variance, exact.
unsigned __int128 Spread(const pixel::ByteSums& s) {
  // Integers keep a flat region at exactly 0, which SnrDb tests for. The products need 128 bits:
  // 7680 x 4320 pixels at 255 reach about 7.2e19, beyond 64 bits. For the samples 10 and 20 the
  // result is 2 * 500 - 30 * 30 = 100.
  return static_cast<unsigned __int128>(s.count) * s.sumSquares -
         static_cast<unsigned __int128>(s.sum) * s.sum;
}

ChannelStats Stats(const pixel::ByteSums& s) {
  ChannelStats c;
  c.count = s.count;
  // An empty channel keeps its zero defaults and avoids dividing by 0.
  if (s.count == 0) return c;
  const auto n = static_cast<double>(s.count);
  c.mean = static_cast<double>(s.sum) / n;
  // The root of the spread is n times sigma: for 10 and 20, sqrt(100) / 2 = 5.
  c.sigma = std::sqrt(static_cast<double>(Spread(s))) / n;
  c.min = s.min;
  c.max = s.max;
  c.atZero = s.atZero;
  c.atFull = s.atFull;
  c.zeroShare = static_cast<double>(s.atZero) / n;
  c.fullShare = static_cast<double>(s.atFull) / n;
  return c;
}

double SnrDb(const pixel::ByteSums& y) {
  if (y.count == 0) return 0;
  // Must come before the spread test, since an all-black region is flat as well and would give
  // +infinity.
  if (y.sum == 0) return -kInfinity;
  if (Spread(y) == 0) return kInfinity;
  const ChannelStats c = Stats(y);
  return 20 * std::log10(c.mean / c.sigma);
}

double PsnrDb(std::uint64_t squares, std::uint64_t samples) {
  // Also covers zero samples, which have no squares. A mean squared difference of 1 gives about
  // 48.13 dB.
  if (squares == 0) return kInfinity;
  return 10 *
         std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squares));
}

}  // namespace

FrameRegion ClampRegion(std::optional<FrameRegion> region, int width, int height) {
  // Rounded down to whole pairs: 641 becomes 640.
  const long long usableWidth = width > 0 ? width & ~1 : 0;
  const long long usableHeight = height > 0 ? height : 0;
  const FrameRegion r = region.value_or(
      FrameRegion{0, 0, static_cast<int>(usableWidth), static_cast<int>(usableHeight)});
  const long long x0 = std::max<long long>(r.x, 0);
  const long long y0 = std::max<long long>(r.y, 0);
  // The sum is made in long long, as x + width may overflow an int. A region at x = -4 of width 10
  // ends at 6, so 6 columns remain; a negative width counts as 0 and ends up empty.
  const long long x1 =
      std::min<long long>(static_cast<long long>(r.x) + std::max(r.width, 0), usableWidth);
  const long long y1 =
      std::min<long long>(static_cast<long long>(r.y) + std::max(r.height, 0), usableHeight);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
          static_cast<int>(y1 - y0)};
}

FrameMeasure::FrameMeasure(int maxWidth, SimdLevel level) {
  kernels_ = pixel::KernelsFor(level);
  // KernelsFor gives null for a level that cannot be used here.
  if (kernels_ == nullptr) kernels_ = &pixel::BestKernels();
  Reserve(static_cast<std::size_t>(std::max(maxWidth, 0)));
}

void FrameMeasure::Reserve(std::size_t width) {
  if (width <= rowBytes_ && !rows_.empty()) return;
  rowBytes_ = std::max(width, rowBytes_);
  // Row offsets depend on rowBytes_, so growing discards the old contents instead of moving them.
  // The width never shrinks, which keeps later narrower calls free of allocation.
  rows_.assign(rowBytes_ * kRowCount, 0);
}

void FrameMeasure::Measure(const std::uint8_t* frame, int width, int height,
                           std::optional<FrameRegion> region, const ReferencePicture* reference,
                           FrameMeasurement& out) {
  // Reset first, so an early return leaves zeros and no PSNR basis instead of the results of an
  // earlier call.
  out = FrameMeasurement{};
  const FrameRegion area = ClampRegion(region, width, height);
  out.region = area;
  if (frame == nullptr || area.width == 0 || area.height == 0) return;

  const pixel::Kernels& k = *kernels_;
  // The pixel pairs the region touches; the planes start at the first pair's first pixel.
  const auto first = static_cast<std::size_t>(area.x) & ~std::size_t{1};
  // Rounded up to a whole pair. For x = 3 and width 4, first is 2, end is 8, span is 6 and offset
  // is 1. The end stays inside the row because ClampRegion stops at an even width.
  const std::size_t end =
      (static_cast<std::size_t>(area.x) + static_cast<std::size_t>(area.width) + 1) &
      ~std::size_t{1};
  const std::size_t span = end - first;
  const std::size_t offset = static_cast<std::size_t>(area.x) - first;
  const auto w = static_cast<std::size_t>(area.width);
  Reserve(span);

  // The reference planes are indexed with the frame's own coordinates, so the geometry must match
  // exactly.
  const bool compare = reference != nullptr && !reference->Empty() && reference->Width() == width &&
                       reference->Height() == height;
  // Lane sums for the rows' whole vectors; the chroma of the pairs after the last whole block
  // goes to uvRest.
  pixel::LaneSums yLanes, rLanes, gLanes, bLanes, chromaLanes;
  pixel::ByteSums uvRest[2];
  std::uint64_t sobel = 0, squaresY = 0, squaresRgb = 0;
  std::uint8_t* red = Row(kRedRow);
  std::uint8_t* green = Row(kGreenRow);
  std::uint8_t* blue = Row(kBlueRow);
  std::uint8_t* chroma = Row(kChromaRow);
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  // The row means' sums for the banding: of m, m^2 and j m over rows j.
  double rowSum = 0, rowSquares = 0, rowMoment = 0;
  std::uint64_t ySoFar = 0;
  for (int j = 0; j < area.height; ++j) {
    const std::size_t frameRow = static_cast<std::size_t>(area.y + j);
    // The three Y rows form a ring: row 4 goes into slot 1, over row 1, while rows 2 and 3 remain
    // in slots 2 and 0 for the Sobel window.
    std::uint8_t* luma = Row(kYRows + j % 3);
    const std::size_t blocks = pixel::ToPlanes(k, frame + frameRow * stride + first * 2, span, luma,
                                               red, green, blue, chroma, uvRest);
    pixel::Accumulate(k, chroma, blocks, chromaLanes);
    // The offset skips a leading pixel that was converted only to complete its pair. The chroma
    // above takes no offset, because every touched pair counts.
    pixel::Accumulate(k, luma + offset, w, yLanes);
    std::uint64_t yTotal = 0;
    for (const std::uint64_t lane : yLanes.sum) yTotal += lane;
    // yLanes keeps running over the whole region, so the row's own sum is its increase: totals of
    // 1000 and then 1640 at w = 4 give a mean of 160.
    const double rowMean = static_cast<double>(yTotal - ySoFar) / static_cast<double>(w);
    ySoFar = yTotal;
    rowSum += rowMean;
    rowSquares += rowMean * rowMean;
    rowMoment += j * rowMean;
    pixel::Accumulate(k, red + offset, w, rLanes);
    pixel::Accumulate(k, green + offset, w, gLanes);
    pixel::Accumulate(k, blue + offset, w, bLanes);
    // Row j completes the window centred on row j - 1, so the first two rows only fill the ring
    // and height - 2 rows are scored.
    if (j >= 2) {
      sobel += pixel::SobelEnergy(k, Row(kYRows + (j - 2) % 3) + offset,
                                  Row(kYRows + (j - 1) % 3) + offset, luma + offset, w);
    }
    if (compare) {
      const std::size_t at =
          frameRow * static_cast<std::size_t>(width) + static_cast<std::size_t>(area.x);
      const std::uint8_t* liveY = luma + offset;
      // A reference without frame Y has luma derived from its R, G, B, so the live luma is derived
      // the same way here to keep the two comparable.
      if (!reference->HasFrameY()) {
        pixel::Luma(k, red + offset, green + offset, blue + offset, Row(kLumaRow), w);
        liveY = Row(kLumaRow);
      }
      squaresY += pixel::SquaredDifference(k, liveY, reference->Y() + at, w);
      squaresRgb += pixel::SquaredDifference(k, red + offset, reference->R() + at, w) +
                    pixel::SquaredDifference(k, green + offset, reference->G() + at, w) +
                    pixel::SquaredDifference(k, blue + offset, reference->B() + at, w);
    }
  }

  pixel::ByteSums y, r, g, b;
  // Starts from the tail pairs that the lane sums leave out.
  pixel::ByteSums uv[2] = {uvRest[0], uvRest[1]};
  for (auto [lanes, sums] : {std::pair{&yLanes, &y}, {&rLanes, &r}, {&gLanes, &g}, {&bLanes, &b}}) {
    pixel::ByteSums groups[2];
    pixel::Reduce(*lanes, groups);
    // Both groups of a single-channel plane belong to the same channel and are merged; for the
    // chroma plane they stay apart as U and V.
    sums->Merge(groups[0]);
    sums->Merge(groups[1]);
  }
  pixel::Reduce(chromaLanes, uv);
  const pixel::ByteSums& u = uv[0];
  const pixel::ByteSums& v = uv[1];
  out.y = Stats(y);
  out.u = Stats(u);
  out.v = Stats(v);
  out.r = Stats(r);
  out.g = Stats(g);
  out.b = Stats(b);
  out.snrY = SnrDb(y);
  // Keeps focusPixels above 0 for the division. A region of 1920 x 1080 has 1918 * 1078 = 2067604
  // interior pixels.
  if (area.width >= 3 && area.height >= 3) {
    out.focusPixels =
        static_cast<std::uint64_t>(area.width - 2) * static_cast<std::uint64_t>(area.height - 2);
    out.focus = static_cast<double>(sobel) / static_cast<double>(out.focusPixels);
  }
  // A straight line fits one or two rows exactly, so there would be no residual to measure.
  if (area.height >= 3) {
    // The residual of the row means about their straight line, from the sums alone.
    const double n = area.height;
    const double meanRow = (n - 1) / 2, rowsSpread = n * (n * n - 1) / 12;  // sum (j - mean)^2
    const double spread = rowSquares - rowSum * rowSum / n;
    const double covariance = rowMoment - meanRow * rowSum;
    // Rounding can push the residual slightly below 0, hence the max. Row means 10, 12, 14 have
    // spread 8 and covariance 4, so 8 - 16 / 2 = 0: a gradient is no banding. Means 10, 12, 10
    // have covariance 0 and give sqrt(2.667 / 3), about 0.94.
    out.rowBanding = std::sqrt(std::max(0.0, spread - covariance * covariance / rowsSpread) / n);
  }
  if (compare) {
    out.psnrBasis = reference->HasFrameY() ? PsnrBasis::kFrameY : PsnrBasis::kRgbLuma;
    out.psnrY = PsnrDb(squaresY, y.count);
    // Each pixel adds three samples, one per colour.
    out.psnrRgb = PsnrDb(squaresRgb, 3 * y.count);
  }
}

bool FrameMeasure::DifferencePicture(const std::uint8_t* frame, int width, int height,
                                     const ReferencePicture& reference, int gain,
                                     std::uint8_t* out) {
  if (frame == nullptr || out == nullptr || reference.Empty() || reference.Width() != width ||
      reference.Height() != height) {
    return false;
  }
  // A gain above 255 would change nothing, since 255 already lifts a difference of 1 to full
  // white.
  const int factor = std::clamp(gain, 1, 255);
  const auto w = static_cast<std::size_t>(width);
  const std::size_t span = w & ~std::size_t{1};
  Reserve(span);
  const pixel::Kernels& k = *kernels_;
  for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
    const std::uint8_t* source = frame + row * w * 2;
    const std::uint8_t* referenceY = reference.Y() + row * w;
    std::uint8_t* target = out + row * w * 2;
    const std::uint8_t* liveY = nullptr;
    std::size_t liveStep = 1;
    if (reference.HasFrameY()) {
      // The Y bytes are read in place at odd offsets, so no conversion is needed.
      liveY = source + 1;  // every second byte
      liveStep = 2;
    } else {
      // Only R, G and B are used afterwards; the null argument drops the chroma sums of the tail
      // pairs.
      pixel::ToPlanes(k, source, span, Row(kYRows), Row(kRedRow), Row(kGreenRow), Row(kBlueRow),
                      Row(kChromaRow), nullptr);
      pixel::Luma(k, Row(kRedRow), Row(kGreenRow), Row(kBlueRow), Row(kLumaRow), span);
      liveY = Row(kLumaRow);
    }
    for (std::size_t x = 0; x < span; ++x) {
      const int d = std::abs(liveY[x * liveStep] - referenceY[x]);
      target[2 * x] = 128;
      // Live 100 against 97 at gain 20 gives 60, while a difference of 20 gives 400 and is limited
      // to 255.
      target[2 * x + 1] = static_cast<std::uint8_t>(std::min(d * factor, 255));
    }
    // The last column of an odd width is not compared; it is set to black so that the whole row of
    // the output is defined.
    if (span < w) {
      target[2 * span] = 128;
      target[2 * span + 1] = 0;
    }
  }
  return true;
}

}  // namespace tessaro

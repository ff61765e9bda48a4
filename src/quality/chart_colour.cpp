// The patch means go through the snapshot's own conversion, so the error is that of the
// pictures the user saves.
#include "quality/chart_colour.h"

#include <algorithm>
#include <cmath>

#include "video/uyvy_convert.h"

namespace tessaro {
namespace {

// Each cell must leave at least this many pixels each way to average.
constexpr int kMinimumSample = 2;

}  // namespace

// Filled on the first call and shared by reference afterwards. C++ makes the initialisation of a
// local static run once even when threads race for it. Index i matches the same patch in
// CheckerPatchAreas and in the readings.
const std::array<Lab, kCheckerPatches>& CheckerReferenceLab() {
  static const std::array<Lab, kCheckerPatches> table = [] {
    std::array<Lab, kCheckerPatches> lab{};
    for (int i = 0; i < kCheckerPatches; ++i) {
      const CheckerPatch& p = kCheckerPatchTable[static_cast<std::size_t>(i)];
      lab[static_cast<std::size_t>(i)] = SrgbToLab(p.r, p.g, p.b);
    }
    return lab;
  }();
  return table;
}

// Cell sizes and centres stay fractional and only each final corner is rounded, so rounding does
// not pile up across the grid. For a 600 x 400 region at (0, 0) the cells are 100 x 100, the
// samples 50 x 50, and the first sample starts at (25, 25).
std::array<FrameRegion, kCheckerPatches> CheckerPatchAreas(const FrameRegion& region) {
  std::array<FrameRegion, kCheckerPatches> areas{};
  const double cellW = region.width / static_cast<double>(kCheckerColumns);
  const double cellH = region.height / static_cast<double>(kCheckerRows);
  // Truncation can bring this down to 0 for a tiny region; MeasureChartColour tests for that
  // before it averages.
  const int sampleW = static_cast<int>(cellW * kPatchSampleShare);
  const int sampleH = static_cast<int>(cellH * kPatchSampleShare);
  for (int row = 0; row < kCheckerRows; ++row) {
    for (int column = 0; column < kCheckerColumns; ++column) {
      const double cx = region.x + (column + 0.5) * cellW;
      const double cy = region.y + (row + 0.5) * cellH;
      areas[static_cast<std::size_t>(row * kCheckerColumns + column)] = {
          static_cast<int>(std::lround(cx - sampleW / 2.0)),
          static_cast<int>(std::lround(cy - sampleH / 2.0)), sampleW, sampleH};
    }
  }
  return areas;
}

ChartColourError MeasureChartColour(const std::uint8_t* frame, int width, int height,
                                    FrameRegion region) {
  ChartColourError out;
  const FrameRegion area = ClampRegion(region, width, height);
  out.region = area;
  // A region that clamping altered is refused, not measured: the grid would be laid over the
  // clamped part and its cells would no longer match the patches.
  if (frame == nullptr || area.width == 0 || area.height == 0 || area.width != region.width ||
      area.height != region.height || area.x != region.x || area.y != region.y) {
    out.problemKind = ChartProblem::kOutside;
    out.problem = "the chart's region must lie inside the picture";
    return out;
  }
  const auto areas = CheckerPatchAreas(area);
  // Every area has the same size, so testing the first covers them all. It also keeps the pixel
  // count that the means are divided by above zero.
  if (areas[0].width < kMinimumSample || areas[0].height < kMinimumSample) {
    out.problemKind = ChartProblem::kTooSmall;
    out.problem = "the region is too small for the chart's 6 x 4 patches";
    return out;
  }
  const auto& reference = CheckerReferenceLab();
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  for (int i = 0; i < kCheckerPatches; ++i) {
    PatchReading& p = out.patches[static_cast<std::size_t>(i)];
    p.area = areas[static_cast<std::size_t>(i)];
    std::uint64_t sr = 0, sg = 0, sb = 0;
    for (int y = p.area.y; y < p.area.y + p.area.height; ++y) {
      const std::uint8_t* row = frame + static_cast<std::size_t>(y) * stride;
      for (int x = p.area.x; x < p.area.x + p.area.width; ++x) {
        // The pair's U and V with this pixel's Y.
        const std::size_t pair = static_cast<std::size_t>(x & ~1) * 2;
        // Bytes run U, Y0, V, Y1 for two pixels. For x = 5 the pair starts at byte 8: U is byte 8,
        // V byte 10 and this pixel's Y byte 11.
        const Bgr c =
            YuvToBgr(row[pair + 1 + 2 * static_cast<std::size_t>(x & 1)], row[pair], row[pair + 2]);
        sr += c.r;
        sg += c.g;
        sb += c.b;
      }
    }
    const auto n = static_cast<double>(p.area.width) * p.area.height;
    p.r = static_cast<double>(sr) / n;
    p.g = static_cast<double>(sg) / n;
    p.b = static_cast<double>(sb) / n;
    // Lab is taken from the mean colour, not averaged over pixels; the conversion is not linear,
    // so the two would differ.
    p.measured = SrgbToLab(p.r, p.g, p.b);
    p.reference = reference[static_cast<std::size_t>(i)];
  }
  // The neutral row runs from white to black; a region elsewhere, or the chart upside down,
  // would give numbers that mean nothing.
  for (int i = kCheckerFirstNeutral; i + 1 < kCheckerPatches; ++i) {
    // Equal lightness fails too, so an evenly lit blank area is rejected. On this return the
    // patches already hold their means and Lab values, but ok stays false and no deltaE is set.
    if (out.patches[static_cast<std::size_t>(i)].measured.l <=
        out.patches[static_cast<std::size_t>(i + 1)].measured.l) {
      out.problemKind = ChartProblem::kNotChart;
      out.problem =
          "the region's bottom row does not run from white to black: lay the region over the "
          "chart from dark skin (top left) to black (bottom right)";
      return out;
    }
  }
  double sum = 0;
  for (int i = 0; i < kCheckerPatches; ++i) {
    PatchReading& p = out.patches[static_cast<std::size_t>(i)];
    p.deltaE = DeltaE2000(p.reference, p.measured);
    sum += p.deltaE;
    // On a tie the earlier patch is kept; if every difference is 0, worstPatch stays 0.
    if (p.deltaE > out.deltaEMax) {
      out.deltaEMax = p.deltaE;
      out.worstPatch = i;
    }
  }
  out.deltaEMean = sum / kCheckerPatches;
  double chroma = 0, r = 0, g = 0, b = 0;
  for (int i = kCheckerFirstNeutral; i < kCheckerPatches; ++i) {
    const PatchReading& p = out.patches[static_cast<std::size_t>(i)];
    chroma += std::hypot(p.measured.a - p.reference.a, p.measured.b - p.reference.b);
    // The two end patches count towards the chroma error above but not towards the gains.
    if (i > kCheckerFirstNeutral && i + 1 < kCheckerPatches) {
      r += p.r;
      g += p.g;
      b += p.b;
    }
  }
  out.whiteBalanceError = chroma / (kCheckerPatches - kCheckerFirstNeutral);
  // The sums serve as they are, since the patch count cancels in the ratio: g = 440 and r = 400
  // give a red gain of 1.1. A channel that sums to zero gives a gain of 0 in place of a division
  // by zero.
  out.redGain = r > 0 ? g / r : 0;
  out.blueGain = b > 0 ? g / b : 0;
  out.ok = true;
  return out;
}

}  // namespace tessaro

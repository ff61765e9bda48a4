// What the image-quality measurements cost on this machine against a copy of a 1080p frame: one
// characterisation step's frame pair at 1080p (region copy, mean and two-frame variance), an
// averaged-stack frame, the slanted-edge MTF of a 256 x 256 region and the colour error of a
// chart; each with its budget (5 ms, 5 ms, 2 ms).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "quality/frame_statistics.h"

using namespace tessaro;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The generator is taken by reference and keeps its state, so a second call continues the sequence
// and gives a frame with different noise.
std::vector<std::uint8_t> NoisyFrame(std::mt19937& random) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 2);
  std::normal_distribution<double> noise(120, 6);
  for (std::size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = 128;
    // Rounding and clamping come before the cast, so a rare far value stays at 0 or 255 instead of
    // wrapping. The limits are long because lround returns long and clamp needs one type.
    frame[i + 1] = static_cast<std::uint8_t>(std::clamp(std::lround(noise(random)), 0L, 255L));
  }
  return frame;
}

// A blurred slanted edge through the middle, and a chart of flat patches to its left.
void PaintScene(std::vector<std::uint8_t>& frame) {
  const double t = std::tan(5 * std::numbers::pi / 180);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 960; x < kWidth; ++x) {
      // The horizontal distance from the edge, which crosses x = 1300 at y = 540. With a slope of
      // about 0.0875 it has moved to about x = 1308.7 at y = 640.
      const double d = (x - 1300) - (y - 540) * t;
      // Half of erfc runs from 0 to 1, so the luma goes from 40 on the left to 200 on the right
      // and is 120 on the edge itself. The blur has a sigma of 1.5 pixels.
      frame[(static_cast<std::size_t>(y) * kWidth + x) * 2 + 1] =
          static_cast<std::uint8_t>(40 + 160 * 0.5 * std::erfc(-d / (1.5 * std::sqrt(2.0))));
    }
  }
  for (int i = 0; i < kCheckerPatches; ++i) {
    const CheckerPatch& p = kCheckerPatchTable[static_cast<std::size_t>(i)];
    // Six patches to a row at a pitch of 140: patch 7 starts at x 200, y 340. The loops leave a
    // 10-pixel margin inside each cell.
    const int x0 = 60 + (i % 6) * 140, y0 = 200 + (i / 6) * 140;
    // The weights add up to 219, so black gives 16 and white 235. Only luma is painted; the chroma
    // stays at 128.
    const int yv = 16 + static_cast<int>((65.481 * p.r + 128.553 * p.g + 24.966 * p.b) / 255);
    for (int y = y0 + 10; y < y0 + 130; ++y)
      for (int x = x0 + 10; x < x0 + 130; ++x)
        frame[(static_cast<std::size_t>(y) * kWidth + x) * 2 + 1] = static_cast<std::uint8_t>(yv);
  }
}

// The verdict compares the median with the budget. An overrun is printed but does not change the
// exit status.
void Line(const char* what, const bench::Timing& t, double copy, double budget) {
  std::printf("%-44s %8.3f ms (best %.3f)  %6.2fx a frame copy  budget %.0f ms: %s\n", what,
              t.median, t.best, t.median / copy, budget, t.median <= budget ? "within" : "OVER");
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> a = NoisyFrame(random), b = NoisyFrame(random), copy(a.size());
  const bench::Timing frameCopy =
      bench::Time(50, [&] { std::memcpy(copy.data(), a.data(), a.size()); });
  std::printf("frame copy, 1920x1080 UYVY (4 MB)              %8.3f ms\n", frameCopy.median);

  std::vector<std::uint8_t> lumaA(static_cast<std::size_t>(kWidth) * kHeight), lumaB(lumaA.size());
  // Volatile makes each store count, so the statistics cannot be optimised away. The sum also
  // decides the exit status.
  volatile double sink = 0;
  const bench::Timing pair = bench::Time(30, [&] {
    CopyRegionLuma(a.data(), kWidth, {0, 0, kWidth, kHeight}, lumaA.data());
    CopyRegionLuma(b.data(), kWidth, {0, 0, kWidth, kHeight}, lumaB.data());
    sink = sink + TwoFrameStatistics(lumaA, lumaB).variance;
  });
  Line("step frame pair, whole 1080p frame", pair, frameCopy.median, 5);

  AveragedStack stack;
  // The stack is sized once outside the timing, and the runs all add to it without another reset.
  stack.Reset(lumaA.size());
  const bench::Timing added = bench::Time(30, [&] {
    CopyRegionLuma(a.data(), kWidth, {0, 0, kWidth, kHeight}, lumaA.data());
    stack.Add(lumaA);
  });
  Line("averaged stack, one 1080p frame added", added, frameCopy.median, 5);

  // Painting changes the frame in place, so it follows the two measurements on plain noise. The
  // region measured next is centred on the edge: 1172 + 128 = 1300 and 412 + 128 = 540.
  PaintScene(a);
  EdgeSfrMeter meter;
  EdgeSfr sfr;
  const bench::Timing mtf = bench::Time(30, [&] {
    meter.Measure(a.data(), kWidth, kHeight, {1172, 412, 256, 256}, sfr);
  });
  Line("slanted-edge MTF, 256x256 region", mtf, frameCopy.median, 5);
  if (!sfr.ok) std::printf("  (no edge: %s)\n", sfr.problem.c_str());

  ChartColourError chart;
  const bench::Timing colour = bench::Time(30, [&] {
    // The region matches the painted cells: 6 * 140 = 840 wide and 4 * 140 = 560 high, starting at
    // 60, 200.
    chart = MeasureChartColour(a.data(), kWidth, kHeight, {60, 200, 840, 560});
  });
  Line("colour error, 840x560 chart region", colour, frameCopy.median, 2);
  return sink > 0 ? 0 : 1;
}

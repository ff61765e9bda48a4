// Colour error on painted charts: the reference chart itself, one without colour, one with a
// cast, and regions that are no chart.
#include "quality/chart_colour.h"

#include <gtest/gtest.h>

#include <functional>

#include "quality/quality_frames.h"

namespace tessaro {
namespace {

using testing::NearestYuv;
using testing::UyvyFrame;
using testing::Yuv;

constexpr int kCell = 40;  // pixels per patch, the gap included
constexpr int kGap = 8;
constexpr int kLeft = 20, kTop = 12;

// A chart on a dark ground, each patch's colour made by `paint` from the reference's R, G, B.
UyvyFrame Chart(const std::function<Yuv(int r, int g, int b)>& paint) {
  UyvyFrame frame(320, 200);
  for (int i = 0; i < kCheckerPatches; ++i) {
    const CheckerPatch& p = kCheckerPatchTable[static_cast<std::size_t>(i)];
    frame.Fill(kLeft + (i % kCheckerColumns) * kCell + kGap / 2,
               kTop + (i / kCheckerColumns) * kCell + kGap / 2, kCell - kGap, kCell - kGap,
               paint(p.r, p.g, p.b));
  }
  return frame;
}

const FrameRegion kChartRegion{kLeft, kTop, kCheckerColumns* kCell, kCheckerRows* kCell};

// Catches a wrong patch order, grid or reference: the chart painted from its own table has
// errors within the rounding of 8-bit YUV.
TEST(ChartColour, TheReferenceChartMeasuresNearZero) {
  const UyvyFrame frame = Chart(NearestYuv);
  const ChartColourError e =
      MeasureChartColour(frame.bytes.data(), frame.width, frame.height, kChartRegion);
  ASSERT_TRUE(e.ok) << e.problem;
  EXPECT_LT(e.deltaEMean, 1.0);
  EXPECT_LT(e.deltaEMax, 2.5);
  EXPECT_LT(e.whiteBalanceError, 1.0);
  EXPECT_NEAR(e.redGain, 1, 0.03);
  EXPECT_NEAR(e.blueGain, 1, 0.03);
  // Every cell's sample lies inside its painted patch.
  for (int i = 0; i < kCheckerPatches; ++i) {
    const FrameRegion& a = e.patches[static_cast<std::size_t>(i)].area;
    const int left = kLeft + (i % kCheckerColumns) * kCell + kGap / 2;
    const int top = kTop + (i / kCheckerColumns) * kCell + kGap / 2;
    EXPECT_GE(a.width, 10);
    EXPECT_GE(a.x, left);
    EXPECT_LE(a.x + a.width, left + kCell - kGap);
    EXPECT_GE(a.y, top);
    EXPECT_LE(a.y + a.height, top + kCell - kGap);
  }
  EXPECT_NEAR(e.patches[0].r, 115, 2.5);
  EXPECT_NEAR(e.patches[23].g, 52, 2.5);
}

// Catches a measure blind to chroma: the same chart with its colour taken away (saturation 0)
// is far off, while its neutral row still is not.
TEST(ChartColour, AChartWithoutColourIsFarOff) {
  const UyvyFrame frame = Chart([](int r, int g, int b) {
    Yuv c = NearestYuv(r, g, b);
    c.u = c.v = 128;
    return c;
  });
  const ChartColourError e =
      MeasureChartColour(frame.bytes.data(), frame.width, frame.height, kChartRegion);
  ASSERT_TRUE(e.ok) << e.problem;
  EXPECT_GT(e.deltaEMean, 10);
  EXPECT_LT(e.patches[20].deltaE, 2);
  EXPECT_GT(e.deltaEMax, 25);
}

// Catches white-balance figures that do not see a cast: red lifted by a fifth on the neutrals
// shows as a red gain near 1/1.2 and a clear white-balance error.
TEST(ChartColour, AColourCastShowsInTheWhiteBalance) {
  const UyvyFrame frame = Chart([](int r, int g, int b) {
    return NearestYuv(std::min(255, static_cast<int>(r * 1.2)), g, b);
  });
  const ChartColourError e =
      MeasureChartColour(frame.bytes.data(), frame.width, frame.height, kChartRegion);
  ASSERT_TRUE(e.ok) << e.problem;
  EXPECT_NEAR(e.redGain, 1 / 1.2, 0.03);
  EXPECT_NEAR(e.blueGain, 1, 0.03);
  EXPECT_GT(e.whiteBalanceError, 5);
}

// Catches numbers given for what is no chart: a flat picture, the chart upside down, a region
// past the picture's side, one too small for the grid.
TEST(ChartColour, RegionsThatAreNoChartAreRefused) {
  const UyvyFrame flat(320, 200, 120);
  const UyvyFrame chart = Chart(NearestYuv);
  UyvyFrame upsideDown(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const std::size_t from = (static_cast<std::size_t>(199 - y) * 320 + x) * 2;
      const std::size_t to = (static_cast<std::size_t>(y) * 320 + x) * 2;
      upsideDown.bytes[to] = chart.bytes[from];
      upsideDown.bytes[to + 1] = chart.bytes[from + 1];
    }
  const FrameRegion flipped{kLeft, 200 - kTop - kChartRegion.height, kChartRegion.width,
                            kChartRegion.height};
  struct Case {
    const UyvyFrame* frame;
    FrameRegion region;
    const char* says;
  } cases[] = {
      {&flat, kChartRegion, "bottom row"},
      {&upsideDown, flipped, "bottom row"},
      {&chart, {100, 12, 240, 160}, "inside the picture"},
      {&chart, {20, 12, 12, 8}, "too small"},
  };
  for (const Case& c : cases) {
    const ChartColourError e =
        MeasureChartColour(c.frame->bytes.data(), c.frame->width, c.frame->height, c.region);
    EXPECT_FALSE(e.ok);
    EXPECT_NE(e.problem.find(c.says), std::string::npos) << e.problem;
  }
}

}  // namespace
}  // namespace tessaro

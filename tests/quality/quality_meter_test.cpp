// The window's quality meter: its worker gives what the measurements give on the display thread,
// only the newest picture waits, and results asked for before a change of choice are dropped.
#include "quality/quality_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quality/quality_frames.h"

namespace tessaro {
namespace {

using testing::UyvyFrame;

// A blurred edge 5 degrees from upright through the middle of a 256 x 128 picture.
UyvyFrame EdgeFrame(double sigma) {
  UyvyFrame f(256, 128);
  const double t = std::tan(5 * std::numbers::pi / 180);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const double d = (x - f.width / 2.0) - (y - f.height / 2.0) * t;
      f.Y(x, y) = static_cast<std::uint8_t>(
          std::lround(40 + 160 * 0.5 * std::erfc(-d / (sigma * std::sqrt(2.0)))));
    }
  }
  return f;
}

QualityRequest RequestOf(const UyvyFrame& f, bool mtf, bool chart) {
  return {f.bytes, f.width, f.height, FrameRegion{64, 0, 128, 128}, mtf, chart};
}

// Catches a worker that measures another picture, region or choice than it was handed, that
// keeps answering an old request, or that hands over results after Forget.
TEST(QualityMeter, MeasuresTheNewestPictureOnItsWorker) {
  QualityMeter meter;
  QualityReading reading;
  EXPECT_FALSE(meter.Take(reading));  // nothing asked yet

  const UyvyFrame sharp = EdgeFrame(0.8), soft = EdgeFrame(2.0);
  EdgeSfr direct;
  EdgeSfrMeter().Measure(soft.bytes.data(), soft.width, soft.height, {64, 0, 128, 128}, direct);
  ASSERT_TRUE(direct.ok) << direct.problem;
  meter.Submit(RequestOf(sharp, true, false));
  const std::uint64_t last = meter.Submit(RequestOf(soft, true, true));
  ASSERT_TRUE(meter.WaitIdle(10000));
  ASSERT_TRUE(meter.Take(reading));
  // Whether or not the sharp picture was measured first, the newest result is the soft one's.
  EXPECT_EQ(reading.request, last);
  ASSERT_TRUE(reading.mtf && reading.mtf->ok);
  EXPECT_DOUBLE_EQ(reading.mtf->mtf50, direct.mtf50);
  ASSERT_TRUE(reading.chart);  // an edge is no chart: said, with no figures
  EXPECT_FALSE(reading.chart->ok);
  EXPECT_EQ(
      reading.chart->problem,
      MeasureChartColour(soft.bytes.data(), soft.width, soft.height, {64, 0, 128, 128}).problem);
  EXPECT_FALSE(meter.Take(reading));  // taken once

  meter.Submit(RequestOf(sharp, true, false));
  meter.Forget();
  ASSERT_TRUE(meter.WaitIdle(10000));
  EXPECT_FALSE(meter.Take(reading));
}

}  // namespace
}  // namespace tessaro

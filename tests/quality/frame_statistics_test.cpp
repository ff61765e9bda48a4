// Two-frame statistics and averaged stacks on frames whose moments are known exactly.
#include "quality/frame_statistics.h"

#include <gtest/gtest.h>

#include <random>

#include "quality/quality_frames.h"

namespace tessaro {
namespace {

// Catches a variance taken over one frame (so that fixed pattern counts as noise) or without the
// mean difference term: a = m + p + s, b = m + p - s with s cycling -2..2 has temporal variance
// 4 mean(s^2) / 2 = 4, whatever the fixed pattern p and an offset between the frames.
TEST(TwoFrameStatistics, TemporalVarianceExcludesFixedPatternAndOffset) {
  std::vector<std::uint8_t> a(1000), b(1000);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int s = static_cast<int>(i % 5) - 2;
    const int pattern = static_cast<int>((i * 37) % 23);  // fixed pattern, the same in both
    a[i] = static_cast<std::uint8_t>(100 + pattern + s + 3);
    b[i] = static_cast<std::uint8_t>(100 + pattern - s);
  }
  const PairStatistics p = TwoFrameStatistics(a, b);
  EXPECT_EQ(p.pixels, 1000u);
  double pattern = 0;
  for (std::size_t i = 0; i < a.size(); ++i) pattern += static_cast<double>((i * 37) % 23);
  EXPECT_DOUBLE_EQ(p.mean, 100 + pattern / 1000 + 1.5);
  EXPECT_NEAR(p.variance, 4.0, 1e-12);
  EXPECT_EQ(p.fullShare, 0);
  std::vector<std::uint8_t> full(1000, 255);
  EXPECT_DOUBLE_EQ(TwoFrameStatistics(full, b).fullShare, 0.5);
}

// Catches the region copy taking U or V bytes or the wrong rows.
TEST(CopyRegionLuma, TakesTheRegionsYBytes) {
  testing::UyvyFrame frame(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) frame.Y(x, y) = static_cast<std::uint8_t>(y * 16 + x);
  std::vector<std::uint8_t> out(6 * 3);
  CopyRegionLuma(frame.bytes.data(), 16, {3, 2, 6, 3}, out.data());
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(out[static_cast<std::size_t>(j * 6 + i)], (2 + j) * 16 + 3 + i);
}

// Catches a spatial variance that keeps the temporal noise's share (sigma^2 / L) or a wrong
// per-pixel variance: L frames of a fixed pattern of variance 9 with noise of variance 4.
TEST(AveragedStack, SpatialVarianceLessTheTemporalShare) {
  constexpr std::size_t kPixels = 200000;
  constexpr int kFrames = 16;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 2);
  std::vector<int> pattern(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) pattern[i] = (i % 2 == 0) ? -3 : 3;  // variance 9
  AveragedStack stack;
  stack.Reset(kPixels);
  std::vector<std::uint8_t> frame(kPixels);
  for (int k = 0; k < kFrames; ++k) {
    for (std::size_t i = 0; i < kPixels; ++i)
      frame[i] = static_cast<std::uint8_t>(std::lround(100 + pattern[i] + noise(random)));
    stack.Add(frame);
  }
  const SpatialStatistics s = stack.Statistics();
  EXPECT_EQ(s.frames, kFrames);
  EXPECT_NEAR(s.mean, 100, 0.01);
  // Rounding to whole DN adds 1/12 to the noise.
  EXPECT_NEAR(s.temporalVariance, 4 + 1.0 / 12, 0.05);
  EXPECT_NEAR(s.measuredVariance, 9 + (4 + 1.0 / 12) / kFrames, 0.03);
  EXPECT_NEAR(s.spatialVariance, 9, 0.03);
  std::uint64_t counted = 0;
  for (const auto n : s.histogram) counted += n;
  EXPECT_EQ(counted, kPixels);
  EXPECT_DOUBLE_EQ(s.histogramStep, 1.0 / kFrames);
}

}  // namespace
}  // namespace tessaro

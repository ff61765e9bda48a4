// The e-SFR on synthesised edges of known Gaussian blur, whose MTF is exp(-2 pi^2 sigma^2 f^2)
// exactly, at several angles and both orientations; and the regions that hold no single edge.
#include "quality/edge_sfr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "quality/quality_frames.h"

namespace tessaro {
namespace {

using testing::UyvyFrame;

constexpr double kPi = std::numbers::pi;

double GaussianMtf(double sigma, double f) {
  return std::exp(-2 * kPi * kPi * sigma * sigma * f * f);
}
double GaussianMtf50(double sigma) { return std::sqrt(std::log(2.0) / 2) / (kPi * sigma); }

struct EdgeSpec {
  double sigma = 1.5;
  double angleDeg = 5;  // from upright, clockwise
  bool vertical = true;
  double dark = 40, bright = 200;
  double offset = 0;  // of the line from the middle, pixels across it
};

// The picture of a blurred straight edge through the middle, sampled at the pixel centres.
std::vector<double> EdgePlane(int w, int h, const EdgeSpec& s) {
  std::vector<double> plane(static_cast<std::size_t>(w) * h);
  const double t = std::tan(s.angleDeg * kPi / 180), c = std::cos(s.angleDeg * kPi / 180);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double across = (s.vertical ? x - w / 2.0 : y - h / 2.0) - s.offset;
      const double along = s.vertical ? y - h / 2.0 : x - w / 2.0;
      const double d = (across - along * t) * c;
      plane[static_cast<std::size_t>(y) * w + x] =
          s.dark + (s.bright - s.dark) * 0.5 * std::erfc(-d / (s.sigma * std::sqrt(2.0)));
    }
  }
  return plane;
}

// Catches a wrong bin width, a missing slope or derivative correction, a window too narrow or a
// wrong frequency axis: MTF50 and the curve follow the Gaussian's for blurs 0.8 to 2.5 pixels,
// at 3 to 10 degrees, either side of upright and for level edges.
TEST(EdgeSfr, FollowsTheMtfOfAKnownGaussianBlur) {
  const EdgeSpec cases[] = {
      {0.8, 5, true}, {1.2, 5, true},  {1.8, 5, true},  {2.5, 5, true},   {1.5, -5, true},
      {1.5, 3, true}, {1.5, 10, true}, {1.2, 5, false}, {2.5, -7, false},
  };
  EdgeSfrMeter meter;
  for (const EdgeSpec& s : cases) {
    const std::vector<double> plane = EdgePlane(128, 128, s);
    EdgeSfr r;
    meter.MeasurePlane(plane.data(), 128, 128, r);
    ASSERT_TRUE(r.ok) << r.problem << " sigma " << s.sigma << " angle " << s.angleDeg;
    const double expected = GaussianMtf50(s.sigma);
    EXPECT_NEAR(r.mtf50, expected, 0.02 * expected)
        << "sigma " << s.sigma << " angle " << s.angleDeg;
    EXPECT_NEAR(r.angleDeg, s.angleDeg, 0.1);
    EXPECT_EQ(r.vertical, s.vertical);
    EXPECT_NEAR(r.mtfHalfNyquist, GaussianMtf(s.sigma, 0.25), 0.02);
    for (const SfrPoint& p : r.curve) {
      if (p.cyclesPerPixel > 0.5) break;
      ASSERT_NEAR(p.mtf, GaussianMtf(s.sigma, p.cyclesPerPixel), 0.025)
          << "at " << p.cyclesPerPixel;
    }
    EXPECT_NEAR(r.darkLevel, s.dark, 1);
    EXPECT_NEAR(r.brightLevel, s.bright, 1);
    EXPECT_EQ(r.esf.size(), r.lsf.size());
    EXPECT_GT(r.esf.size(), 4u * 100);
  }
}

// Catches a reading that falls apart on real pixels: 8-bit values with noise of 2 DN in a UYVY
// frame, a bright-to-dark edge, still within 5 % of the blur's MTF50.
TEST(EdgeSfr, HoldsOnQuantisedNoisyFrames) {
  EdgeSpec s{1.6, 5, true, 200, 30};
  const std::vector<double> plane = EdgePlane(160, 160, s);
  UyvyFrame frame(320, 240);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 2);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x)
      frame.Y(80 + x, 40 + y) = static_cast<std::uint8_t>(std::clamp(
          std::lround(plane[static_cast<std::size_t>(y) * 160 + x] + noise(random)), 0L, 255L));
  EdgeSfrMeter meter;
  EdgeSfr r;
  meter.Measure(frame.bytes.data(), frame.width, frame.height, {80, 40, 160, 160}, r);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_NEAR(r.mtf50, GaussianMtf50(1.6), 0.05 * GaussianMtf50(1.6));
  EXPECT_EQ(r.region, (FrameRegion{80, 40, 160, 160}));
  EXPECT_NEAR(r.darkLevel, 30, 2);
  EXPECT_NEAR(r.brightLevel, 200, 2);
}

// Catches a number given where there is no single clear edge: a flat field, noise alone, a bar
// (two edges), an upright edge (no phase diversity), an edge at a side, a tiny region, low
// contrast.
TEST(EdgeSfr, RegionsWithoutOneClearEdgeAreSaidSo) {
  struct Case {
    const char* name;
    std::vector<double> plane;
    int size;
    const char* says;
  };
  std::vector<Case> cases;
  cases.push_back({"flat", std::vector<double>(64 * 64, 90.0), 64, "no"});
  std::vector<double> noisy(64 * 64);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(100, 10);
  for (double& v : noisy) v = noise(random);
  cases.push_back({"noise", noisy, 64, "edge"});
  // A bright bar 24 pixels wide: a rising and a falling edge.
  const std::vector<double> rising = EdgePlane(96, 96, {1.0, 5, true, 0, 100, -12});
  const std::vector<double> falling = EdgePlane(96, 96, {1.0, 5, true, 0, 100, 12});
  std::vector<double> bar(rising.size());
  for (std::size_t i = 0; i < bar.size(); ++i) bar[i] = 40 + rising[i] - falling[i];
  cases.push_back({"bar", bar, 96, "edge"});
  cases.push_back({"upright", EdgePlane(64, 64, {1.5, 0, true}), 64, "upright"});
  cases.push_back({"at the side", EdgePlane(64, 64, {1.5, 5, true, 40, 200, 29}), 64, "side"});
  cases.push_back({"tiny", EdgePlane(12, 12, {1.0, 5, true}), 12, "too small"});
  cases.push_back({"faint", EdgePlane(64, 64, {1.5, 5, true, 100, 104}), 64, "8 DN"});
  EdgeSfrMeter meter;
  for (const Case& c : cases) {
    EdgeSfr r;
    meter.MeasurePlane(c.plane.data(), c.size, c.size, r);
    EXPECT_FALSE(r.ok) << c.name << ": mtf50 " << r.mtf50;
    EXPECT_NE(r.problem.find(c.says), std::string::npos) << c.name << ": " << r.problem;
  }
}

}  // namespace
}  // namespace tessaro

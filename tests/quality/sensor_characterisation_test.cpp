// The EMVA 1288 figures from sweeps whose moments follow the linear camera model exactly, from
// simulated frames (shot noise, read noise, quantisation, clipping), and from a camera with a
// tone curve.
#include "quality/sensor_characterisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessaro {
namespace {

struct Model {
  double gain = 0.05;      // K, DN per electron
  double readNoise = 12;   // electrons
  double fullWell = 4000;  // electrons
  double darkCurrent = 0;  // electrons per second
  double black = 16;       // DN
  double flux = 200000;    // electrons per second
  double gamma = 1;        // 1: linear; else the board applies signal^(1/gamma)
};

// The moments the model gives at `t` (no clipping: the sweep stays below saturation, and the
// step past it is added by hand).
SweepStep ExactStep(const Model& m, double t) {
  SweepStep s;
  s.exposureSeconds = t;
  const double dark = m.darkCurrent * t;
  const double signal = m.flux * t;
  s.dark.mean = m.black + m.gain * dark;
  s.dark.variance = m.gain * m.gain * (m.readNoise * m.readNoise + dark) + 1.0 / 12;
  s.bright.mean = s.dark.mean + m.gain * signal;
  s.bright.variance = s.dark.variance + m.gain * m.gain * signal;
  return s;
}

// Catches a wrong fit or a wrong figure's formula: the exact moments give K, sigma_d, mu_e.sat,
// SNR_max, DR, dark current exactly and linearity error 0.
TEST(CharacteriseSensor, ExactMomentsGiveTheModel) {
  Model m;
  m.darkCurrent = 2000;
  std::vector<SweepStep> steps;
  for (int i = 1; i <= 20; ++i) steps.push_back(ExactStep(m, i * 0.001));
  // Past saturation the clipped picture has almost no variance left.
  SweepStep clipped = ExactStep(m, 0.0215);
  SweepStep& top = steps.back();
  clipped.bright.mean = top.bright.mean + 1;
  clipped.bright.variance = 0.5;
  steps.push_back(clipped);
  const SensorFigures f = CharacteriseSensor(steps);
  ASSERT_TRUE(f.ok) << f.problem;
  EXPECT_NEAR(f.systemGain, m.gain, 1e-9);
  EXPECT_FALSE(f.quantisationLimited);
  // sigma_d at the shortest exposure holds its dark current's shot noise.
  EXPECT_NEAR(f.darkNoiseE, std::sqrt(m.readNoise * m.readNoise + m.darkCurrent * 0.001), 1e-6);
  EXPECT_TRUE(f.saturationReached);
  EXPECT_EQ(f.saturationStep, 19);
  EXPECT_NEAR(f.saturationCapacityE, m.flux * 0.020, 1e-6);
  EXPECT_NEAR(f.snrMaxDb, 20 * std::log10(std::sqrt(m.flux * 0.020)), 1e-9);
  const double threshold = 0.5 + std::sqrt(0.25 + f.darkNoiseE * f.darkNoiseE);
  EXPECT_NEAR(f.dynamicRangeDb, 20 * std::log10(m.flux * 0.020 / threshold), 1e-9);
  EXPECT_NEAR(f.linearityErrorMinPercent, 0, 1e-9);
  EXPECT_NEAR(f.linearityErrorMaxPercent, 0, 1e-9);
  EXPECT_NEAR(f.darkCurrentEPerS, m.darkCurrent, 1e-6);
  EXPECT_TRUE(std::isnan(f.dsnuE));
  // Photon transfer used the steps up to 70 % of saturation (14 of them), linearity 5-95 %.
  int ptc = 0, lin = 0;
  for (const StepFigures& s : f.steps) {
    ptc += s.inPhotonTransferFit;
    lin += s.inLinearityFit;
  }
  EXPECT_EQ(ptc, 14);
  EXPECT_EQ(lin, 19);
}

// Catches the quantisation flag and bound, and the dark current's NaN with too few times.
TEST(CharacteriseSensor, QuantisationLimitedDarkAndTooFewTimes) {
  Model m;
  m.readNoise = 2;  // 0.1 DN: far below the converter's step
  std::vector<SweepStep> steps;
  for (const double t : {0.004, 0.004, 0.008, 0.008, 0.012}) steps.push_back(ExactStep(m, t));
  steps.push_back(steps.back());
  steps.back().bright.variance = 0.1;
  steps.back().exposureSeconds = 0.013;
  SensorFigures f = CharacteriseSensor(steps);
  ASSERT_TRUE(f.ok) << f.problem;
  EXPECT_TRUE(f.quantisationLimited);
  EXPECT_NEAR(f.darkNoiseE, std::sqrt(0.24 - 1.0 / 12) / m.gain, 1e-9);  // 0.40 / K
  EXPECT_FALSE(std::isnan(f.darkCurrentEPerS));
  steps.resize(4);  // two distinct times
  f = CharacteriseSensor(steps);
  ASSERT_TRUE(f.ok) << f.problem;
  EXPECT_TRUE(std::isnan(f.darkCurrentEPerS));
  EXPECT_FALSE(f.saturationReached);
  EXPECT_FALSE(CharacteriseSensor({steps[0], steps[1]}).ok);
}

// Catches figures given for dark frames taken through light (an iris left half open): darks that
// rise with the exposure are refused with the cause, while a hot sensor's dark current is not.
TEST(CharacteriseSensor, LitDarkFramesAreRefused) {
  struct Case {
    double darkLight;  // share of the light that reaches the dark frames
    double darkCurrent;
    bool refused;
  } cases[] = {{0.0, 0, false}, {0.0, 20000, false}, {0.3, 0, true}, {0.9, 25, true}};
  for (const Case& c : cases) {
    Model m;
    m.darkCurrent = c.darkCurrent;
    std::vector<SweepStep> steps;
    for (int i = 1; i <= 10; ++i) {
      SweepStep s = ExactStep(m, i * 0.002);
      s.dark.mean += c.darkLight * m.gain * m.flux * s.exposureSeconds;
      steps.push_back(s);
    }
    const SensorFigures f = CharacteriseSensor(steps);
    EXPECT_EQ(!f.ok, c.refused) << c.darkLight << " " << f.problem;
    if (c.refused) {
      EXPECT_NE(f.problem.find("light reaches the sensor in the dark"), std::string::npos);
    }
  }
}

// Catches DSNU or PRNU formulas off: stacks with spatial variances worked out from the model.
TEST(CharacteriseSensor, DsnuAndPrnuFromTheStacks) {
  Model m;
  std::vector<SweepStep> steps;
  for (int i = 1; i <= 10; ++i) steps.push_back(ExactStep(m, i * 0.002));
  SpatialStatistics dark, bright;
  dark.frames = bright.frames = 32;
  dark.mean = 16;
  dark.spatialVariance = std::pow(m.gain * 3.0, 2);  // DSNU 3 electrons
  bright.mean = 16 + 100;
  // PRNU 1.5 % of the 100 DN signal, on top of the dark's pattern.
  bright.spatialVariance = dark.spatialVariance + std::pow(0.015 * 100, 2);
  const SensorFigures f = CharacteriseSensor(steps, dark, bright);
  ASSERT_TRUE(f.ok) << f.problem;
  EXPECT_NEAR(f.dsnuE, 3.0, 1e-9);
  EXPECT_NEAR(f.prnuPercent, 1.5, 1e-9);
  EXPECT_NEAR(f.stackSignalDn, 100, 1e-9);
}

// The two frames of one step drawn from the model: Poisson shot noise (normal for the large
// means), read noise, quantisation to 8 bits and clipping at the full well and at 255.
SweepStep SimulatedStep(const Model& m, double t, std::mt19937& random, std::size_t pixels) {
  std::normal_distribution<double> unit(0, 1);
  auto frame = [&](bool light) {
    std::vector<std::uint8_t> out(pixels);
    const double electrons = light ? m.flux * t : 0;
    for (auto& v : out) {
      double e = std::max(0.0, electrons + std::sqrt(electrons) * unit(random));
      e = std::min(e, m.fullWell);
      double signal = m.gain * e;
      if (m.gamma != 1) signal = 255 * std::pow(signal / 255, 1 / m.gamma);
      const double dn = m.black + signal + m.gain * m.readNoise * unit(random);
      v = static_cast<std::uint8_t>(std::clamp(std::lround(dn), 0L, 255L));
    }
    return out;
  };
  SweepStep s;
  s.exposureSeconds = t;
  const auto b1 = frame(true), b2 = frame(true), d1 = frame(false), d2 = frame(false);
  s.bright = TwoFrameStatistics(b1, b2);
  s.dark = TwoFrameStatistics(d1, d2);
  return s;
}

// Catches a method that only works on exact moments: on 8-bit simulated frames K, sigma_d and
// mu_e.sat come within a few per cent of the model; and a tone curve shows as a large
// linearity error where the linear camera shows a small one.
TEST(CharacteriseSensor, SimulatedFramesAndAToneCurve) {
  std::mt19937 random(5);
  Model m;  // full well 4000 e-: 200 DN over the black level
  std::vector<SweepStep> steps;
  for (int i = 1; i <= 24; ++i) steps.push_back(SimulatedStep(m, i * 0.001, random, 128 * 128));
  const SensorFigures f = CharacteriseSensor(steps);
  ASSERT_TRUE(f.ok) << f.problem;
  EXPECT_NEAR(f.systemGain, m.gain, 0.03 * m.gain);
  EXPECT_NEAR(f.darkNoiseE, m.readNoise, 0.05 * m.readNoise);
  // Steps 5 % of the full well apart: the variance peaks on the step below it.
  EXPECT_NEAR(f.saturationCapacityE, m.fullWell, 0.075 * m.fullWell);
  EXPECT_TRUE(f.saturationReached);
  EXPECT_LT(std::max(std::abs(f.linearityErrorMinPercent), std::abs(f.linearityErrorMaxPercent)),
            2);

  Model curved = m;
  curved.gamma = 2.2;
  steps.clear();
  for (int i = 1; i <= 24; ++i) steps.push_back(SimulatedStep(curved, i * 0.001, random, 64 * 64));
  const SensorFigures c = CharacteriseSensor(steps);
  ASSERT_TRUE(c.ok) << c.problem;
  EXPECT_GT(std::max(std::abs(c.linearityErrorMinPercent), std::abs(c.linearityErrorMaxPercent)),
            10);
}

}  // namespace
}  // namespace tessaro

// The simulated camera: each driver's settings change the picture the way the driver means them,
// measured with the picture meter's code; the sensor's noise follows its model; the head moves
// the picture; the same seed gives the same bytes.
#include "sim/sim_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "camera/sensor_driver.h"
#include "sim/camera_registers.h"
#include "sim/open_adapter.h"
#include "support/recording_link.h"
#include "video/frame_measure.h"

namespace tessaro {
namespace {

// Small pictures: the camera's code is the same at every size, and asan makes pixels dear.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr double kPeriod = 1.0 / 30;

Scene MakeScene(const char* name) {
  auto scene = Scene::Make(name);
  EXPECT_TRUE(scene.Ok()) << name;
  return scene.Ok() ? *scene : Scene{};
}

// A host driver whose writes reach the board's registers, and the camera behind them.
struct Rig {
  explicit Rig(int type, const char* scene = "chart", SimCameraModel model = {})
      : registers(type), camera(model, MakeScene(scene)) {
    driver = CreateCameraDriver(type, &link, DriverContext{.pacer = &link});
  }
  // Delivers what the driver sent since the last call.
  void Deliver() {
    for (const RegisterWrite& w : link.Writes()) registers.Write(w.bus, w.reg, w.value);
    link.Clear();
  }
  // Renders `frames` frames (the exposure control settles) and keeps the last.
  const std::vector<std::uint8_t>& Shoot(int frames = 8) {
    Deliver();
    frame.resize(static_cast<std::size_t>(kWidth) * 2 * kHeight);
    for (int i = 0; i < frames; ++i) {
      lens.Advance(kPeriod);
      camera.Render(registers.Controls(), lens, kWidth, kHeight, kPeriod, frame);
    }
    return frame;
  }
  FrameMeasurement Measure(std::optional<FrameRegion> region = std::nullopt) {
    FrameMeasurement m;
    FrameMeasure(kWidth).Measure(frame.data(), kWidth, kHeight, region, nullptr, m);
    return m;
  }

  testing::RecordingLink link;
  std::unique_ptr<SensorDriver> driver;
  CameraRegisters registers;
  SimCamera camera;
  LensHead lens;
  std::vector<std::uint8_t> frame;
};

double ChromaSpread(const FrameMeasurement& m) { return std::hypot(m.u.sigma, m.v.sigma); }

enum class Metric { kMean, kSigma, kChroma, kFocus };

double Read(Metric metric, const FrameMeasurement& m) {
  switch (metric) {
    case Metric::kMean:
      return m.y.mean;
    case Metric::kSigma:
      return m.y.sigma;
    case Metric::kChroma:
      return ChromaSpread(m);
    case Metric::kFocus:
      return m.focus;
  }
  return 0;
}

struct SettingCase {
  const char* name;
  int type;
  void (SensorDriver::*set)(int);
  int low, high;
  Metric metric;
  // high / low of the metric must exceed this (or, below 1, stay under it); for kMean the
  // difference high - low in codes must exceed it.
  double atLeast;
};

// Catches a setting that reaches the register map but not the picture, or moves it the wrong way.
class SettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SettingTest, ExtremesChangeThePicture) {
  const SettingCase& c = GetParam();
  Rig low(c.type), high(c.type);
  (low.driver.get()->*c.set)(c.low);
  (high.driver.get()->*c.set)(c.high);
  low.Shoot(12);
  high.Shoot(12);
  const double a = Read(c.metric, low.Measure()), b = Read(c.metric, high.Measure());
  if (c.metric == Metric::kMean) {
    EXPECT_GT(b - a, c.atLeast) << c.name << ": " << a << " -> " << b;
  } else if (c.atLeast >= 1) {
    EXPECT_GT(b, a * c.atLeast) << c.name << ": " << a << " -> " << b;
  } else {
    EXPECT_LT(b, a * c.atLeast) << c.name << ": " << a << " -> " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, SettingTest,
    ::testing::Values(
        SettingCase{"nt_brightness", 5, &SensorDriver::SetBrightness, 0, 255, Metric::kMean, 40},
        SettingCase{"nt_contrast", 5, &SensorDriver::SetContrast, 40, 255, Metric::kSigma, 2.0},
        SettingCase{"nt_saturation", 5, &SensorDriver::SetSaturation, 30, 255, Metric::kChroma,
                    3.0},
        SettingCase{"nt_sharpness", 5, &SensorDriver::SetSharpness, 0, 255, Metric::kFocus, 1.5},
        // Colour mode 0 is black and white: its chroma spread is a small share of colour's.
        SettingCase{"nt_colour", 5, &SensorDriver::SetColorMode, 0, 1, Metric::kChroma, 10.0},
        SettingCase{"nt_exposure", 5, &SensorDriver::SetExposure, 20, 240, Metric::kMean, 40},
        SettingCase{"ov_brightness", 1, &SensorDriver::SetBrightness, 0, 255, Metric::kMean, 6},
        SettingCase{"ov_contrast", 1, &SensorDriver::SetContrast, 0, 255, Metric::kSigma, 1.3},
        SettingCase{"ov_saturation", 1, &SensorDriver::SetSaturation, 20, 255, Metric::kChroma,
                    3.0},
        SettingCase{"ov_sharpness", 1, &SensorDriver::SetSharpness, 0, 255, Metric::kFocus, 1.3},
        SettingCase{"ov_colour", 1, &SensorDriver::SetColorMode, 0, 1, Metric::kChroma, 10.0},
        SettingCase{"ov_exposure", 1, &SensorDriver::SetExposure, 0, 255, Metric::kMean, 15},
        // WDR lifts the shadows under a fixed output target: the spread of Y narrows.
        SettingCase{"ov_wdr", 1, &SensorDriver::SetWdr, 0, 255, Metric::kSigma, 0.85}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Catches a Sony 138 board that reacts to settings its host never sends: the frames stay
// identical byte for byte.
TEST(SimCameraTest, Sony138SettingsLeaveThePictureAlone) {
  Rig plain(8), set(8);
  set.driver->SetBrightness(255);
  set.driver->SetContrast(0);
  set.driver->SetColorMode(0);
  EXPECT_EQ(plain.Shoot(3), set.Shoot(3));
}

// Catches an OV10633 group that acts before its launch (a half-applied tone curve).
TEST(SimCameraTest, Ov10633GroupActsAtItsLaunch) {
  CameraRegisters registers(1);
  registers.Write(0x60, 0x6F00, 0xC3);
  registers.Write(0x60, 0xC4E4, 1);
  EXPECT_EQ(registers.Controls().toneCurve[0], 16) << "held until the launch";
  registers.Write(0x60, 0x6F00, 0x03);
  EXPECT_EQ(registers.Controls().toneCurve[0], 16);
  registers.Write(0x60, 0x6F00, 0x43);
  EXPECT_EQ(registers.Controls().toneCurve[0], 1);
  // Writes outside a group act at once; other buses are another device.
  registers.Write(0x60, 0xC4E5, 7);
  registers.Write(0x54, 0xC4E6, 9);
  EXPECT_EQ(registers.Controls().toneCurve[1], 7);
  EXPECT_EQ(registers.Controls().toneCurve[2], 48);
}

// Catches frame rate tables that do not set the rate the board sends at, or mix up 50/60 Hz.
TEST(SimCameraTest, FrameRateTablesSetRateAndMains) {
  struct Case {
    int rate, power, fps;
    double mains;
  };
  for (const Case c : {Case{15, 0, 15, 50}, Case{30, 0, 30, 50}, Case{25, 0, 25, 50},
                       Case{12, 1, 15, 60}, Case{30, 1, 30, 60}, Case{20, 1, 25, 60}}) {
    Rig rig(5);
    rig.driver->SetPowerFrequency(c.power);
    rig.driver->SetFrameRate(c.rate);
    rig.Deliver();
    EXPECT_EQ(rig.registers.Controls().frameRate, c.fps) << c.rate;
    EXPECT_EQ(rig.registers.Controls().antiBandingHz, c.mains) << c.rate;
  }
}

// Catches exposure steps that do not remove the flicker of the matching mains, or a flicker
// model that bands whatever the steps.
TEST(SimCameraTest, MainsTableAgainstTheLightsFlicker) {
  SimCameraModel model;
  model.mainsHz = 50;
  Rig matched(5, "flat", model), mismatched(5, "flat", model);
  matched.driver->SetPowerFrequency(0);
  matched.driver->SetFrameRate(30);
  mismatched.driver->SetPowerFrequency(1);
  mismatched.driver->SetFrameRate(30);
  matched.Shoot(4);
  mismatched.Shoot(4);
  const double none = matched.Measure().rowBanding;
  const double bands = mismatched.Measure().rowBanding;
  EXPECT_LT(none, 0.3) << "exposure " << matched.camera.Exposure().seconds;
  // 25 ms under 100 Hz light leaves half a flicker period unintegrated: bands of about 4 % of
  // the signal, a couple of codes here.
  EXPECT_GT(bands, 1.0) << "exposure " << mismatched.camera.Exposure().seconds;
  EXPECT_GT(bands, 5 * none);
}

// Catches a manual mode that the exposure control overrides, or a linear output that is not
// black + K x gain x electrons: the flat field's mean and its temporal variance follow K.
TEST(SimCameraTest, PhotonTransferFollowsSystemGain) {
  SimCameraModel model;
  model.flickerPercent = 0;  // steady light: these exposures are no whole flicker periods
  Rig rig(5, "flat", model);
  const std::uint8_t bus = SensorBusOf(5);
  rig.registers.Write(bus, kManualControlRegister, kManualExposureBit | kManualLinearBit);
  rig.registers.Write(bus, kManualGainHigh, 0x04);  // 4 x: the shot noise well above 1 DN
  rig.registers.Write(bus, kManualGainLow, 0x00);
  const double lineTime = rig.camera.LineTime(kHeight);
  std::vector<double> means, variances;
  for (int lines : {60, 120, 240, 360}) {
    rig.registers.Write(bus, kManualExposureHigh, static_cast<std::uint8_t>(lines >> 8));
    rig.registers.Write(bus, kManualExposureLow, static_cast<std::uint8_t>(lines & 0xFF));
    const std::vector<std::uint8_t> a = rig.Shoot(1);
    const std::vector<std::uint8_t> b = rig.Shoot(1);
    EXPECT_EQ(rig.camera.Exposure().lines, lines);
    double sum = 0, diff = 0, diffSquare = 0;
    const std::size_t n = a.size() / 2;
    for (std::size_t i = 1; i < a.size(); i += 2) {
      sum += a[i] + b[i];
      const double d = static_cast<double>(a[i]) - b[i];
      diff += d;
      diffSquare += d * d;
    }
    const double mean = sum / (2.0 * n) - model.blackLevelDn;
    const double variance = (diffSquare / n - (diff / n) * (diff / n)) / 2;
    means.push_back(mean);
    variances.push_back(variance);
    // The mean is what the model says the light makes.
    const double expected = model.systemGain * 4 *
                            (model.whiteEPerS * Scene::kFlatReflectance * lines * lineTime +
                             model.darkCurrentEPerS * lines * lineTime);
    EXPECT_NEAR(mean, expected, 0.03 * expected + 0.3) << lines;
  }
  // The slope of variance over mean is K x gain (the quantisation adds 1/12 DN^2 to each).
  const double slope = (variances.back() - variances.front()) / (means.back() - means.front());
  EXPECT_NEAR(slope, model.systemGain * 4, 0.1 * model.systemGain * 4);
}

// Catches noise that is not seeded (or a seed that does not reach it): same seed, same bytes;
// another seed, other bytes.
TEST(SimCameraTest, SameSeedSameFrames) {
  SimCameraModel one, other;
  other.seed = 2;
  Rig a(5, "chart", one), b(5, "chart", one), c(5, "chart", other);
  EXPECT_EQ(a.Shoot(3), b.Shoot(3));
  EXPECT_NE(a.Shoot(1), c.Shoot(4));
}

// Catches a head that ignores Pelco-D: focus falls and returns, zoom magnifies, pan shifts the
// picture, the iris darkens it, and a stop stops everything.
TEST(SimCameraTest, PelcoMovesChangeThePicture) {
  Rig rig(5);
  rig.Shoot(2);
  const FrameMeasurement start = rig.Measure();
  const std::vector<std::uint8_t> startFrame = rig.frame;

  // Where no frame on the way matters, the head moves on its own clock.
  auto move = [&](PelcoMessage m, double seconds) {
    rig.lens.Take(m);
    rig.lens.Advance(seconds);
    rig.lens.Take(PelcoMessage{1, 0, 0, 0, 0});
  };
  move(PelcoMessage{1, 0x00, 0x80, 0, 0}, 1.5);  // focus far for 1.5 s
  rig.Shoot(2);
  const double blurred = rig.Measure().focus;
  EXPECT_LT(blurred, start.focus * 0.5);
  move(PelcoMessage{1, 0x01, 0x00, 0, 0}, 1.5);  // focus near for as long
  rig.Shoot(2);
  EXPECT_NEAR(rig.Measure().focus, start.focus, 0.15 * start.focus);

  // Pan right at speed 16 for 10 frames: 8 degrees/s x 1/3 s, in pixels of the wide view.
  rig.lens.Take(PelcoMessage{1, 0x00, 0x02, 16, 0});
  rig.Shoot(10);
  rig.lens.Take(PelcoMessage{1, 0, 0, 0, 0});
  EXPECT_FALSE(rig.lens.Moving());
  rig.Shoot(1);
  const double shiftPx = rig.lens.Position().panDeg / LensHead::kWideFieldDeg * kWidth;
  EXPECT_GT(shiftPx, 10);
  // The picture moved left by that much: row correlation peaks at that shift.
  auto rowError = [&](int shift) {
    double error = 0;
    for (int y = 40; y < 140; ++y) {
      for (int x = 40; x < 220; ++x) {
        const int a = startFrame[static_cast<std::size_t>(y * kWidth + x + shift) * 2 + 1];
        const int b = rig.frame[static_cast<std::size_t>(y * kWidth + x) * 2 + 1];
        error += std::abs(a - b);
      }
    }
    return error;
  };
  const int expected = static_cast<int>(std::lround(shiftPx));
  int best = 0;
  for (int shift = 0; shift < 60; ++shift) {
    if (rowError(shift) < rowError(best)) best = shift;
  }
  EXPECT_NEAR(best, expected, 2);

  // Zoom tele for a second: the field narrows by 10^(1/4), and the star's spokes at a fixed
  // distance from its centre spread apart: fewer edges, less Sobel energy in the same region.
  const FrameRegion middle{kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2};
  rig.Shoot(1);
  const double wideFocus = rig.Measure(middle).focus;
  move(PelcoMessage{1, 0x00, 0x20, 0, 0}, 1.0);
  rig.Shoot(2);
  EXPECT_NEAR(rig.lens.ZoomFactor(), std::pow(10.0, 0.25), 0.05);
  EXPECT_NE(rig.Measure(middle).focus, wideFocus);

  // Iris closed (3 s): dark even with the exposure control at its end.
  rig.Shoot(2);
  const double litMean = rig.Measure().y.mean;
  move(PelcoMessage{1, 0x04, 0x00, 0, 0}, 3.1);
  rig.Shoot(12);
  EXPECT_EQ(rig.lens.Position().iris, 1.0);
  EXPECT_LT(rig.Measure().y.mean, 30);
  EXPECT_GT(litMean, 60);
}

// Catches line-pair groups drawn off their place, in the wrong order of fineness or with bars
// turned the wrong way: zoomed onto them, each group's three bars sit where the chart puts them
// and their contrast falls from the coarsest group (10 pixels a pair here) to the finest ones
// (past two pixels a pair) in both orientations.
TEST(SimCameraTest, LinePairGroupsResolveCoarseToFine) {
  Rig rig(5);
  // The groups' middle into the view, at 4 x: pan right 4.5 degrees, tilt down 10.5.
  rig.lens.Take(PelcoMessage{1, 0x00, 0x02, 63, 0});
  rig.lens.Advance(4.5 / (63 * LensHead::kDegPerSecondPerSpeed));
  rig.lens.Take(PelcoMessage{1, 0x00, 0x10, 0, 63});
  rig.lens.Advance(10.5 / (63 * LensHead::kDegPerSecondPerSpeed));
  rig.lens.Take(PelcoMessage{1, 0x00, 0x20, 0, 0});
  rig.lens.Advance(LensHead::kZoomTravelS * std::log10(4.0));
  rig.lens.Take(PelcoMessage{1, 0, 0, 0, 0});
  rig.Shoot(6);
  const LensPosition at = rig.lens.Position();
  const double unitsPerDeg = 2.0 / LensHead::kWideFieldDeg;
  const double scale = 2.0 / rig.lens.ZoomFactor() / kWidth;  // scene units a pixel
  auto px = [&](double u) { return (u - at.panDeg * unitsPerDeg) / scale + kWidth / 2.0; };
  auto py = [&](double v) { return (v + at.tiltDeg * unitsPerDeg) / scale + kHeight / 2.0; };
  auto luma = [&](int x, int y) {
    return static_cast<double>(rig.frame[static_cast<std::size_t>(y * kWidth + x) * 2 + 1]);
  };
  for (const bool upright : {true, false}) {
    double previous = 2;
    for (int group = 0; group < kLinePairGroups; ++group) {
      const LinePairGroup g = LinePairGroupAt(group, upright);
      // The profile across the bars, averaged along the middle half of their length.
      const double across0 = upright ? px(g.left) : py(g.top);
      const double along0 = upright ? py(g.top) : px(g.left);
      const double sizePx = g.size / scale;
      std::vector<double> profile;
      const int first = static_cast<int>(std::ceil(across0));
      for (int i = first; i < across0 + sizePx; ++i) {
        double sum = 0;
        int n = 0;
        for (int j = static_cast<int>(along0 + sizePx / 4); j < along0 + 3 * sizePx / 4; ++j) {
          sum += upright ? luma(i, j) : luma(j, i);
          ++n;
        }
        profile.push_back(sum / std::max(n, 1));
      }
      ASSERT_GE(profile.size(), 2u) << group;
      const auto [low, high] = std::minmax_element(profile.begin(), profile.end());
      const double modulation = (*high - *low) / (*high + *low);
      if (group == 0) {
        EXPECT_GT(modulation, 0.6) << "upright " << upright;
        // Each bar's darkness centroid within half a pixel of its middle.
        const double periodPx = g.period / scale;
        for (int bar = 0; bar < 3; ++bar) {
          const double middle = across0 + (bar + 0.25) * periodPx;
          double weight = 0, moment = 0;
          for (int i = std::max(first, static_cast<int>(std::ceil(middle - periodPx / 2)));
               i < middle + periodPx / 2 && i - first < std::ssize(profile); ++i) {
            const double dark = *high - profile[static_cast<std::size_t>(i - first)];
            weight += dark;
            moment += dark * (i + 0.5);
          }
          ASSERT_GT(weight, 0) << "bar " << bar;
          EXPECT_NEAR(moment / weight, middle, 0.5) << "bar " << bar << " upright " << upright;
        }
      }
      if (g.period / scale < 2) {
        // Past the pixels' limit only a little aliased contrast is left.
        EXPECT_LT(modulation, 0.25) << group << " upright " << upright;
      } else {
        EXPECT_LT(modulation, previous + 0.05) << group << " upright " << upright;
      }
      previous = modulation;
    }
  }
}

// Catches a head that answers an address it was not given.
TEST(SimCameraTest, HeadAnswersItsAddressOnly) {
  LensHead any, three(3);
  const PelcoMessage right{7, 0x00, 0x02, 0x20, 0};
  EXPECT_TRUE(any.Take(right));
  EXPECT_FALSE(three.Take(right));
  EXPECT_FALSE(three.Moving());
}

// Catches option lists that accept what they should refuse or lose what they take.
TEST(SimCameraTest, SimOptionsParseAndRefuse) {
  auto parsed = ParseSimOptions("scene=flat,1080p,fps=15,system_gain=0.1,seed=9,mains=60", {});
  ASSERT_TRUE(parsed.Ok()) << parsed.Reason();
  EXPECT_EQ(parsed->scene.Kind(), SceneKind::kFlat);
  EXPECT_EQ(parsed->layout, &kLayout1080);
  EXPECT_EQ(parsed->fps, 15);
  EXPECT_EQ(parsed->sensor.systemGain, 0.1);
  EXPECT_EQ(parsed->sensor.seed, 9u);
  EXPECT_EQ(parsed->sensor.mainsHz, 60);
  for (const char* bad : {"scene=nothing", "fps=2000", "colour=1", "system_gain=0",
                          "read_noise_e=-1", "mains=55", "fps=15,", "scene=flat,still=3"}) {
    EXPECT_FALSE(ParseSimOptions(bad, {}).Ok()) << bad;
  }
  EXPECT_EQ(ParseSimOptions("still=3", {})->scene.Kind(), SceneKind::kBars);
}

// Catches a truth that is not the model's: MTF50 of a Gaussian times the aperture, by formula.
TEST(SimCameraTest, ModelMtf50FromTheFormula) {
  const double f = ModelMtf50(0.6);
  EXPECT_NEAR(ModelMtf(0.6, f), 0.5, 1e-9);
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(std::exp(-2 * pi * pi * 0.36 * f * f) * std::sin(pi * f) / (pi * f), 0.5, 1e-9);
  EXPECT_GT(ModelMtf50(0.3), ModelMtf50(0.6));
}

}  // namespace
}  // namespace tessaro

// The image-quality measurements against the simulated board's own truth (its model's figures,
// never what a measurement returned): the slanted-edge MTF for blurs from 0.8 to 2.5 pixels, the
// colour error of a picture without colour, and the linearity error of a camera whose output
// goes through its gamma curve.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "camera/image_settings.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "quality/sweep_plan.h"
#include "session/bench_session.h"
#include "session/characterisation_run.h"
#include "session/frame_feed.h"
#include "sim/open_adapter.h"
#include "sim/sensor_model.h"
#include "sim/sim_scene.h"

namespace tessaro {
namespace {

SessionOptions Options() {
  SessionOptions options;
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  return options;
}

// The newest whole frame after `settle` more have come.
std::optional<FrameCopy> FrameAfter(BenchSession& session, int settle) {
  FrameQueue queue(2);
  session.AddFrameTap(&queue);
  std::optional<FrameCopy> frame;
  for (int i = 0; i <= settle; ++i) {
    frame = queue.Next(std::chrono::milliseconds(15000));  // a loaded machine renders slowly
    if (!frame) break;
  }
  session.RemoveFrameTap(&queue);
  return frame;
}

// Catches an MTF off the lens: on the edge scene, linear output, MTF50 within 5 % of the
// model's for blurs from 0.8 to 2.5 pixels.
TEST(MtfTruth, Mtf50FollowsTheModelsBlur) {
  for (const double sigma : {0.8, 1.5, 2.5}) {
    const std::string options =
        "scene=edge,720p,flicker_percent=0,blur_sigma_px=" + std::to_string(sigma);
    BenchSession session(Options());
    ASSERT_TRUE(session.Open("sim:" + options).Ok());
    ASSERT_TRUE(session.StartVideo().Ok());
    const int bus = SensorBusForType(5);
    // Manual and linear, 600 lines: the edge's sides well apart, no sharpening.
    for (const auto& [reg, value] : {std::pair{0x3F00, 0x03}, {0x3F01, 0x02}, {0x3F02, 0x58}})
      ASSERT_TRUE(session.WriteRegister(bus, reg, value, "test").Ok());
    std::optional<FrameCopy> frame = FrameAfter(session, 3);
    ASSERT_TRUE(frame);
    EdgeSfrMeter meter;
    EdgeSfr r;
    meter.Measure(frame->pixels->data(), frame->geometry.width, frame->geometry.height,
                  {frame->geometry.width / 2 - 64, frame->geometry.height / 2 - 64, 128, 128}, r);
    ASSERT_TRUE(r.ok) << r.problem << " at sigma " << sigma;
    const double expected = ModelMtf50(sigma);
    EXPECT_NEAR(r.mtf50, expected, 0.05 * expected) << "sigma " << sigma;
    EXPECT_NEAR(r.angleDeg, Scene::kEdgeAngleDeg, 0.5);
  }
}

// Where the chart's 24 patches lie in a 1280 x 720 picture at the widest zoom: from the first
// cell's outer corner to the last's (the scene's chart, 2 / 1280 scene units a pixel).
constexpr FrameRegion kChartRegion{128, 200, 500, 333};

// Catches a colour error off the picture's colours. The board in manual exposure, the exposure
// worked out from the model so that a patch's linear level is its reflectance (a reflectance of 1
// at full scale), and the processing at its power-up values: the chart comes out as its references,
// mean CIEDE2000 below 2. With the saturation at 0 every patch is grey, and the mean is above 10.
TEST(ColourTruth, NeutralSettingsMatchTheChartAndNoSaturationDoesNot) {
  BenchSession session(Options());
  ASSERT_TRUE(session.Open("sim:scene=chart,720p,no_audio,flicker_percent=0").Ok());
  session.PinCameraType(5);
  ASSERT_TRUE(session.StartVideo().Ok());
  const SimCameraModel model;
  const double gain = 2;
  const double seconds = (255 - model.blackLevelDn) / (model.systemGain * model.whiteEPerS * gain);
  const int lines = static_cast<int>(std::lround(seconds / GeometryLineTime(720)));
  const int bus = SensorBusForType(5);
  for (const auto& [reg, value] : {std::pair{0x3F00, 0x01},
                                   {0x3F01, lines >> 8},
                                   {0x3F02, lines & 0xFF},
                                   {0x3F03, static_cast<int>(gain)},
                                   {0x3F04, 0x00}})
    ASSERT_TRUE(session.WriteRegister(bus, reg, value, "test").Ok());
  auto measure = [&] {
    std::optional<FrameCopy> frame = FrameAfter(session, 3);
    EXPECT_TRUE(frame);
    if (!frame) return ChartColourError{};
    return MeasureChartColour(frame->pixels->data(), frame->geometry.width, frame->geometry.height,
                              kChartRegion);
  };
  const ChartColourError neutral = measure();
  ASSERT_TRUE(neutral.ok) << neutral.problem;
  EXPECT_LT(neutral.deltaEMean, 2) << "worst " << neutral.deltaEMax << " at " << neutral.worstPatch;
  ASSERT_TRUE(session.ApplySetting(ImageSetting::kSaturation, 0, "test").Ok());
  const ChartColourError grey = measure();
  ASSERT_TRUE(grey.ok) << grey.problem;
  EXPECT_GT(grey.deltaEMean, 10);
  EXPECT_LT(grey.whiteBalanceError, 2);  // the neutral row stays neutral
}

// Catches a linearity error that a tone curve hides: the simulated board in manual exposure but
// with its gamma curve on (not linear) gives a large linearity error, where the same sweep in
// linear output stays within a per cent.
TEST(ToneCurveTruth, AGammaCurvedCameraHasALargeLinearityError) {
  BenchSession session(Options());
  ASSERT_TRUE(session
                  .Open("sim:scene=flat,720p,no_audio,flicker_percent=0,white_e_per_s=200000,"
                        "read_noise_e=2")
                  .Ok());
  CharacterisationSetup setup;
  Result<SweepPlan> plan = LoadSweepPlan("simulated");
  ASSERT_TRUE(plan.Ok()) << plan.Reason();
  setup.plan = *plan;
  setup.plan.manual = {{0x3F00, 0x01}, {0x3F03, 0x01}, {0x3F04, 0x00}};  // manual, gamma on
  setup.stepCount = 20;
  setup.bus = SensorBusForType(5);
  setup.stackFrames = 2;
  setup.frameTimeout = std::chrono::milliseconds(15000);
  Result<CharacterisationOutcome> run = RunCharacterisation(session, setup, {}, {});
  ASSERT_TRUE(run.Ok()) << run.Reason();
  ASSERT_TRUE(run->figures.ok) << run->figures.problem;
  const double worst = std::max(std::abs(run->figures.linearityErrorMinPercent),
                                std::abs(run->figures.linearityErrorMaxPercent));
  EXPECT_GT(worst, 10);
}

}  // namespace
}  // namespace tessaro

// tessaro-cli characterize against tessaro-sim over a veth pair: the figures of the sweep come
// within their tolerances of the sensor model's own values, which tessaro-sim --print-model
// gives, for sensors of different gain, noise, full well and fixed pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/cli_process.h"
#include "cli/cli_test_support.h"
#include "support/veth_pair.h"

namespace tessaro {
namespace {

using testing::Process;
using testing::TempDir;

// A number after "key": in a JSON object (either spacing); NaN when absent or null.
double JsonValue(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const auto at = json.find(needle);
  if (at == std::string::npos) return std::nan("");
  const char* start = json.c_str() + at + needle.size();
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  return end == start ? std::nan("") : v;
}

struct SensorCase {
  const char* name;
  const char* sensor;  // tessaro-sim --sensor
};

class CharacterizeNetTest : public ::testing::TestWithParam<SensorCase> {};

// Catches a characterisation whose figures are off the sensor it measured: dark frames taken
// through an iris that had not shut (dark current, DSNU and PRNU far too high, saturation far too
// low), frames from before an exposure change, or a formula off by a factor. K within 10 %,
// sigma_d and mu_e.sat within 15 %, DSNU and PRNU within 30 %, the dark current within 25 %
// where it lifts the dark signal by a few codes over the sweep, and the linearity within 1 %.
TEST_P(CharacterizeNetTest, FiguresMatchTheSimulatedSensor) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  TempDir dir;
  const SensorCase& c = GetParam();
  const std::string sensor = std::string(c.sensor) + ",flicker_percent=0";

  Process model({TESSARO_SIM_PATH, "--sensor", sensor, "--print-model"}, dir, "model");
  ASSERT_EQ(model.Wait(), 0) << model.Err();
  const std::string truth = model.Out();

  Process sim({TESSARO_SIM_PATH, "--scene", "flat", "--sensor", sensor, veth->FarEnd()}, dir,
              "sim");
  for (int i = 0; i < 200 && sim.Out().find("tessaro-sim on") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Process cli({TESSARO_CLI_PATH, "characterize", "-i", veth->NearEnd(), "--type", "5", "--sweep",
               "simulated", "--steps", "30", "--report", dir.File("report"), "--json"},
              dir, "cli");
  ASSERT_EQ(cli.Wait(), 0) << cli.Err();
  sim.Interrupt();
  EXPECT_EQ(sim.Wait(), 0) << sim.Err();
  const std::string got = cli.Out();

  auto within = [&](const char* measured, const char* modelled, double tolerance) {
    const double m = JsonValue(got, measured), t = JsonValue(truth, modelled);
    ASSERT_TRUE(std::isfinite(m) && std::isfinite(t)) << measured << " in " << got;
    EXPECT_NEAR(m, t, tolerance * t) << measured << " against " << modelled << " " << t;
  };
  within("system_gain", "system_gain", 0.10);
  within("dark_noise_e", "read_noise_e", 0.15);
  within("saturation_capacity_e", "full_well_e", 0.15);
  within("dsnu_e", "dsnu_e", 0.30);
  within("prnu_percent", "prnu_percent", 0.30);
  EXPECT_EQ(got.find("\"quantisation_limited\":true"), std::string::npos) << got;
  // The linear output is a line through the origin: within a per cent of it at every step.
  EXPECT_LT(std::abs(JsonValue(got, "linearity_error_min_percent")), 1) << got;
  EXPECT_LT(std::abs(JsonValue(got, "linearity_error_max_percent")), 1) << got;
  // Measurable: the dark current lifts the dark mean by at least 2 codes over the sweep.
  const double darkCodes =
      JsonValue(truth, "dark_current_e_per_s") * 0.0325 * JsonValue(truth, "system_gain");
  if (darkCodes >= 2) within("dark_current_e_per_s", "dark_current_e_per_s", 0.25);
}

// Three sensors: the light puts saturation at about two thirds of the sweep's longest exposure,
// and every noise is above the converter's step so that the 8-bit codes do not hide it.
INSTANTIATE_TEST_SUITE_P(
    Sensors, CharacterizeNetTest,
    ::testing::Values(
        SensorCase{"HighGainSmallWell",
                   "system_gain=0.2,read_noise_e=4,full_well_e=1000,dark_current_e_per_s=0,"
                   "dsnu_e=6,prnu_percent=3,white_e_per_s=100000"},
        SensorCase{"MidGainHotSensor",
                   "system_gain=0.1,read_noise_e=8,full_well_e=2200,dark_current_e_per_s=3000,"
                   "dsnu_e=10,prnu_percent=2,white_e_per_s=200000,black_level_dn=8"},
        SensorCase{"LowGainDeepWell",
                   "system_gain=0.05,read_noise_e=16,full_well_e=4000,dark_current_e_per_s=1500,"
                   "dsnu_e=24,prnu_percent=1.5,white_e_per_s=400000"}),
    [](const ::testing::TestParamInfo<SensorCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tessaro

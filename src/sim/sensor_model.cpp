// The sensor model's values: ranges, KEY=VALUE, the MTF it implies and its JSON.
#include "sim/sensor_model.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tessaro {
namespace {

// One settable double of the model. The pointer to member lets a single loop find, check and store
// any of them. The high end is always allowed.
struct Key {
  std::string_view name;
  double SimCameraModel::*member;
  double low, high;
  bool lowOpen;  // the low end itself is refused
};

// The names are repeated by hand in SensorKeys and CameraModelJson, so a new key has to be added
// there as well. The seed is missing because it is a 64-bit integer, not a double. A line time of
// 0, the geometry's own, lies below its range and so cannot be set by key.
constexpr std::array<Key, 12> kKeys{{
    {"system_gain", &SimCameraModel::systemGain, 0.0, 10.0, true},
    {"read_noise_e", &SimCameraModel::readNoiseE, 0.0, 1000.0, false},
    {"full_well_e", &SimCameraModel::fullWellE, 100.0, 1e7, false},
    {"dark_current_e_per_s", &SimCameraModel::darkCurrentEPerS, 0.0, 1e7, false},
    {"dsnu_e", &SimCameraModel::dsnuE, 0.0, 1000.0, false},
    {"prnu_percent", &SimCameraModel::prnuPercent, 0.0, 20.0, false},
    {"black_level_dn", &SimCameraModel::blackLevelDn, 0.0, 128.0, false},
    {"blur_sigma_px", &SimCameraModel::blurSigmaPx, 0.0, 20.0, false},
    {"line_time_s", &SimCameraModel::lineTimeS, 1e-6, 1e-3, false},
    {"flicker_percent", &SimCameraModel::flickerPercent, 0.0, 100.0, false},
    {"white_e_per_s", &SimCameraModel::whiteEPerS, 0.0, 1e9, false},
    {"mains_hz", &SimCameraModel::mainsHz, 50.0, 60.0, false},
}};

// Nine significant digits without trailing zeros: 0.035 stays "0.035". The longest result is well
// within the buffer.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

// Any height below 1080 counts as the 720-line geometry.
int TotalLines(int height) { return height >= 1080 ? 1125 : 750; }

// 750 lines give 1/22500 s, about 44.4 microseconds; 1125 give about 29.6.
double GeometryLineTime(int height) { return 1.0 / (30.0 * TotalLines(height)); }

std::string_view SensorKeys() {
  return "system_gain, read_noise_e, full_well_e, dark_current_e_per_s, dsnu_e, prnu_percent, "
         "black_level_dn, blur_sigma_px, line_time_s, mains_hz, flicker_percent, white_e_per_s, "
         "seed";
}

bool IsSensorKey(std::string_view key) {
  if (key == "seed") return true;
  for (const Key& k : kKeys) {
    if (k.name == key) return true;
  }
  return false;
}

// The model is written after all checks have passed, so a refused value leaves it as it was.
Result<bool> SetSensorValue(SimCameraModel& model, std::string_view key, std::string_view value) {
  const std::string quoted = std::string(key) + "=" + std::string(value);
  if (key == "seed") {
    std::uint64_t seed = 0;
    // Parsed as an integer, since a double would round seeds above 2^53. For an unsigned type
    // from_chars takes no minus sign, so "-1" is refused.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size())
      return Fail(FailureKind::kInvalid, quoted + ": the seed is a whole number 0..2^64-1");
    model.seed = seed;
    return true;
  }
  // CameraModelJson prints this key, so someone copying from there gets an explanation instead of
  // an unknown key.
  if (key == "mtf50_cycles_per_pixel")
    return Fail(FailureKind::kInvalid,
                quoted + ": worked out from blur_sigma_px, not set (set blur_sigma_px)");
  for (const Key& k : kKeys) {
    if (k.name != key) continue;
    double v = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
    // from_chars also reads "inf" and "nan", and a NaN would slip through the range test below,
    // where comparisons with it are false.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
        !std::isfinite(v))
      return Fail(FailureKind::kInvalid, quoted + ": not a number");
    // The table's range alone would let 55 through.
    if (key == "mains_hz" && v != 50.0 && v != 60.0)
      return Fail(FailureKind::kInvalid, quoted + ": mains_hz is 50 or 60");
    // The bracket shows whether the low end is allowed: system_gain=0 is "outside (0, 10]",
    // read_noise_e=-1 is "outside [0, 1000]".
    if ((k.lowOpen ? v <= k.low : v < k.low) || v > k.high) {
      std::string why = quoted;
      why.append(": outside ").append(k.lowOpen ? "(" : "[").append(Number(k.low));
      why.append(", ").append(Number(k.high)).append("]");
      return Fail(FailureKind::kInvalid, why);
    }
    model.*k.member = v;
    return true;
  }
  return Fail(FailureKind::kInvalid,
              "unknown sensor key '" + std::string(key) + "' (" + std::string(SensorKeys()) + ")");
}

// Applies the items in turn and stops at the first failure, with the earlier ones already in the
// model. A caller that needs all or nothing should pass a copy.
Result<bool> SetSensorValues(SimCameraModel& model, std::string_view list) {
  if (list.empty()) return Fail(FailureKind::kInvalid, "no KEY=VALUE given");
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const auto equals = item.find('=');
    if (equals == std::string_view::npos)
      return Fail(FailureKind::kInvalid, std::string(item).append(" is not KEY=VALUE"));
    if (auto set = SetSensorValue(model, item.substr(0, equals), item.substr(equals + 1)); !set)
      return set;
    // The last item has no comma and ends the loop here, so an empty remainder after the removal
    // below can only mean a trailing comma.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    if (list.empty()) return Fail(FailureKind::kInvalid, "a trailing comma");
  }
  return true;
}

double ModelMtf(double sigmaPx, double f) {
  const double pi = std::numbers::pi;
  const double gauss = std::exp(-2.0 * pi * pi * sigmaPx * sigmaPx * f * f);
  // At f = 0 the quotient would be 0/0; its limit is 1.
  const double sinc = f == 0.0 ? 1.0 : std::sin(pi * f) / (pi * f);
  return gauss * std::fabs(sinc);
}

// The curve starts at 1 for f = 0 and reaches practically 0 at f = 1, where the sinc has its first
// zero, so 0.5 is bracketed for any sigma. Without blur the sinc alone gives about 0.603.
double ModelMtf50(double sigmaPx) {
  // Both factors fall monotonically on (0, 1): bisection finds the one crossing.
  double low = 0.0, high = 1.0;
  // Each pass halves the interval, and 60 of them take it to the limit of a double.
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (ModelMtf(sigmaPx, mid) > 0.5 ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

std::string CameraModelJson(const SimCameraModel& model, int height) {
  // Writes the line time in effect, so a model left at 0 shows 4.44444444e-05 for 720 rows.
  const double lineTime = model.lineTimeS > 0 ? model.lineTimeS : GeometryLineTime(height);
  std::string out = "{";
  // Values go in verbatim, so a string has to bring its own quotes, as mtf_model does. A length of
  // 1 means just the opening brace, hence no comma yet.
  auto add = [&](std::string_view key, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out.append("\"").append(key).append("\": ").append(value);
  };
  add("system_gain", Number(model.systemGain));
  add("read_noise_e", Number(model.readNoiseE));
  add("full_well_e", Number(model.fullWellE));
  add("dark_current_e_per_s", Number(model.darkCurrentEPerS));
  add("dsnu_e", Number(model.dsnuE));
  add("prnu_percent", Number(model.prnuPercent));
  add("black_level_dn", Number(model.blackLevelDn));
  add("blur_sigma_px", Number(model.blurSigmaPx));
  add("mtf50_cycles_per_pixel", Number(ModelMtf50(model.blurSigmaPx)));
  add("mtf_model", "\"gaussian_blur_times_pixel_aperture_sinc\"");
  add("line_time_s", Number(lineTime));
  add("mains_hz", Number(model.mainsHz));
  add("flicker_percent", Number(model.flickerPercent));
  add("white_e_per_s", Number(model.whiteEPerS));
  // Written in full, because Number would cut a long seed to nine digits.
  add("seed", std::to_string(model.seed));
  out += "}";
  return out;
}

}  // namespace tessaro

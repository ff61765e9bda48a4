// Each figure as EMVA 1288 defines it; the comments give the equations' sense, not their numbers.
#include "quality/sensor_characterisation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>

namespace tessaro {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The quantisation noise of an ideal converter, DN^2.
constexpr double kQuantisationVariance = 1.0 / 12.0;

double Db(double ratio) { return ratio > 0 ? 20 * std::log10(ratio) : kNaN; }

struct LineFit {
  bool ok = false;
  double slope = 0;
  double offset = 0;
  double slopeError = 0;  // standard error of the slope
};

LineFit FitWithOffset(const std::vector<double>& x, const std::vector<double>& y) {
  LineFit f;
  const auto n = static_cast<double>(x.size());
  if (x.size() < 2) return f;
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
  }
  const double mx = sx / n, my = sy / n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (sxx <= 0) return f;
  f.slope = sxy / sxx;
  f.offset = my - f.slope * mx;
  if (x.size() > 2) {
    double residuals = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double r = y[i] - (f.offset + f.slope * x[i]);
      residuals += r * r;
    }
    f.slopeError = std::sqrt(residuals / (n - 2) / sxx);
  }
  f.ok = true;
  return f;
}

}  // namespace

SensorFigures CharacteriseSensor(std::vector<SweepStep> steps,
                                 const std::optional<SpatialStatistics>& darkStack,
                                 const std::optional<SpatialStatistics>& brightStack) {
  SensorFigures out;
  out.darkCurrentDnPerS = out.darkCurrentEPerS = out.darkCurrentStdErrorEPerS = kNaN;
  out.dsnuE = out.dsnuDn = out.prnuPercent = kNaN;
  std::stable_sort(steps.begin(), steps.end(), [](const SweepStep& a, const SweepStep& b) {
    return a.exposureSeconds < b.exposureSeconds;
  });
  if (steps.size() < 3) {
    out.problem = "a sweep needs at least three steps";
    return out;
  }
  for (const SweepStep& s : steps) {
    StepFigures f;
    f.exposureSeconds = s.exposureSeconds;
    f.signal = s.bright.mean - s.dark.mean;
    f.variance = s.bright.variance - s.dark.variance;
    f.darkMean = s.dark.mean;
    f.darkVariance = s.dark.variance;
    f.snr = s.bright.variance > 0 ? f.signal / std::sqrt(s.bright.variance) : kNaN;
    out.steps.push_back(f);
  }
  auto& fig = out.steps;

  // Dark frames taken through light (an iris that did not shut, a cap that leaks) rise with the
  // exposure as the bright ones do; dark current alone rises far less.
  const double brightRise = steps.back().bright.mean - steps.front().bright.mean;
  const double darkRise = steps.back().dark.mean - steps.front().dark.mean;
  if (brightRise > 0 && darkRise > kLitDarkShare * brightRise) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "the dark frames' mean rises by %.1f DN over the sweep, more than a quarter of "
                  "the bright frames' %.1f DN: light reaches the sensor in the dark (is the iris "
                  "shut, the cap on?)",
                  darkRise, brightRise);
    out.problem = text;
    return out;
  }

  // Saturation: where the temporal variance peaks; past it the clipping takes the noise away.
  // Only the upper half of the signals is looked at: a camera with a tone curve has its largest
  // variance at the darkest steps, and would otherwise leave nothing to fit.
  double highest = 0;
  for (const StepFigures& f : fig) highest = std::max(highest, f.signal);
  std::size_t sat = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (fig[i].signal < highest / 2) continue;
    if (sat == steps.size() || steps[i].bright.variance > steps[sat].bright.variance) sat = i;
  }
  if (sat == steps.size()) sat = steps.size() - 1;
  out.saturationStep = static_cast<int>(sat);
  out.saturationReached = steps.back().exposureSeconds > steps[sat].exposureSeconds;
  out.saturationSignalDn = fig[sat].signal;
  if (out.saturationSignalDn <= 0) {
    out.problem =
        "the bright frames are no brighter than the dark ones: is there light on the sensor?";
    return out;
  }

  // Photon transfer: variance against signal through the origin, up to 70 % of saturation.
  double sxy = 0, sxx = 0;
  int fitted = 0;
  for (std::size_t i = 0; i <= sat; ++i) {
    if (fig[i].signal <= 0 || fig[i].signal > kPhotonTransferUpTo * out.saturationSignalDn)
      continue;
    fig[i].inPhotonTransferFit = true;
    sxy += fig[i].signal * fig[i].variance;
    sxx += fig[i].signal * fig[i].signal;
    ++fitted;
  }
  if (fitted < 2 || sxx <= 0 || sxy <= 0) {
    out.problem =
        "too few steps below 70 % of saturation for the photon transfer fit: add shorter exposures";
    return out;
  }
  const double k = sxy / sxx;
  out.systemGain = k;

  out.darkVarianceDn2 = steps.front().dark.variance;
  out.quantisationLimited = out.darkVarianceDn2 < kQuantisationLimitVariance;
  const double darkVariance = out.quantisationLimited
                                  ? kQuantisationLimitVariance - kQuantisationVariance
                                  : out.darkVarianceDn2 - kQuantisationVariance;
  out.darkNoiseE = std::sqrt(std::max(darkVariance, 0.0)) / k;
  out.saturationCapacityE = out.saturationSignalDn / k;
  out.snrMax = std::sqrt(out.saturationCapacityE);
  out.snrMaxDb = Db(out.snrMax);
  // The signal where SNR = 1: mu_e / sqrt(sigma_d^2 + mu_e) = 1.
  out.sensitivityThresholdE = 0.5 + std::sqrt(0.25 + out.darkNoiseE * out.darkNoiseE);
  out.dynamicRange = out.saturationCapacityE / out.sensitivityThresholdE;
  out.dynamicRangeDb = Db(out.dynamicRange);

  // Linearity: signal against exposure time between 5 % and 95 % of saturation; the error is
  // each step's deviation relative to the line.
  std::vector<double> lx, ly;
  for (std::size_t i = 0; i <= sat; ++i) {
    const double share = fig[i].signal / out.saturationSignalDn;
    if (share < kLinearityFrom || share > kLinearityUpTo) continue;
    fig[i].inLinearityFit = true;
    lx.push_back(fig[i].exposureSeconds);
    ly.push_back(fig[i].signal);
  }
  // Through the origin, as the linear model has it: no light, no signal. (With an offset the
  // line would bend towards a tone curve and hide it.)
  LineFit linear;
  {
    double txy = 0, txx = 0;
    for (std::size_t i = 0; i < lx.size(); ++i) {
      txy += lx[i] * ly[i];
      txx += lx[i] * lx[i];
    }
    linear.ok = lx.size() >= 2 && txx > 0;
    linear.slope = linear.ok ? txy / txx : 0;
  }
  if (linear.ok) {
    out.linearitySlope = linear.slope;
    double lowError = std::numeric_limits<double>::infinity(), highError = -lowError;
    for (StepFigures& f : fig) {
      if (!f.inLinearityFit) continue;
      const double expected = linear.offset + linear.slope * f.exposureSeconds;
      f.linearityErrorPercent = expected != 0 ? 100 * (f.signal - expected) / expected : kNaN;
      lowError = std::min(lowError, f.linearityErrorPercent);
      highError = std::max(highError, f.linearityErrorPercent);
    }
    out.linearityErrorMinPercent = lowError;
    out.linearityErrorMaxPercent = highError;
  } else {
    out.linearityErrorMinPercent = out.linearityErrorMaxPercent = kNaN;
  }

  // Dark current: the dark mean's growth with the exposure time.
  std::set<double> times;
  std::vector<double> dx, dy;
  for (const SweepStep& s : steps) {
    times.insert(s.exposureSeconds);
    dx.push_back(s.exposureSeconds);
    dy.push_back(s.dark.mean);
  }
  if (times.size() >= 3) {
    const LineFit dark = FitWithOffset(dx, dy);
    if (dark.ok) {
      out.darkCurrentDnPerS = dark.slope;
      out.darkCurrentEPerS = dark.slope / k;
      out.darkCurrentStdErrorEPerS = dark.slopeError / k;
    }
  }

  // DSNU and PRNU from the averaged stacks' spatial variance.
  if (darkStack && darkStack->frames > 0) {
    out.dsnuDn = std::sqrt(darkStack->spatialVariance);
    out.dsnuE = out.dsnuDn / k;
    if (brightStack && brightStack->frames > 0) {
      out.stackSignalDn = brightStack->mean - darkStack->mean;
      const double photoResponse = brightStack->spatialVariance - darkStack->spatialVariance;
      if (out.stackSignalDn > 0)
        out.prnuPercent = 100 * std::sqrt(std::max(photoResponse, 0.0)) / out.stackSignalDn;
    }
  }
  out.ok = true;
  return out;
}

}  // namespace tessaro

// The linear camera model's figures from an exposure-time sweep, by the method of EMVA 1288
// release 4 ("linear"): the photon transfer fit gives the system gain K, then dark noise,
// saturation capacity, SNR, dynamic range, linearity error, dark current and, from averaged
// stacks, DSNU and PRNU. The light is held still and the exposure time varied, so the figures
// are in electrons and exposure seconds (no photon count, hence no quantum efficiency).
#pragma once

#include <optional>
#include <vector>

#include "quality/frame_statistics.h"

namespace tessaro {

// Below this dark variance (DN^2) the dark noise is quantisation-limited: only an upper bound.
inline constexpr double kQuantisationLimitVariance = 0.24;
// The photon transfer fit uses the signals up to this share of saturation; the linearity fit
// those between the two shares.
inline constexpr double kPhotonTransferUpTo = 0.70;
inline constexpr double kLinearityFrom = 0.05;
inline constexpr double kLinearityUpTo = 0.95;
// Dark means that rise by more than this share of the bright means' rise were lit.
inline constexpr double kLitDarkShare = 0.25;

// One step of the sweep: its exposure time and the two-frame figures, bright and dark.
struct SweepStep {
  double exposureSeconds = 0;
  PairStatistics bright;
  PairStatistics dark;
};

// What each step comes to, as plotted and listed.
struct StepFigures {
  double exposureSeconds = 0;
  double signal = 0;    // bright mean less dark mean, DN
  double variance = 0;  // bright variance less dark variance, DN^2
  double darkMean = 0;
  double darkVariance = 0;
  double snr = 0;  // signal / bright sigma
  bool inPhotonTransferFit = false;
  bool inLinearityFit = false;
  double linearityErrorPercent = 0;  // (signal - fit) / fit, within the linearity range
};

struct SensorFigures {
  bool ok = false;
  std::string problem;
  std::vector<StepFigures> steps;  // by exposure time
  double systemGain = 0;           // K, DN per electron
  double darkVarianceDn2 = 0;      // at the shortest exposure
  double darkNoiseE = 0;           // sigma_d, electrons (an upper bound when quantisation-limited)
  bool quantisationLimited = false;
  int saturationStep = 0;          // the step of the largest variance
  bool saturationReached = false;  // false: the largest variance is the last step's
  double saturationSignalDn = 0;
  double saturationCapacityE = 0;  // mu_e.sat
  double snrMax = 0;               // sqrt(mu_e.sat)
  double snrMaxDb = 0;
  double sensitivityThresholdE = 0;  // mu_e.min: where the SNR is 1
  double dynamicRange = 0;           // mu_e.sat / mu_e.min
  double dynamicRangeDb = 0;
  double linearitySlope = 0;  // DN per second of exposure
  double linearityErrorMinPercent = 0;
  double linearityErrorMaxPercent = 0;
  // From the dark mean against the exposure time; NaN with fewer than three distinct times.
  double darkCurrentDnPerS = 0;
  double darkCurrentEPerS = 0;
  double darkCurrentStdErrorEPerS = 0;
  // From the averaged stacks (NaN without them): DSNU in electrons, PRNU in percent.
  double dsnuE = 0;
  double dsnuDn = 0;
  double prnuPercent = 0;
  double stackSignalDn = 0;  // the bright stack's signal (near half of saturation)
};

// The figures of a sweep. `darkStack` and `brightStack` are the averaged stacks (dark, and bright
// near half of saturation) at one exposure time, when taken.
SensorFigures CharacteriseSensor(
    std::vector<SweepStep> steps, const std::optional<SpatialStatistics>& darkStack = std::nullopt,
    const std::optional<SpatialStatistics>& brightStack = std::nullopt);

}  // namespace tessaro

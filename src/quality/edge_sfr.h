// Slanted-edge MTF by the e-SFR method of ISO 12233: the edge's line from the centroids of each
// row's derivative, the edge spread function binned four times finer than the pixels along that
// line, its derivative (the line spread function) under a Hamming window, and the modulus of its
// Fourier transform. A region that does not hold one clear straight edge gets no figures, only
// the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/frame_measure.h"

namespace tessaro {

inline constexpr int kSfrOversampling = 4;
// The curve's frequencies: 0 to 1 cycle per pixel (twice Nyquist) in steps of 0.01.
inline constexpr double kSfrCurveStep = 0.01;
inline constexpr int kSfrCurvePoints = 101;

struct SfrPoint {
  double cyclesPerPixel = 0;
  double mtf = 0;
};

// Why a region gave no MTF, for front ends that say it in their own words.
enum class SfrProblem {
  kNone,
  kOutside,      // the region lies outside the picture
  kTooSmall,     // under 16 x 16 pixels
  kNoEdge,       // the lines do not rise from one side to the other
  kNotStraight,  // the lines' edge positions scatter
  kUpright,      // too close to upright or level: no phase spread
  kTooSteep,     // more than 40 degrees off
  kAtSide,       // the edge runs too close to a side
  kFaint,        // the sides differ by less than 8 DN
  kSeveral,      // more than one edge
};

struct EdgeSfr {
  bool ok = false;
  SfrProblem problemKind = SfrProblem::kNone;
  std::string problem;  // why there is no result (ok false)
  FrameRegion region;   // the region measured, after clamping
  // The edge: near vertical (the picture changes along x) or near horizontal, its angle from
  // that axis in degrees (signed) and the two sides' levels in DN.
  bool vertical = true;
  double angleDeg = 0;
  double darkLevel = 0;
  double brightLevel = 0;
  int rowsUsed = 0;  // lines across the edge used (a whole number of phase cycles)
  // The edge spread (quarter-pixel bins, dark to bright) and line spread functions.
  std::vector<double> esf;
  std::vector<double> lsf;
  std::vector<SfrPoint> curve;  // kSfrCurvePoints points
  // The first frequency where the MTF falls to 0.5 (cycles per pixel); NaN when it stays above
  // it up to 1 cycle per pixel.
  double mtf50 = 0;
  double mtfHalfNyquist = 0;  // the MTF at 0.25 cycles per pixel
};

class EdgeSfrMeter {
 public:
  // The e-SFR of the Y bytes of `region` of a UYVY frame (`height` rows of width * 2 bytes).
  // Reuses its storage between calls.
  void Measure(const std::uint8_t* frame, int width, int height, FrameRegion region, EdgeSfr& out);
  // The same over a plane of `width` x `height` values, row by row (tests, other sources).
  void MeasurePlane(const double* plane, int width, int height, EdgeSfr& out);

 private:
  std::vector<double> plane_;
  std::vector<double> work_;
  std::vector<double> centroids_;
  std::vector<double> sums_;
  std::vector<int> counts_;
};

}  // namespace tessaro

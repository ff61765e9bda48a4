// The e-SFR steps in the order ISO 12233 gives them, on a region turned so that its rows cross
// the edge.
#include "quality/edge_sfr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaro {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMinimumSide = 16;
// The edge must lie this far inside the region on every line, so that both plateaus are seen.
constexpr double kMarginPixels = 4;
// Below this difference between the sides (DN) there is no edge to speak of.
constexpr double kMinimumContrast = 8;
// The lines' edge positions may scatter this much (RMS, pixels) about a straight line.
constexpr double kMaximumScatter = 1.0;
constexpr double kMaximumAngle = 40;

double Hamming(double offset, double length) {
  if (std::abs(offset) > length / 2) return 0.08;
  return 0.54 + 0.46 * std::cos(2 * kPi * offset / length);
}

struct Line {
  double a = 0;  // position on line 0
  double b = 0;  // change per line
  double scatter = 0;
};

// Least squares of positions against the line number, over the lines that have one.
bool FitLine(const std::vector<double>& positions, Line& line) {
  double n = 0, sr = 0, sc = 0, srr = 0, src = 0;
  for (std::size_t r = 0; r < positions.size(); ++r) {
    if (std::isnan(positions[r])) continue;
    const auto rr = static_cast<double>(r);
    n += 1;
    sr += rr;
    sc += positions[r];
    srr += rr * rr;
    src += rr * positions[r];
  }
  const double det = n * srr - sr * sr;
  if (n < 3 || det <= 0) return false;
  line.b = (n * src - sr * sc) / det;
  line.a = (sc - line.b * sr) / n;
  double squares = 0;
  for (std::size_t r = 0; r < positions.size(); ++r) {
    if (std::isnan(positions[r])) continue;
    const double d = positions[r] - (line.a + line.b * static_cast<double>(r));
    squares += d * d;
  }
  line.scatter = std::sqrt(squares / n);
  return true;
}

// The modulus of the line spread's transform at `f` cycles per bin-axis pixel, by a rotating
// phasor (no sine per sample).
double Transform(const std::vector<double>& lsf, double cyclesPerPixel) {
  const double step = -2 * kPi * cyclesPerPixel / kSfrOversampling;
  const double cs = std::cos(step), sn = std::sin(step);
  double re = 0, im = 0, pr = 1, pi = 0;
  for (const double v : lsf) {
    re += v * pr;
    im += v * pi;
    const double nr = pr * cs - pi * sn;
    pi = pr * sn + pi * cs;
    pr = nr;
  }
  return std::hypot(re, im);
}

}  // namespace

void EdgeSfrMeter::Measure(const std::uint8_t* frame, int width, int height, FrameRegion region,
                           EdgeSfr& out) {
  const FrameRegion area = ClampRegion(region, width, height);
  if (frame == nullptr || area.width == 0 || area.height == 0) {
    out = EdgeSfr{};
    out.region = area;
    out.problemKind = SfrProblem::kOutside;
    out.problem = "the region lies outside the picture";
    return;
  }
  plane_.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  for (int j = 0; j < area.height; ++j) {
    const std::uint8_t* row = frame + static_cast<std::size_t>(area.y + j) * stride +
                              static_cast<std::size_t>(area.x) * 2;
    double* target =
        plane_.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(area.width);
    for (int i = 0; i < area.width; ++i) target[i] = row[2 * i + 1];
  }
  std::vector<double> plane;
  plane.swap(plane_);
  MeasurePlane(plane.data(), area.width, area.height, out);
  plane.swap(plane_);
  out.region = area;
}

void EdgeSfrMeter::MeasurePlane(const double* plane, int width, int height, EdgeSfr& out) {
  out = EdgeSfr{};
  out.region = {0, 0, width, height};
  out.mtf50 = std::numeric_limits<double>::quiet_NaN();
  if (plane == nullptr || width < kMinimumSide || height < kMinimumSide) {
    out.problemKind = SfrProblem::kTooSmall;
    out.problem = "the region is too small for an edge: it needs at least 16 x 16 pixels";
    return;
  }
  // Which way the picture changes most: the lines must cross the edge.
  double alongX = 0, alongY = 0;
  for (int y = 0; y + 1 < height; ++y) {
    const double* row = plane + static_cast<std::size_t>(y) * width;
    for (int x = 0; x + 1 < width; ++x) {
      alongX += std::abs(row[x + 1] - row[x]);
      alongY += std::abs(row[x + width] - row[x]);
    }
  }
  out.vertical = alongX >= alongY;
  const int w = out.vertical ? width : height;
  const int h = out.vertical ? height : width;
  work_.resize(static_cast<std::size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      work_[static_cast<std::size_t>(r) * w + x] =
          out.vertical ? plane[static_cast<std::size_t>(r) * width + x]
                       : plane[static_cast<std::size_t>(x) * width + r];
    }
  }
  auto value = [&](int r, int x) { return work_[static_cast<std::size_t>(r) * w + x]; };

  // The rise's direction over the whole region: the derivative is taken dark to bright.
  double rise = 0;
  for (int r = 0; r < h; ++r) rise += value(r, w - 1) - value(r, 0);
  const double sign = rise >= 0 ? 1 : -1;

  // Each line's edge position: the centroid of its derivative, first plain, then under a
  // Hamming window centred on the first fit, which keeps the plateaus' noise out.
  centroids_.assign(static_cast<std::size_t>(h), 0);
  Line line;
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < h; ++r) {
      const double centre = line.a + line.b * r;
      double moment = 0, total = 0;
      for (int x = 0; x + 1 < w; ++x) {
        const double at = x + 0.5;
        const double weight = pass == 0 ? 1.0 : Hamming(at - centre, w);
        const double d = sign * (value(r, x + 1) - value(r, x)) * weight;
        moment += at * d;
        total += d;
      }
      centroids_[static_cast<std::size_t>(r)] =
          total > 0 ? moment / total : std::numeric_limits<double>::quiet_NaN();
    }
    if (!FitLine(centroids_, line)) {
      out.problemKind = SfrProblem::kNoEdge;
      out.problem = "no edge in the region: its lines do not rise from one side to the other";
      return;
    }
  }
  if (line.scatter > kMaximumScatter) {
    out.problemKind = SfrProblem::kNotStraight;
    out.problem = "no single straight edge in the region: the lines' edge positions scatter by " +
                  std::to_string(line.scatter).substr(0, 4) + " pixels";
    return;
  }
  out.angleDeg = std::atan(line.b) * 180 / kPi;
  const double slope = std::abs(line.b);
  if (slope * h < 1) {
    out.problemKind = SfrProblem::kUpright;
    out.problem =
        "the edge is too close to upright or level: tilt it by a few degrees (about 5 is best)";
    return;
  }
  if (std::abs(out.angleDeg) > kMaximumAngle) {
    out.problemKind = SfrProblem::kTooSteep;
    out.problem = "the edge is tilted too far (more than 40 degrees) for a slanted-edge reading";
    return;
  }
  // A whole number of phase cycles, so that every quarter-pixel bin is filled evenly.
  const int used = std::min(h, static_cast<int>(std::floor(std::floor(h * slope) / slope)));
  const int first = (h - used) / 2;
  out.rowsUsed = used;

  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (int r = first; r < first + used; ++r) {
    lowest = std::min(lowest, line.a + line.b * r);
    highest = std::max(highest, line.a + line.b * r);
  }
  const double from = -lowest;  // distances every line covers
  const double to = (w - 1) - highest;
  if (from > -kMarginPixels || to < kMarginPixels) {
    out.problemKind = SfrProblem::kAtSide;
    out.problem = "the edge runs too close to the region's side: centre the region on it";
    return;
  }
  const int bins = static_cast<int>(std::floor((to - from) * kSfrOversampling)) + 1;
  sums_.assign(static_cast<std::size_t>(bins), 0);
  counts_.assign(static_cast<std::size_t>(bins), 0);
  for (int r = first; r < first + used; ++r) {
    const double centre = line.a + line.b * r;
    for (int x = 0; x < w; ++x) {
      const double d = x - centre;
      if (d < from || d > to) continue;
      const int bin = static_cast<int>(std::floor((d - from) * kSfrOversampling));
      if (bin < 0 || bin >= bins) continue;
      sums_[static_cast<std::size_t>(bin)] += value(r, x);
      ++counts_[static_cast<std::size_t>(bin)];
    }
  }
  std::vector<double>& esf = out.esf;
  esf.assign(static_cast<std::size_t>(bins), std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < bins; ++i) {
    if (counts_[static_cast<std::size_t>(i)] > 0)
      esf[static_cast<std::size_t>(i)] =
          sums_[static_cast<std::size_t>(i)] / counts_[static_cast<std::size_t>(i)];
  }
  // An empty bin takes the mean of its nearest filled neighbours.
  for (int i = 0; i < bins; ++i) {
    if (!std::isnan(esf[static_cast<std::size_t>(i)])) continue;
    int lo = i - 1, hi = i + 1;
    while (lo >= 0 && std::isnan(esf[static_cast<std::size_t>(lo)])) --lo;
    while (hi < bins && std::isnan(esf[static_cast<std::size_t>(hi)])) ++hi;
    if (lo < 0 && hi >= bins) {
      out.problemKind = SfrProblem::kNoEdge;
      out.problem = "no edge in the region";
      return;
    }
    esf[static_cast<std::size_t>(i)] =
        lo < 0       ? esf[static_cast<std::size_t>(hi)]
        : hi >= bins ? esf[static_cast<std::size_t>(lo)]
                     : (esf[static_cast<std::size_t>(lo)] + esf[static_cast<std::size_t>(hi)]) / 2;
  }
  if (sign < 0) std::reverse(esf.begin(), esf.end());

  // The plateaus: the outer sixth of the spread on each side.
  const int tail = std::max(4, bins / 6);
  double dark = 0, bright = 0;
  for (int i = 0; i < tail; ++i) {
    dark += esf[static_cast<std::size_t>(i)];
    bright += esf[static_cast<std::size_t>(bins - 1 - i)];
  }
  dark /= tail;
  bright /= tail;
  out.darkLevel = dark;
  out.brightLevel = bright;
  const double contrast = bright - dark;
  if (contrast < kMinimumContrast) {
    out.problemKind = SfrProblem::kFaint;
    out.problem = "no clear edge in the region: its sides differ by less than 8 DN";
    return;
  }
  // One edge crosses the half level once: crossings (of the spread smoothed over a pixel) far
  // apart mean a line, a bar or a second edge.
  int firstCross = -1, lastCross = -1;
  double previous = 0;
  for (int i = 0; i + kSfrOversampling <= bins; ++i) {
    double mean = 0;
    for (int k = 0; k < kSfrOversampling; ++k) mean += esf[static_cast<std::size_t>(i + k)];
    const double level = (mean / kSfrOversampling - dark) / contrast - 0.5;
    if (i > 0 && (level >= 0) != (previous >= 0)) {
      if (firstCross < 0) firstCross = i;
      lastCross = i;
    }
    previous = level;
  }
  if (firstCross < 0 || lastCross - firstCross > 2 * kSfrOversampling) {
    out.problemKind = SfrProblem::kSeveral;
    out.problem = "more than one edge in the region: it must hold one edge between two flat sides";
    return;
  }

  // The line spread, windowed about its centroid.
  std::vector<double>& lsf = out.lsf;
  lsf.assign(static_cast<std::size_t>(bins), 0);
  for (int i = 1; i + 1 < bins; ++i)
    lsf[static_cast<std::size_t>(i)] =
        (esf[static_cast<std::size_t>(i + 1)] - esf[static_cast<std::size_t>(i - 1)]) / 2;
  double moment = 0, total = 0;
  for (int i = 0; i < bins; ++i) {
    moment += i * lsf[static_cast<std::size_t>(i)];
    total += lsf[static_cast<std::size_t>(i)];
  }
  const double centre = total != 0 ? moment / total : bins / 2.0;
  for (int i = 0; i < bins; ++i) lsf[static_cast<std::size_t>(i)] *= Hamming(i - centre, bins);

  // The MTF across the edge: the bins run along the lines, 1 / cos(angle) longer than across.
  const double across = std::cos(std::atan(line.b));
  const double zero = Transform(lsf, 0);
  if (zero <= 0) {
    out.problemKind = SfrProblem::kNoEdge;
    out.problem = "no edge in the region";
    return;
  }
  auto mtf = [&](double f) {
    const double fu = f * across;
    // The central difference's own response, sin(x) / x, is divided out.
    const double x = 2 * kPi * fu / kSfrOversampling;
    const double derivative = x == 0 ? 1 : std::sin(x) / x;
    return Transform(lsf, fu) / zero / derivative;
  };
  out.curve.resize(kSfrCurvePoints);
  for (int k = 0; k < kSfrCurvePoints; ++k) {
    const double f = k * kSfrCurveStep;
    out.curve[static_cast<std::size_t>(k)] = {f, mtf(f)};
  }
  out.mtfHalfNyquist = mtf(0.25);
  for (int k = 1; k < kSfrCurvePoints; ++k) {
    if (out.curve[static_cast<std::size_t>(k)].mtf >= 0.5) continue;
    double lo = out.curve[static_cast<std::size_t>(k - 1)].cyclesPerPixel;
    double hi = out.curve[static_cast<std::size_t>(k)].cyclesPerPixel;
    for (int i = 0; i < 30; ++i) {
      const double mid = (lo + hi) / 2;
      (mtf(mid) >= 0.5 ? lo : hi) = mid;
    }
    out.mtf50 = (lo + hi) / 2;
    break;
  }
  out.ok = true;
}

}  // namespace tessaro

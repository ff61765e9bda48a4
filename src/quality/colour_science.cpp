// sRGB, CIELAB and CIEDE2000, written from the formulas' definitions.
#include "quality/colour_science.h"

#include <cmath>
#include <numbers>

namespace tessaro {
namespace {

constexpr double kPi = std::numbers::pi;
// The D65 white of sRGB, Y = 1.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;

// The cube root is replaced by a straight line near zero, where its slope would grow without
// bound. Both branches give 6/29 at the threshold, so there is no jump. At t = 0 the result is
// 4/29, which makes L* exactly 116 * 4/29 - 16 = 0.
double LabF(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  if (t > kDelta * kDelta * kDelta) return std::cbrt(t);
  return t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

// The hue angle in degrees, 0 to 360; 0 for a neutral colour, as the formula defines it.
double HueDegrees(double b, double a) {
  if (a == 0 && b == 0) return 0;
  const double h = Degrees(std::atan2(b, a));
  // atan2 gives -180 to 180, so -90 becomes 270.
  return h < 0 ? h + 360 : h;
}

}  // namespace

double SrgbToLinear(double encoded) {
  // Negative input also takes this branch, so pow never gets a negative base here.
  if (encoded <= 0.04045) return encoded / 12.92;
  return std::pow((encoded + 0.055) / 1.055, 2.4);
}

Lab SrgbToLab(double r, double g, double b) {
  const double lr = SrgbToLinear(r / 255.0);
  const double lg = SrgbToLinear(g / 255.0);
  const double lb = SrgbToLinear(b / 255.0);
  // Each row's weights add up to the white's X, Y or Z, so 255, 255, 255 comes out at L* = 100
  // with a* and b* practically 0.
  const double x = 0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb;
  const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
  const double z = 0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb;
  const double fx = LabF(x / kWhiteX);
  const double fy = LabF(y / kWhiteY);
  const double fz = LabF(z / kWhiteZ);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE2000(const Lab& reference, const Lab& sample) {
  const double c1 = std::hypot(reference.a, reference.b);
  const double c2 = std::hypot(sample.a, sample.b);
  const double cMean = (c1 + c2) / 2;
  const double c7 = std::pow(cMean, 7);
  // Stretches a* for weak colours: g is 0.5 at zero chroma and falls towards 0 as chroma grows.
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * reference.a;
  const double a2 = (1 + g) * sample.a;
  const double cp1 = std::hypot(a1, reference.b);
  const double cp2 = std::hypot(a2, sample.b);
  const double hp1 = HueDegrees(reference.b, a1);
  const double hp2 = HueDegrees(sample.b, a2);

  const double dL = sample.l - reference.l;
  const double dC = cp2 - cp1;
  double dh = 0;
  // A neutral colour has no hue, so the hue difference stays 0.
  if (cp1 * cp2 != 0) {
    dh = hp2 - hp1;
    // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));

  const double lMean = (reference.l + sample.l) / 2;
  const double cpMean = (cp1 + cp2) / 2;
  // With a neutral colour the sum is left unhalved; its hue is 0, so the sum is the other colour's
  // hue.
  double hMean = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::abs(hp1 - hp2) <= 180) {
      hMean /= 2;
    } else {
      // The mean must lie on the shorter arc: 300 and 10 give 335, and 350 and 20 give 5, not 185.
      hMean = hMean < 360 ? (hMean + 360) / 2 : (hMean - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
                   0.32 * std::cos(Radians(3 * hMean + 6)) -
                   0.20 * std::cos(Radians(4 * hMean - 63));
  const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
  const double cp7 = std::pow(cpMean, 7);
  const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
  const double l50 = (lMean - 50) * (lMean - 50);
  // Lightness differences count fully at a mean L* of 50 and less towards black or white; at 100
  // the divisor is about 1.75.
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cpMean;
  const double sh = 1 + 0.015 * cpMean * t;
  const double rt = -std::sin(Radians(2 * dTheta)) * rc;
  const double tl = dL / sl;
  const double tc = dC / sc;
  const double th = dH / sh;
  // The cross term can be negative, but rt stays within 2 * sin(60 degrees), about 1.73. Being
  // under 2, it cannot push the sum below zero.
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

}  // namespace tessaro

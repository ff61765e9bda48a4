// Colorimetry for the colour-error measurement: sRGB to CIE XYZ and CIELAB under D65, and the
// CIEDE2000 colour difference.
#pragma once

namespace tessaro {

struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};

// One sRGB component, 0 to 1, to linear light, 0 to 1 (IEC 61966-2-1).
double SrgbToLinear(double encoded);
// 8-bit sRGB (any real value, a mean of pixels) to CIELAB relative to the D65 white.
Lab SrgbToLab(double r, double g, double b);
// CIEDE2000 with kL = kC = kH = 1 (Sharma, Wu and Dalal's implementation notes, 2005).
double DeltaE2000(const Lab& reference, const Lab& sample);

}  // namespace tessaro

// The simulated lens's plane operations: the blur keeps the light and has the variance asked
// for on both of its paths, and the enlargement puts a block's value where the block was.
#include "sim/image_planes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

struct Moments {
  double sum = 0, meanX = 0, meanY = 0, varX = 0, varY = 0;
};

Moments Of(const Plane& p) {
  Moments m;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double v = p.Row(y)[x];
      m.sum += v;
      m.meanX += v * x;
      m.meanY += v * y;
    }
  }
  m.meanX /= m.sum;
  m.meanY /= m.sum;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double v = p.Row(y)[x];
      m.varX += v * (x - m.meanX) * (x - m.meanX);
      m.varY += v * (y - m.meanY) * (y - m.meanY);
    }
  }
  m.varX /= m.sum;
  m.varY /= m.sum;
  return m;
}

// Catches a blur that loses or moves light, or whose half-resolution path (wide sigmas) does not
// take the reduction's and the enlargement's own spread off: the impulse response's variance is
// sigma^2 along each axis, whatever the phase of the impulse on the half-size grid.
TEST(ImagePlanesTest, BlurHasTheVarianceAsked) {
  struct Case {
    double sigmaX, sigmaY;
    int x, y;
  };
  for (const Case c : {Case{0.6, 0.6, 64, 64}, Case{1.9, 1.2, 63, 64}, Case{2.5, 0.8, 64, 63},
                       Case{6.0, 6.0, 65, 63}, Case{12.0, 4.0, 64, 64}}) {
    Plane p;
    p.Resize(128, 128);
    p.Row(c.y)[c.x] = 1000.0f;
    BlurScratch scratch;
    BlurPlane(p, c.sigmaX, c.sigmaY, scratch);
    const Moments m = Of(p);
    EXPECT_NEAR(m.sum, 1000.0, 0.5) << c.sigmaX;
    EXPECT_NEAR(m.meanX, c.x, 0.01) << c.sigmaX;
    EXPECT_NEAR(m.meanY, c.y, 0.01) << c.sigmaY;
    EXPECT_NEAR(std::sqrt(m.varX), c.sigmaX, 0.03 * c.sigmaX + 0.02) << c.sigmaX;
    EXPECT_NEAR(std::sqrt(m.varY), c.sigmaY, 0.03 * c.sigmaY + 0.02) << c.sigmaY;
  }
}

// Catches an enlargement that shifts the picture by part of a block, or reads past the border:
// a reduced ramp comes back as the same ramp, and a border cut short by the factor is filled.
TEST(ImagePlanesTest, ReduceThenEnlargeKeepsARamp) {
  for (const int factor : {2, 3, 4}) {
    Plane ramp, small, back;
    ramp.Resize(41, 9);
    for (int y = 0; y < ramp.height; ++y)
      for (int x = 0; x < ramp.width; ++x) ramp.Row(y)[x] = static_cast<float>(x + 100 * y);
    ReducePlane(ramp, factor, factor, small);
    EXPECT_EQ(small.width, (41 + factor - 1) / factor);
    EnlargePlane(small, factor, factor, ramp.width, ramp.height, back);
    ASSERT_EQ(back.width, ramp.width);
    // Away from the borders (where the interpolation holds the edge blocks) the ramp is exact.
    for (int y = factor; y < ramp.height - 2 * factor; ++y)
      for (int x = factor; x < (ramp.width / factor - 1) * factor; ++x)
        EXPECT_NEAR(back.Row(y)[x], ramp.Row(y)[x], 1e-3) << factor << " " << x << "," << y;
  }
}

}  // namespace
}  // namespace tessaro

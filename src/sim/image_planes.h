// Float image planes for the simulated lens: box reduction, bilinear enlargement and a Gaussian
// blur whose cost does not grow with its width, written as row loops the compiler vectorises.
#pragma once

#include <cstddef>
#include <vector>

namespace tessaro {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<float> data;

  void Resize(int w, int h) {
    width = w;
    height = h;
    data.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  }
  float* Row(int y) { return data.data() + static_cast<std::size_t>(y) * width; }
  const float* Row(int y) const { return data.data() + static_cast<std::size_t>(y) * width; }
};

// `src` reduced by whole factors: each output sample is the mean of the fx x fy block it covers
// (blocks cut by the right or bottom border average what they hold).
void ReducePlane(const Plane& src, int fx, int fy, Plane& dst);

// `src`, whose samples each stood for an fx x fy block, enlarged to `width` x `height` by
// bilinear interpolation between the blocks' centres (clamped at the borders).
void EnlargePlane(const Plane& src, int fx, int fy, int width, int height, Plane& dst);

// A clamp-to-edge Gaussian blur of sigma samples along each axis. Up to kDirectSigma the taps
// are exact; beyond it the axis is blurred at half resolution (reduce, blur, enlarge) with the
// variance of the reduction and the enlargement taken off, so that a wide defocus costs about
// what a narrow one does.
void BlurPlane(Plane& plane, double sigmaX, double sigmaY, std::vector<float>& scratch);
inline constexpr double kDirectSigma = 2.0;

}  // namespace tessaro

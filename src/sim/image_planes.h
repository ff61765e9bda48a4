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
// bilinear interpolation between the blocks' centres (clamped at the borders); each output
// sample times gains[i] when `gains` (width x height) is given, while its row is at hand.
void EnlargePlane(const Plane& src, int fx, int fy, int width, int height, Plane& dst,
                  const float* gains = nullptr);

// The same enlargement one output row at a time, for a caller that uses each row at once.
class PlaneEnlarger {
 public:
  void Prepare(int sourceWidth, int sourceHeight, int fx, int fy, int width, int height);
  // Row `y` of the enlargement of `src` (of the prepared size) into `out` (width samples).
  void Row(const Plane& src, int y, float* out);

  struct Tables {
    int fx = 1, width = 0, whole = 0;
    std::vector<int> lowX, highX, lowY, highY;
    std::vector<float> weightX, weightY, blend;
  };

 private:
  Tables t_;
};

// A clamp-to-edge Gaussian blur of sigma samples along each axis. Up to kDirectSigma the taps
// are exact; beyond it the axis is blurred at half resolution (reduce, blur, enlarge) with the
// variance of the reduction and the enlargement taken off, so that a wide defocus costs about
// what a narrow one does.
struct BlurScratch {
  std::vector<float> buffer;
  std::vector<Plane> halves;  // one per halving, kept so that a blur each frame allocates nothing
};
void BlurPlane(Plane& plane, double sigmaX, double sigmaY, BlurScratch& scratch);
inline constexpr double kDirectSigma = 1.5;

}  // namespace tessaro

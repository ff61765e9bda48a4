// Plane operations of the simulated lens. The inner loops run along rows over plain arrays, so
// that they vectorise; a column pass is done as a weighted sum of whole rows.
#include "sim/image_planes.h"

#include <algorithm>
#include <cmath>

#include "sim/row_loops.h"

namespace tessaro {
namespace {

std::vector<float> GaussianTaps(double sigma) {
  const int radius = static_cast<int>(std::ceil(3.5 * sigma));
  std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int k = -radius; k <= radius; ++k) {
    const double w = std::exp(-0.5 * k * k / (sigma * sigma));
    taps[static_cast<std::size_t>(k + radius)] = static_cast<float>(w);
    sum += w;
  }
  for (float& w : taps) w = static_cast<float>(w / sum);
  return taps;
}

TESSARO_ROW_LOOPS void BlurRows(Plane& plane, const std::vector<float>& taps,
                                std::vector<float>& scratch) {
  const int radius = static_cast<int>(taps.size() / 2);
  const int width = plane.width;
  scratch.resize(static_cast<std::size_t>(width + 2 * radius));
  float* padded = scratch.data();
  for (int y = 0; y < plane.height; ++y) {
    float* row = plane.Row(y);
    std::fill_n(padded, radius, row[0]);
    std::copy_n(row, width, padded + radius);
    std::fill_n(padded + radius + width, radius, row[width - 1]);
    const float first = taps[0];
    for (int x = 0; x < width; ++x) row[x] = first * padded[x];
    for (std::size_t k = 1; k < taps.size(); ++k) {
      const float w = taps[k];
      const float* in = padded + k;
      for (int x = 0; x < width; ++x) row[x] += w * in[x];
    }
  }
}

TESSARO_ROW_LOOPS void BlurColumns(Plane& plane, const std::vector<float>& taps,
                                   std::vector<float>& scratch) {
  const int radius = static_cast<int>(taps.size() / 2);
  const int width = plane.width, height = plane.height;
  scratch.resize(plane.data.size());
  for (int y = 0; y < height; ++y) {
    float* out = scratch.data() + static_cast<std::size_t>(y) * width;
    const float* in = plane.Row(std::clamp(y - radius, 0, height - 1));
    const float first = taps[0];
    for (int x = 0; x < width; ++x) out[x] = first * in[x];
    for (int k = 1; k <= 2 * radius; ++k) {
      const float w = taps[static_cast<std::size_t>(k)];
      in = plane.Row(std::clamp(y - radius + k, 0, height - 1));
      for (int x = 0; x < width; ++x) out[x] += w * in[x];
    }
  }
  plane.data.swap(scratch);
}

// Where output sample i of an enlargement by `factor` falls between the source's samples.
struct Between {
  std::vector<int> low, high;
  std::vector<float> weight;  // of `high`
};

void Interpolation(int sourceCount, int factor, int count, Between& out) {
  out.low.resize(static_cast<std::size_t>(count));
  out.high.resize(static_cast<std::size_t>(count));
  out.weight.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double at = (i + 0.5) / factor - 0.5;
    const int low = static_cast<int>(std::floor(at));
    const auto s = static_cast<std::size_t>(i);
    out.low[s] = std::clamp(low, 0, sourceCount - 1);
    out.high[s] = std::clamp(low + 1, 0, sourceCount - 1);
    out.weight[s] = static_cast<float>(at - low);
  }
}

}  // namespace

TESSARO_ROW_LOOPS void ReducePlane(const Plane& src, int fx, int fy, Plane& dst) {
  const int width = (src.width + fx - 1) / fx, height = (src.height + fy - 1) / fy;
  dst.Resize(width, height);
  std::vector<float> sum(static_cast<std::size_t>(src.width));
  for (int y = 0; y < height; ++y) {
    const int first = y * fy, last = std::min(first + fy, src.height);
    std::copy_n(src.Row(first), src.width, sum.begin());
    for (int row = first + 1; row < last; ++row) {
      const float* in = src.Row(row);
      for (int x = 0; x < src.width; ++x) sum[static_cast<std::size_t>(x)] += in[x];
    }
    float* out = dst.Row(y);
    const float rows = static_cast<float>(last - first);
    for (int x = 0; x < width; ++x) {
      const int begin = x * fx, end = std::min(begin + fx, src.width);
      float block = 0;
      for (int i = begin; i < end; ++i) block += sum[static_cast<std::size_t>(i)];
      out[x] = block / (rows * static_cast<float>(end - begin));
    }
  }
}

namespace {

// One row enlarged by a fixed factor: output sample f i + k lies at i + (k + 0.5) / f - 0.5 in
// the source, between two neighbours with weights that repeat every f samples. `padded` has one
// clamped sample before and after the row's `count`.
template <int kFactor>
void EnlargeRow(const float* padded, int count, float* out) {
  float low[kFactor], weight[kFactor];
  int offset[kFactor];
  for (int k = 0; k < kFactor; ++k) {
    const float at = (k + 0.5f) / kFactor - 0.5f;
    offset[k] = at < 0 ? -1 : 0;
    weight[k] = at < 0 ? at + 1 : at;
    low[k] = 1 - weight[k];
  }
  for (int i = 0; i < count; ++i) {
    const float* p = padded + 1 + i;
    for (int k = 0; k < kFactor; ++k)
      out[i * kFactor + k] = low[k] * p[offset[k]] + weight[k] * p[offset[k] + 1];
  }
}

}  // namespace

namespace {

TESSARO_ROW_LOOPS void EnlargeOneRow(const Plane& src, PlaneEnlarger::Tables& t, int y,
                                     float* out) {
  const auto r = static_cast<std::size_t>(y);
  const float* top = src.Row(t.lowY[r]);
  const float* bottom = src.Row(t.highY[r]);
  const float w = t.weightY[r];
  float* row = t.blend.data() + 1;
  for (int x = 0; x < src.width; ++x) row[x] = top[x] + w * (bottom[x] - top[x]);
  row[-1] = row[0];
  row[src.width] = row[src.width - 1];
  if (t.fx == 2) EnlargeRow<2>(t.blend.data(), t.whole, out);
  if (t.fx == 4) EnlargeRow<4>(t.blend.data(), t.whole, out);
  for (int x = t.whole * t.fx; x < t.width; ++x) {
    const auto c = static_cast<std::size_t>(x);
    const float a = row[t.lowX[c]];
    const float b = row[t.highX[c]];
    out[x] = a + t.weightX[c] * (b - a);
  }
}

TESSARO_ROW_LOOPS void MultiplyRow(float* values, const float* gains, int count) {
  for (int x = 0; x < count; ++x) values[x] *= gains[x];
}

}  // namespace

void PlaneEnlarger::Prepare(int sourceWidth, int sourceHeight, int fx, int fy, int width,
                            int height) {
  Between across, down;
  Interpolation(sourceWidth, fx, width, across);
  Interpolation(sourceHeight, fy, height, down);
  t_.fx = fx;
  t_.width = width;
  // Whole blocks by the fixed-factor rows, the rest (a border cut short) sample by sample.
  t_.whole = (fx == 2 || fx == 4) ? std::min(sourceWidth, width / fx) : 0;
  t_.lowX = std::move(across.low);
  t_.highX = std::move(across.high);
  t_.weightX = std::move(across.weight);
  t_.lowY = std::move(down.low);
  t_.highY = std::move(down.high);
  t_.weightY = std::move(down.weight);
  t_.blend.resize(static_cast<std::size_t>(sourceWidth) + 2);
}

void PlaneEnlarger::Row(const Plane& src, int y, float* out) { EnlargeOneRow(src, t_, y, out); }

void EnlargePlane(const Plane& src, int fx, int fy, int width, int height, Plane& dst,
                  const float* gains) {
  dst.Resize(width, height);
  PlaneEnlarger enlarger;
  enlarger.Prepare(src.width, src.height, fx, fy, width, height);
  for (int y = 0; y < height; ++y) {
    enlarger.Row(src, y, dst.Row(y));
    if (gains != nullptr)
      MultiplyRow(dst.Row(y), gains + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                  width);
  }
}

namespace {

// Half the samples along x and/or y with the taps 1 3 3 1 / 8 about each pair's centre: unlike a
// two-sample mean it moves no sample's light off its place, whatever its phase, and it spreads
// it by a variance of 3/4 sample^2.
TESSARO_ROW_LOOPS void HalvePlane(const Plane& src, bool halveX, bool halveY, Plane& dst) {
  const int width = halveX ? (src.width + 1) / 2 : src.width;
  const int height = halveY ? (src.height + 1) / 2 : src.height;
  dst.Resize(width, height);
  std::vector<float> row(static_cast<std::size_t>(src.width) + 3);
  for (int y = 0; y < height; ++y) {
    // The column pass first, into a row padded by one sample before and two after.
    float* r = row.data() + 1;
    if (halveY) {
      const float* a = src.Row(std::max(2 * y - 1, 0));
      const float* b = src.Row(std::min(2 * y, src.height - 1));
      const float* c = src.Row(std::min(2 * y + 1, src.height - 1));
      const float* d = src.Row(std::min(2 * y + 2, src.height - 1));
      for (int x = 0; x < src.width; ++x) r[x] = 0.125f * (a[x] + d[x]) + 0.375f * (b[x] + c[x]);
    } else {
      std::copy_n(src.Row(y), src.width, r);
    }
    r[-1] = r[0];
    r[src.width] = r[src.width + 1] = r[src.width - 1];
    float* out = dst.Row(y);
    if (halveX) {
      for (int x = 0; x < width; ++x) {
        const float* p = r + 2 * x;
        out[x] = 0.125f * (p[-1] + p[2]) + 0.375f * (p[0] + p[1]);
      }
    } else {
      std::copy_n(r, width, out);
    }
  }
}

}  // namespace

namespace {

void BlurAt(Plane& plane, double sigmaX, double sigmaY, BlurScratch& scratch, std::size_t level) {
  if (plane.width <= 0 || plane.height <= 0) return;
  const bool deeper = level < scratch.halves.size();
  const bool halveX = deeper && sigmaX > kDirectSigma && plane.width > 8;
  const bool halveY = deeper && sigmaY > kDirectSigma && plane.height > 8;
  if (halveX || halveY) {
    // The halving and the bilinear enlargement by two each spread by 3/4 (in samples of this
    // plane), whatever the phase: the half-size blur makes up the rest.
    auto rest = [](double sigma, bool halve) {
      return halve ? std::sqrt(std::max(sigma * sigma - 1.5, 0.0)) / 2 : sigma;
    };
    Plane& half = scratch.halves[level];
    const int fx = halveX ? 2 : 1, fy = halveY ? 2 : 1;
    HalvePlane(plane, halveX, halveY, half);
    BlurAt(half, rest(sigmaX, halveX), rest(sigmaY, halveY), scratch, level + 1);
    EnlargePlane(half, fx, fy, plane.width, plane.height, plane);
    return;
  }
  if (sigmaX >= 0.05) BlurRows(plane, GaussianTaps(sigmaX), scratch.buffer);
  if (sigmaY >= 0.05) BlurColumns(plane, GaussianTaps(sigmaY), scratch.buffer);
}

}  // namespace

void BlurPlane(Plane& plane, double sigmaX, double sigmaY, BlurScratch& scratch) {
  // Sized before the recursion, which holds references into it: 16 halvings outgrow any plane.
  if (scratch.halves.size() < 16) scratch.halves.resize(16);
  BlurAt(plane, sigmaX, sigmaY, scratch, 0);
}

}  // namespace tessaro

// Scene to UYVY for the simulated camera: optics, sensor, exposure control and processing.
#include "sim/sim_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "sim/sensor_noise.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr float kLumR = 0.2126f, kLumG = 0.7152f, kLumB = 0.0722f;  // Rec. 709 luminance
constexpr double kLowLightGain = 4.0;      // above this analogue gain the low-light colour applies
constexpr double kChromaReference = 0.18;  // the level at which chroma is worked out
constexpr int kLutScale = 16;              // LUT steps per DN
constexpr int kLutSize = 4096;

double Oetf(double x) {  // BT.709
  x = std::clamp(x, 0.0, 1.0);
  return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
}

// The OETF from a table, for the per-pair colour work (a power per channel would cost more
// than the rest of the frame).
double OetfFast(double x) {
  constexpr int kSteps = 4096;
  static const std::array<float, kSteps + 1> table = [] {
    std::array<float, kSteps + 1> t{};
    for (int i = 0; i <= kSteps; ++i)
      t[static_cast<std::size_t>(i)] = static_cast<float>(Oetf(static_cast<double>(i) / kSteps));
    return t;
  }();
  const double position = std::clamp(x, 0.0, 1.0) * kSteps;
  const int i = std::min(static_cast<int>(position), kSteps - 1);
  const double f = position - i;
  return table[static_cast<std::size_t>(i)] * (1 - f) + table[static_cast<std::size_t>(i + 1)] * f;
}

// Clamp-to-edge blur of one plane along rows (stride 1) or columns (stride width).
void BoxPass(float* data, int count, int lines, int step, int lineStep, int radius,
             std::vector<float>& tmp) {
  if (radius <= 0) return;
  tmp.resize(static_cast<std::size_t>(count));
  const float norm = 1.0f / static_cast<float>(2 * radius + 1);
  for (int line = 0; line < lines; ++line) {
    float* p = data + static_cast<std::ptrdiff_t>(line) * lineStep;
    auto at = [&](int i) {
      return p[static_cast<std::ptrdiff_t>(std::clamp(i, 0, count - 1)) * step];
    };
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < count; ++i) {
      tmp[static_cast<std::size_t>(i)] = static_cast<float>(sum) * norm;
      sum += at(i + radius + 1) - at(i - radius);
    }
    for (int i = 0; i < count; ++i)
      p[static_cast<std::ptrdiff_t>(i) * step] = tmp[static_cast<std::size_t>(i)];
  }
}

void GaussPass(float* data, int count, int lines, int step, int lineStep,
               const std::vector<float>& kernel, std::vector<float>& tmp) {
  const int radius = static_cast<int>(kernel.size() / 2);
  tmp.resize(static_cast<std::size_t>(count));
  for (int line = 0; line < lines; ++line) {
    float* p = data + static_cast<std::ptrdiff_t>(line) * lineStep;
    for (int i = 0; i < count; ++i) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        const int j = std::clamp(i + k, 0, count - 1);
        sum +=
            kernel[static_cast<std::size_t>(k + radius)] * p[static_cast<std::ptrdiff_t>(j) * step];
      }
      tmp[static_cast<std::size_t>(i)] = sum;
    }
    for (int i = 0; i < count; ++i)
      p[static_cast<std::ptrdiff_t>(i) * step] = tmp[static_cast<std::size_t>(i)];
  }
}

// A Gaussian blur of sigma pixels: exact taps when small, three box passes (the same variance)
// when large, so that a defocused lens costs no more than a sharp one.
void Blur(float* plane, int width, int height, double sigma, std::vector<float>& tmp) {
  if (sigma < 0.05) return;
  if (sigma <= 2.5) {
    const int radius = static_cast<int>(std::ceil(3.5 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
      const double w = std::exp(-0.5 * k * k / (sigma * sigma));
      kernel[static_cast<std::size_t>(k + radius)] = static_cast<float>(w);
      sum += w;
    }
    for (float& w : kernel) w = static_cast<float>(w / sum);
    GaussPass(plane, width, height, 1, width, kernel, tmp);
    GaussPass(plane, height, width, width, 1, kernel, tmp);
    return;
  }
  // Box widths for three passes whose variances add up to sigma^2.
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
  int low = static_cast<int>(std::floor(ideal));
  if (low % 2 == 0) --low;
  const int lowCount = static_cast<int>(
      std::lround((12.0 * sigma * sigma - 3.0 * low * low - 12.0 * low - 9) / (-4.0 * low - 4)));
  for (int pass = 0; pass < 3; ++pass) {
    const int boxWidth = pass < lowCount ? low : low + 2;
    const int radius = (boxWidth - 1) / 2;
    BoxPass(plane, width, height, 1, width, radius, tmp);
    BoxPass(plane, height, width, width, 1, radius, tmp);
  }
}

}  // namespace

SimCamera::SimCamera(const SimCameraModel& model, Scene scene)
    : model_(model), scene_(std::move(scene)) {}

double SimCamera::LineTime(int height) const {
  return model_.lineTimeS > 0 ? model_.lineTimeS : GeometryLineTime(height);
}

void SimCamera::Prepare(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  prnu_.resize(pixels);
  dsnu_.resize(pixels);
  NoiseGenerator maps(NoiseSeed(model_.seed, 1));
  const double prnu = model_.prnuPercent / 100.0;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Box-Muller: both maps are Gaussian about their mean.
    const double u1 = std::max(maps.Uniform(), 1e-300), u2 = maps.Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    prnu_[i] = static_cast<float>(1.0 + prnu * r * std::cos(2 * std::numbers::pi * u2));
    dsnu_[i] = static_cast<float>(model_.dsnuE * r * std::sin(2 * std::numbers::pi * u2));
  }
  electronsPerS_.assign(pixels, 0.0f);
  pairColour_.assign(pixels / 2 * 3, 1.0f);
  chromaU_.assign(pixels / 2, 0.0f);
  chromaV_.assign(pixels / 2, 0.0f);
  luma_.assign(pixels, 0);
  sharpened_.assign(pixels, 0);
  rowFlicker_.assign(static_cast<std::size_t>(height), 1.0f);
  opticsValid_ = false;
  chromaValid_ = false;
}

void SimCamera::RenderOptics(const LensHead& lens, int width, int height, bool fine) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  planes_.resize(pixels * 3);
  float* r = planes_.data();
  float* g = r + pixels;
  float* b = g + pixels;
  const LensPosition at = lens.Position();
  const double unitsPerDeg = 2.0 / LensHead::kWideFieldDeg;
  const double centreU = at.panDeg * unitsPerDeg;
  const double centreV = -at.tiltDeg * unitsPerDeg;
  const double scale = 2.0 / lens.ZoomFactor() / width;  // scene units per pixel
  // The pixel's light-sensitive area, sampled on a 4 x 4 grid when still (one sample while the
  // head or lens moves, where the picture is blurred by the motion anyway).
  const int n = fine ? 4 : 1;
  const float weight = 1.0f / static_cast<float>(n * n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float sr = 0, sg = 0, sb = 0;
      for (int sy = 0; sy < n; ++sy) {
        const double v = centreV + (y + (sy + 0.5) / n - height / 2.0) * scale;
        for (int sx = 0; sx < n; ++sx) {
          const double u = centreU + (x + (sx + 0.5) / n - width / 2.0) * scale;
          const Rgb c = scene_.At(u, v);
          sr += c.r;
          sg += c.g;
          sb += c.b;
        }
      }
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      r[i] = sr * weight;
      g[i] = sg * weight;
      b[i] = sb * weight;
    }
  }
  const double defocus = lens.DefocusSigmaPx(width);
  const double sigma = std::sqrt(model_.blurSigmaPx * model_.blurSigmaPx + defocus * defocus);
  for (float* plane : {r, g, b}) Blur(plane, width, height, sigma, scratch_);

  const double light = model_.whiteEPerS * lens.Transmission();
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const float lum = kLumR * r[i] + kLumG * g[i] + kLumB * b[i];
    sum += lum;
    electronsPerS_[i] = static_cast<float>(lum * light) * prnu_[i];
  }
  meanElectronsPerS_ = pixels > 0 ? sum / static_cast<double>(pixels) * light : 0;
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    const std::size_t i = pair * 2;
    const float pr = r[i] + r[i + 1], pg = g[i] + g[i + 1], pb = b[i] + b[i + 1];
    const float lum = kLumR * pr + kLumG * pg + kLumB * pb;
    float* c = pairColour_.data() + pair * 3;
    if (lum <= 1e-6f) {
      c[0] = c[1] = c[2] = 1.0f;
    } else {
      c[0] = pr / lum;
      c[1] = pg / lum;
      c[2] = pb / lum;
    }
  }
  ++opticsVersion_;
}

double SimCamera::Flicker(double start, double end) const {
  const double depth = model_.flickerPercent / 100.0;
  const double length = end - start;
  if (depth <= 0 || length <= 0) return 1.0;
  // Light 1 + depth sin(w t) at twice the mains frequency, integrated over the exposure.
  const double w = 2 * std::numbers::pi * 2 * model_.mainsHz;
  return 1.0 + depth / (w * length) * (std::cos(w * start) - std::cos(w * end));
}

void SimCamera::UpdateExposure(const CameraControls& c, int height, double framePeriodS) {
  const double lineTime = LineTime(height);
  const int frameLines = std::max(4, static_cast<int>(framePeriodS / lineTime));
  const double maxTime = (frameLines - 2) * lineTime;
  if (c.manual) {
    exposure_.lines = std::min(c.manualLines, frameLines - 2);
    exposure_.seconds = exposure_.lines * lineTime;
    exposure_.gain = c.manualGain;
    exposureProduct_ = exposure_.seconds * exposure_.gain;
    aeStarted_ = true;
    return;
  }
  double target = c.aeTarget;
  double high = c.aeHigh / c.aeTarget, low = c.aeLow / c.aeTarget;
  double settleHigh = c.aeSettleHigh / c.aeTarget, settleLow = c.aeSettleLow / c.aeTarget;
  if (c.aeTargetIsOutput) {
    // The target is an output mean: the linear level the tone mapping turns into it.
    int index = 0;
    while (index < kLutSize - 1 && lut_[static_cast<std::size_t>(index)] < target) ++index;
    target = std::max(1.0, static_cast<double>(index) / kLutScale - model_.blackLevelDn);
  } else {
    target = target / 128.0 * (255.0 - model_.blackLevelDn);
  }
  target = std::max(target, 1.0);
  const double perProduct = model_.systemGain * meanElectronsPerS_;  // linear DN per (s x gain)
  const double minProduct = lineTime, maxProduct = maxTime * kMaxAnalogueGain;
  if (!aeStarted_) {
    // The board starts settled on what it sees.
    exposureProduct_ = perProduct > 0 ? target / perProduct : maxProduct;
    aeStarted_ = true;
  } else {
    const double current = perProduct * exposureProduct_;
    const double ratio = current / target;
    if (ratio > high || ratio < low) aeConverging_ = true;
    if (aeConverging_) {
      const double step = current > 0 ? std::sqrt(target / current) : 4.0;
      exposureProduct_ *= std::clamp(step, 0.25, 4.0);
      const double after = perProduct * exposureProduct_ / target;
      if (after <= settleHigh && after >= settleLow) aeConverging_ = false;
    }
  }
  exposureProduct_ = std::clamp(exposureProduct_, minProduct, maxProduct);
  double time = std::min(exposureProduct_, maxTime);
  if (c.antiBandingHz > 0) {
    const double period = 1.0 / (2 * c.antiBandingHz);
    if (time >= period) time = std::floor(time / period) * period;
  }
  time = std::max(time, lineTime);
  exposure_.seconds = time;
  exposure_.lines = static_cast<int>(std::lround(time / lineTime));
  exposure_.gain = std::clamp(exposureProduct_ / time, 1.0, kMaxAnalogueGain);
}

void SimCamera::BuildLut(const CameraControls& c) {
  const double black = model_.blackLevelDn;
  const double span = std::max(1.0, 255.0 - black);
  for (int index = 0; index < kLutSize; ++index) {
    const double dn = static_cast<double>(index) / kLutScale;
    double y;
    if (c.linear) {
      y = dn;
    } else {
      double x = std::clamp((dn - black) / span, 0.0, 1.0);
      if (c.wdr > 0) x = std::pow(x, 1.0 / (1.0 + 0.12 * c.wdr));
      y = 16 + 219 * Oetf(x);
      if (c.hasToneCurve) {
        // Straight segments through (0, 0), (16, c0) .. (240, c14), (255, 255).
        const double position = y / 16.0;
        const int k = std::clamp(static_cast<int>(position), 0, 15);
        const double x0 = 16.0 * k, x1 = k == 15 ? 255.0 : 16.0 * (k + 1);
        const double y0 = k == 0 ? 0.0 : c.toneCurve[static_cast<std::size_t>(k - 1)];
        const double y1 = k == 15 ? 255.0 : c.toneCurve[static_cast<std::size_t>(k)];
        y = y0 + (y1 - y0) * std::clamp((y - x0) / (x1 - x0), 0.0, 1.0);
      }
      y = 128 + (y - 128) * c.contrast + c.brightness;
    }
    lut_[static_cast<std::size_t>(index)] =
        static_cast<std::uint8_t>(std::clamp(std::lround(y), 0L, 255L));
  }
}

void SimCamera::BuildChroma(const CameraControls& c, bool lowLight) {
  const std::size_t pairs = chromaU_.size();
  if (c.mono) {
    std::fill(chromaU_.begin(), chromaU_.end(), 0.0f);
    std::fill(chromaV_.begin(), chromaV_.end(), 0.0f);
    return;
  }
  const auto& matrix = lowLight ? c.lowLightMatrix : c.matrix;
  const double satU = c.linear ? 1.0 : lowLight ? c.lowLightSaturationU : c.saturationU;
  const double satV = c.linear ? 1.0 : lowLight ? c.lowLightSaturationV : c.saturationV;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const float* colour = pairColour_.data() + pair * 3;
    double in[3] = {colour[0] * kChromaReference, colour[1] * kChromaReference,
                    colour[2] * kChromaReference};
    double out[3] = {in[0], in[1], in[2]};
    if (c.hasMatrix && !c.linear) {
      // Colour-difference rows added to the luma: all zeros is black and white.
      const double luma = 0.299 * in[0] + 0.587 * in[1] + 0.114 * in[2];
      for (int row = 0; row < 3; ++row) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += matrix[static_cast<std::size_t>(row * 3 + k)] * in[k];
        out[row] = luma + sum / 256.0;
      }
    }
    if (!c.linear) {
      for (double& v : out) v = OetfFast(v);
    }
    const double y = 0.299 * out[0] + 0.587 * out[1] + 0.114 * out[2];
    if (y <= 1e-6) {
      chromaU_[pair] = chromaV_[pair] = 0.0f;
      continue;
    }
    chromaU_[pair] = static_cast<float>(224.0 * 0.564 * (out[2] - y) / (219.0 * y) * satU);
    chromaV_[pair] = static_cast<float>(224.0 * 0.713 * (out[0] - y) / (219.0 * y) * satV);
  }
}

void SimCamera::Expose(const CameraControls& c, int width, int height) {
  (void)c;
  const NoiseTables& tables = NoiseTables::Get();
  NoiseGenerator rng(NoiseSeed(model_.seed, 1000 + frameIndex_));
  const double lineTime = LineTime(height);
  const double t = exposure_.seconds;
  for (int y = 0; y < height; ++y) {
    // Rolling shutter: row y is read out a line time after row y - 1.
    const double end = timeS_ + (y + 1) * lineTime;
    rowFlicker_[static_cast<std::size_t>(y)] = static_cast<float>(Flicker(end - t, end) * t);
  }
  const float darkMean = static_cast<float>(model_.darkCurrentEPerS * t);
  const float fullWell = static_cast<float>(model_.fullWellE);
  const float readSigma = static_cast<float>(model_.readNoiseE);
  const float toIndex = static_cast<float>(model_.systemGain * exposure_.gain * kLutScale);
  const float blackIndex = static_cast<float>(model_.blackLevelDn * kLutScale) + 0.5f;
  const float* normal = tables.normal.data();
  constexpr unsigned kMask = (1u << NoiseTables::kNormalBits) - 1;
  constexpr float kPoissonLimit = NoiseTables::kPoissonLimit;
  for (int y = 0; y < height; ++y) {
    const float rowTime = rowFlicker_[static_cast<std::size_t>(y)];
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const float* phi = electronsPerS_.data() + rowStart;
    const float* dsnu = dsnu_.data() + rowStart;
    std::uint8_t* out = luma_.data() + rowStart;
    for (int x = 0; x < width; ++x) {
      const std::uint64_t bits = rng.Next();
      const float mean = phi[x] * rowTime + darkMean;
      float electrons;
      if (mean >= kPoissonLimit) {
        // Gaussian for large means: the Poisson's variance is its mean.
        electrons = mean + std::sqrt(mean) * normal[bits & kMask];
      } else {
        electrons =
            static_cast<float>(tables.Poisson(mean, static_cast<std::uint32_t>(bits >> 32)));
      }
      electrons = std::min(electrons + dsnu[x], fullWell);
      electrons += readSigma * normal[(bits >> 12) & kMask];
      const float index = blackIndex + electrons * toIndex;
      const int clamped =
          static_cast<int>(std::clamp(index, 0.0f, static_cast<float>(kLutSize - 1)));
      out[x] = lut_[static_cast<std::size_t>(clamped)];
    }
  }
}

void SimCamera::Process(const CameraControls& c, int width, int height,
                        std::span<std::uint8_t> out) {
  const std::uint8_t* y = luma_.data();
  if (!c.linear && c.sharpen > 0 && width >= 3 && height >= 3) {
    // Unsharp masking against the four neighbours, differences within the coring left alone.
    const int amount = static_cast<int>(std::lround(c.sharpen * 64));
    const int coring = c.coring;
    std::copy_n(luma_.begin(), width, sharpened_.begin());
    std::copy_n(luma_.end() - width, width, sharpened_.end() - width);
    for (int row = 1; row < height - 1; ++row) {
      const std::uint8_t* p = luma_.data() + static_cast<std::size_t>(row) * width;
      std::uint8_t* q = sharpened_.data() + static_cast<std::size_t>(row) * width;
      q[0] = p[0];
      q[width - 1] = p[width - 1];
      for (int x = 1; x < width - 1; ++x) {
        const int centre = p[x];
        int d = (4 * centre - p[x - 1] - p[x + 1] - p[x - width] - p[x + width]) / 4;
        d = std::abs(d) <= coring ? 0 : d;
        q[x] = static_cast<std::uint8_t>(std::clamp(centre + (d * amount) / 64, 0, 255));
      }
    }
    y = sharpened_.data();
  }
  const float base = c.linear ? static_cast<float>(model_.blackLevelDn) : 16.0f;
  const std::size_t pairs = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2;
  std::uint8_t* o = out.data();
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const std::uint8_t y0 = y[pair * 2], y1 = y[pair * 2 + 1];
    const float level = std::max(0.0f, 0.5f * (static_cast<float>(y0) + y1) - base);
    const float u = 128.5f + chromaU_[pair] * level;
    const float v = 128.5f + chromaV_[pair] * level;
    o[pair * 4 + 0] = static_cast<std::uint8_t>(std::clamp(u, 0.0f, 255.0f));
    o[pair * 4 + 1] = y0;
    o[pair * 4 + 2] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    o[pair * 4 + 3] = y1;
  }
}

void SimCamera::Render(const CameraControls& controls, const LensHead& lens, int width, int height,
                       double framePeriodS, std::span<std::uint8_t> out) {
  width &= ~1;
  if (width <= 0 || height <= 0 ||
      out.size() < static_cast<std::size_t>(width) * 2 * static_cast<std::size_t>(height))
    return;
  Prepare(width, height);
  auto start = Clock::now();
  // A new view comes first with one sample a pixel, at once, and the next frame refines it.
  const bool seen = opticsValid_ && opticsKey_.width == width && opticsKey_.height == height &&
                    opticsKey_.lens == lens.Position();
  const OpticsKey key{width, height, lens.Position(), seen && !lens.Moving()};
  times_.optics = 0;
  if (!opticsValid_ || !(key == opticsKey_)) {
    RenderOptics(lens, width, height, key.fine);
    opticsKey_ = key;
    opticsValid_ = true;
    times_.optics = Since(start);
  }
  start = Clock::now();
  if (!lutValid_ || !(controls == lutControls_)) {
    BuildLut(controls);
    lutControls_ = controls;
    lutValid_ = true;
  }
  UpdateExposure(controls, height, framePeriodS);
  Expose(controls, width, height);
  times_.sensor = Since(start);
  start = Clock::now();
  const bool lowLight = exposure_.gain > kLowLightGain;
  if (!chromaValid_ || !(controls == chromaControls_) || lowLight != chromaLowLight_ ||
      chromaOpticsVersion_ != opticsVersion_) {
    BuildChroma(controls, lowLight);
    chromaControls_ = controls;
    chromaLowLight_ = lowLight;
    chromaOpticsVersion_ = opticsVersion_;
    chromaValid_ = true;
  }
  Process(controls, width, height, out);
  times_.processing = Since(start);
  timeS_ += framePeriodS;
  ++frameIndex_;
}

}  // namespace tessaro

// Scene to UYVY for the simulated camera: optics, sensor, exposure control and processing.
#include "sim/sim_camera.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "sim/row_loops.h"
#include "sim/sensor_noise.h"
#include "sim/sensor_rows.h"

namespace tessaro {
namespace {

// The rendering thread's own CPU time, in seconds: a stage's cost, whatever else the machine runs.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Since(double start) { return CpuNow() - start; }

constexpr float kLumR = 0.2126f, kLumG = 0.7152f, kLumB = 0.0722f;  // Rec. 709 luminance
constexpr double kLowLightGain = 4.0;      // above this analogue gain the low-light colour applies
constexpr double kChromaReference = 0.18;  // the level at which chroma is worked out
constexpr int kLutScale = 16;              // LUT steps per DN
#if defined(TESSARO_NO_ROW_CLONES)
constexpr int kMaxSamplingThreads =
    1;  // ThreadSanitizer makes helper threads cost more than they save
#else
constexpr int kMaxSamplingThreads = 8;  // for the full sampling of a settled view
#endif

// The board encodes for the sRGB screens its picture is looked at on: the sRGB curve, so that a
// patch exposed at its reflectance comes out as its published sRGB value.
double Oetf(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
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

// out = a x b, element by element.
TESSARO_ROW_LOOPS void MultiplyPlanes(const float* a, const float* b, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

// Unsharp masking against the four neighbours, differences within the coring left alone; the
// outer rows and columns as they are. AVX2 where the processor has it (integer work: the same
// bytes either way).
TESSARO_ROW_LOOPS void SharpenRows(const std::uint8_t* in, int width, int height, int amount,
                                   int coring, std::uint8_t* out) {
  std::copy_n(in, width, out);
  std::copy_n(in + static_cast<std::size_t>(height - 1) * width, width,
              out + static_cast<std::size_t>(height - 1) * width);
  for (int row = 1; row < height - 1; ++row) {
    const std::uint8_t* p = in + static_cast<std::size_t>(row) * width;
    const std::uint8_t* above = p - width;
    const std::uint8_t* below = p + width;
    std::uint8_t* q = out + static_cast<std::size_t>(row) * width;
    q[0] = p[0];
    q[width - 1] = p[width - 1];
    for (int x = 1; x < width - 1; ++x) {
      const int centre = p[x];
      int d = (4 * centre - p[x - 1] - p[x + 1] - above[x] - below[x]) / 4;
      d = (d <= coring && d >= -coring) ? 0 : d;
      const int sharpened = centre + (d * amount) / 64;
      q[x] = static_cast<std::uint8_t>(sharpened < 0 ? 0 : sharpened > 255 ? 255 : sharpened);
    }
  }
}

// The pairs' UYVY: U and V from the pair's chroma ratios times its level above `base`.
TESSARO_ROW_LOOPS void PackPairs(const std::uint8_t* y, const float* chromaU, const float* chromaV,
                                 std::size_t pairs, float base, std::uint8_t* o) {
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const std::uint8_t y0 = y[pair * 2], y1 = y[pair * 2 + 1];
    const float level = std::max(0.0f, 0.5f * (static_cast<float>(y0) + y1) - base);
    const float u = 128.5f + chromaU[pair] * level;
    const float v = 128.5f + chromaV[pair] * level;
    o[pair * 4 + 0] = static_cast<std::uint8_t>(std::min(std::max(u, 0.0f), 255.0f));
    o[pair * 4 + 1] = y0;
    o[pair * 4 + 2] = static_cast<std::uint8_t>(std::min(std::max(v, 0.0f), 255.0f));
    o[pair * 4 + 3] = y1;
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
  response_.resize(pixels);
  dsnu_.resize(pixels);
  NoiseGenerator maps(NoiseSeed(model_.seed, 1));
  const double prnu = model_.prnuPercent / 100.0;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Box-Muller: both maps are Gaussian about their mean.
    const double u1 = std::max(maps.Uniform(), 1e-300), u2 = maps.Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    response_[i] = static_cast<float>(model_.whiteEPerS *
                                      (1.0 + prnu * r * std::cos(2 * std::numbers::pi * u2)));
    dsnu_[i] = static_cast<float>(model_.dsnuE * r * std::sin(2 * std::numbers::pi * u2));
  }
  electrons_.Resize(width, height);
  chromaU_.Resize(width / 2, height);
  chromaV_.Resize(width / 2, height);
  luma_.assign(pixels, 0);
  sharpened_.assign(pixels, 0);
  rowFlicker_.assign(static_cast<std::size_t>(height), 1.0f);
  viewValid_ = lensValid_ = colourValid_ = chromaValid_ = false;
  lastValid_ = false;
}

void SimCamera::SampleScene(const LensHead& lens, const ViewKey& key) {
  const int f = key.factor;
  const int width = (key.width + f - 1) / f, height = (key.height + f - 1) / f;
  for (Plane* p : {&sampleR_, &sampleG_, &sampleB_}) p->Resize(width, height);
  const double unitsPerDeg = 2.0 / LensHead::kWideFieldDeg;
  const double centreU = key.panDeg * unitsPerDeg;
  const double centreV = -key.tiltDeg * unitsPerDeg;
  const double scale = 2.0 / lens.ZoomFactor() / key.width;  // scene units per pixel
  // The pixel's light-sensitive area, sampled on a 4 x 4 grid; a moving view's blocks once at
  // their centre.
  const int n = f == 1 ? 4 : 1;
  const float weight = 1.0f / static_cast<float>(n * n);
  auto rows = [&](int first, int step) {
    for (int y = first; y < height; y += step) {
      float* r = sampleR_.Row(y);
      float* g = sampleG_.Row(y);
      float* b = sampleB_.Row(y);
      for (int x = 0; x < width; ++x) {
        float sr = 0, sg = 0, sb = 0;
        for (int sy = 0; sy < n; ++sy) {
          const double v = centreV + (y * f + f * (sy + 0.5) / n - key.height / 2.0) * scale;
          for (int sx = 0; sx < n; ++sx) {
            const double u = centreU + (x * f + f * (sx + 0.5) / n - key.width / 2.0) * scale;
            const Rgb c = scene_.At(u, v);
            sr += c.r;
            sg += c.g;
            sb += c.b;
          }
        }
        r[x] = sr * weight;
        g[x] = sg * weight;
        b[x] = sb * weight;
      }
    }
  };
  // The full sampling, once each time the view settles, is spread over the cores: alone it
  // would hold the video up for almost half a second at 1080p. Rows are independent, so the
  // result is the same however they are shared.
  const int threads = f == 1 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                          kMaxSamplingThreads)
                             : 1;
  // Every threads-th row to each, since the chart's costly parts (the star, the text) lie in
  // bands.
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(rows, t, threads);
  rows(0, threads);
  for (std::thread& helper : helpers) helper.join();
}

void SimCamera::ImageLuminance(double sigma) {
  const int f = viewKey_.factor;
  Plane& lum = f == 1 ? luminance_ : coarseLuminance_;
  if (sharpLuminanceView_ != viewVersion_) {
    // The view's luminance before the blur, kept while only the focus moves.
    sharpLuminance_.Resize(sampleR_.width, sampleR_.height);
    const float* r = sampleR_.data.data();
    const float* g = sampleG_.data.data();
    const float* b = sampleB_.data.data();
    float* l = sharpLuminance_.data.data();
    for (std::size_t i = 0; i < sharpLuminance_.data.size(); ++i)
      l[i] = kLumR * r[i] + kLumG * g[i] + kLumB * b[i];
    sharpLuminanceView_ = viewVersion_;
  }
  lum = sharpLuminance_;
  BlurPlane(lum, sigma / f, sigma / f, scratch_);
  // The mean for the exposure control, over the plane as imaged.
  double sum = 0;
  for (int y = 0; y < lum.height; ++y) {
    const float* in = lum.Row(y);
    // Eight partial sums, so that the row's total vectorises too.
    std::array<float, 8> lanes{};
    int x = 0;
    for (; x + 8 <= lum.width; x += 8) {
      for (int k = 0; k < 8; ++k) lanes[static_cast<std::size_t>(k)] += in[x + k];
    }
    double row = 0;
    for (; x < lum.width; ++x) row += in[x];
    for (const float lane : lanes) row += lane;
    sum += row;
  }
  const double samples = static_cast<double>(lum.data.size());
  meanElectronsPerS_ = samples > 0 ? sum / samples * model_.whiteEPerS : 0;
  if (f != 1) {
    EnlargePlane(coarseLuminance_, f, f, width_, height_, electrons_, response_.data());
  } else {
    MultiplyPlanes(luminance_.data.data(), response_.data(), electrons_.data.data(),
                   electrons_.data.size());
  }
}

void SimCamera::ImageColour(double sigma, int fx, int fy) {
  const int f = viewKey_.factor;
  Plane* sharp[] = {&sharpR_, &sharpG_, &sharpB_};
  Plane* planes[] = {&colourR_, &colourG_, &colourB_};
  const Plane* samples[] = {&sampleR_, &sampleG_, &sampleB_};
  // The view's samples on the colour grid are kept while only the focus moves.
  const bool reduced =
      sharpValid_ && sharpView_ == viewVersion_ && sharpFx_ == fx && sharpFy_ == fy;
  for (int c = 0; c < 3; ++c) {
    if (!reduced) ReducePlane(*samples[c], fx / f, fy / f, *sharp[c]);
    *planes[c] = *sharp[c];
    BlurPlane(*planes[c], sigma / fx, sigma / fy, scratch_);
  }
  sharpValid_ = true;
  sharpView_ = viewVersion_;
  sharpFx_ = fx;
  sharpFy_ = fy;
  const std::size_t count = colourR_.data.size();
  gridColour_.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const float pr = colourR_.data[i], pg = colourG_.data[i], pb = colourB_.data[i];
    const float lum = kLumR * pr + kLumG * pg + kLumB * pb;
    float* c = gridColour_.data() + i * 3;
    if (lum <= 1e-6f) {
      c[0] = c[1] = c[2] = 1.0f;
    } else {
      c[0] = pr / lum;
      c[1] = pg / lum;
      c[2] = pb / lum;
    }
  }
  ++colourVersion_;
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
  // linear DN per (s x gain), through the iris as it is
  const double perProduct = model_.systemGain * meanElectronsPerS_ * transmission_;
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
  const int fx = colourKey_.fx, fy = colourKey_.fy;
  if (c.mono) {
    std::fill(chromaU_.data.begin(), chromaU_.data.end(), 0.0f);
    std::fill(chromaV_.data.begin(), chromaV_.data.end(), 0.0f);
    return;
  }
  const bool pairGrid = fx == 2 && fy == 1;
  Plane& u = pairGrid ? chromaU_ : gridU_;
  Plane& v = pairGrid ? chromaV_ : gridV_;
  u.Resize(colourR_.width, colourR_.height);
  v.Resize(colourR_.width, colourR_.height);
  const auto& matrix = lowLight ? c.lowLightMatrix : c.matrix;
  const double satU = c.linear ? 1.0 : lowLight ? c.lowLightSaturationU : c.saturationU;
  const double satV = c.linear ? 1.0 : lowLight ? c.lowLightSaturationV : c.saturationV;
  const std::size_t count = u.data.size();
  // Most neighbours share their colour (the chart's board, its patches, the greys): the last
  // sample's result is used again when its colour is the same.
  float last[3] = {-1, -1, -1}, lastU = 0, lastV = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float* colour = gridColour_.data() + i * 3;
    if (colour[0] == last[0] && colour[1] == last[1] && colour[2] == last[2]) {
      u.data[i] = lastU;
      v.data[i] = lastV;
      continue;
    }
    last[0] = colour[0];
    last[1] = colour[1];
    last[2] = colour[2];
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
      for (double& value : out) value = OetfFast(value);
    }
    const double y = 0.299 * out[0] + 0.587 * out[1] + 0.114 * out[2];
    if (y <= 1e-6) {
      lastU = lastV = 0.0f;
    } else {
      lastU = static_cast<float>(224.0 * 0.564 * (out[2] - y) / (219.0 * y) * satU);
      lastV = static_cast<float>(224.0 * 0.713 * (out[0] - y) / (219.0 * y) * satV);
    }
    u.data[i] = lastU;
    v.data[i] = lastV;
  }
  chromaCoarse_ = !pairGrid;
  // A coarser grid's chroma is interpolated to the pairs row by row as the frame is packed.
  if (chromaCoarse_) chromaRows_.Prepare(u.width, u.height, fx / 2, fy, width_ / 2, height_);
}

void SimCamera::Expose(const CameraControls& c, int width, int height) {
  (void)c;
  const NoiseTables& tables = NoiseTables::Get();
  const double lineTime = LineTime(height);
  const double t = exposure_.seconds;
  for (int y = 0; y < height; ++y) {
    // Rolling shutter: row y is read out a line time after row y - 1.
    const double end = timeS_ + (y + 1) * lineTime;
    rowFlicker_[static_cast<std::size_t>(y)] =
        static_cast<float>(Flicker(end - t, end) * t * transmission_);
  }
  const float darkMean = static_cast<float>(model_.darkCurrentEPerS * t);
  const float fullWell = static_cast<float>(model_.fullWellE);
  const float readSigma = static_cast<float>(model_.readNoiseE);
  const float toIndex = static_cast<float>(model_.systemGain * exposure_.gain * kLutScale);
  const float blackIndex = static_cast<float>(model_.blackLevelDn * kLutScale) + 0.5f;
  const auto w = static_cast<std::size_t>(width);
  rowShot_.resize(w);
  rowRead_.resize(w);
  rowMean_.resize(w);
  rowBits_.resize(w);
  rowIndex_.resize(w);
  ExposeRow row{.tables = &tables,
                .frameKey = static_cast<std::uint32_t>(NoiseSeed(model_.seed, 1000 + frameIndex_)),
                .darkMean = darkMean,
                .fullWell = fullWell,
                .readSigma = readSigma,
                .toIndex = toIndex,
                .blackIndex = blackIndex,
                .bits = rowBits_.data(),
                .shot = rowShot_.data(),
                .read = rowRead_.data(),
                .means = rowMean_.data(),
                .index = rowIndex_.data(),
                .lut = lut_.data()};
  for (int y = 0; y < height; ++y) {
    const std::size_t rowStart = static_cast<std::size_t>(y) * w;
    row.firstPixel = static_cast<std::uint32_t>(rowStart);
    row.phi = electrons_.data.data() + rowStart;
    row.dsnu = dsnu_.data() + rowStart;
    row.rowTime = rowFlicker_[static_cast<std::size_t>(y)];
    row.out = luma_.data() + rowStart;
    ExposePixels(row, w, BestSensorPath());
  }
}

void SimCamera::Process(const CameraControls& c, int width, int height,
                        std::span<std::uint8_t> out) {
  const std::uint8_t* y = luma_.data();
  if (!c.linear && c.sharpen > 0 && width >= 3 && height >= 3) {
    SharpenRows(luma_.data(), width, height, static_cast<int>(std::lround(c.sharpen * 64)),
                c.coring, sharpened_.data());
    y = sharpened_.data();
  }
  const float base = c.linear ? static_cast<float>(model_.blackLevelDn) : 16.0f;
  const bool mono = c.mono;
  if (!chromaCoarse_ || mono) {
    PackPairs(y, chromaU_.data.data(), chromaV_.data.data(),
              static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2, base,
              out.data());
    return;
  }
  const auto pairs = static_cast<std::size_t>(width / 2);
  rowU_.resize(pairs);
  rowV_.resize(pairs);
  for (int row = 0; row < height; ++row) {
    chromaRows_.Row(gridU_, row, rowU_.data());
    chromaRows_.Row(gridV_, row, rowV_.data());
    PackPairs(y + static_cast<std::size_t>(row) * width, rowU_.data(), rowV_.data(), pairs, base,
              out.data() + static_cast<std::size_t>(row) * width * 2);
  }
}

void SimCamera::Render(const CameraControls& controls, const LensHead& lens, int width, int height,
                       double framePeriodS, std::span<std::uint8_t> out) {
  width &= ~1;
  if (width <= 0 || height <= 0 ||
      out.size() < static_cast<std::size_t>(width) * 2 * static_cast<std::size_t>(height))
    return;
  Prepare(width, height);
  const LensPosition at = lens.Position();
  // Moved since the frame before: the view is sampled coarsely, a moving focus's colour too.
  // The very first frame too comes coarse, at once, so that the board starts sending without
  // waiting for the full sampling; the next one is full.
  const bool viewMoved = !lastValid_ || at.panDeg != last_.panDeg || at.tiltDeg != last_.tiltDeg ||
                         at.zoom != last_.zoom;
  const bool focusMoved = lastValid_ && at.focus != last_.focus;
  last_ = at;
  lastValid_ = true;

  double start = CpuNow();
  const ViewKey view{width,      height,  at.panDeg,
                     at.tiltDeg, at.zoom, viewMoved ? kMovingViewFactor : 1};
  times_.sampling = 0;
  if (!viewValid_ || !(view == viewKey_)) {
    SampleScene(lens, view);
    viewKey_ = view;
    viewValid_ = true;
    ++viewVersion_;
    times_.sampling = Since(start);
  }

  start = CpuNow();
  const double defocus = lens.DefocusSigmaPx(width);
  const double sigma = std::sqrt(model_.blurSigmaPx * model_.blurSigmaPx + defocus * defocus);
  bool imaged = false;
  const LensKey lensKey{viewVersion_, sigma};
  if (!lensValid_ || !(lensKey == lensKey_)) {
    ImageLuminance(sigma);
    lensKey_ = lensKey;
    lensValid_ = true;
    imaged = true;
  }
  // The colour of a moving picture on blocks of 8 x 8 pixels: the smear hides finer chroma.
  const int coarse = view.factor > 1 || focusMoved ? kMovingColourFactor : 0;
  const ColourKey colourKey{viewVersion_, sigma, coarse > 0 ? coarse : 2, coarse > 0 ? coarse : 1};
  if (!colourValid_ || !(colourKey == colourKey_)) {
    ImageColour(sigma, colourKey.fx, colourKey.fy);
    colourKey_ = colourKey;
    colourValid_ = true;
    imaged = true;
  }
  transmission_ = lens.Transmission();
  times_.lens = imaged ? Since(start) : 0;

  start = CpuNow();
  if (!lutValid_ || !(controls == lutControls_)) {
    BuildLut(controls);
    lutControls_ = controls;
    lutValid_ = true;
  }
  UpdateExposure(controls, height, framePeriodS);
  Expose(controls, width, height);
  times_.sensor = Since(start);
  start = CpuNow();
  const bool lowLight = exposure_.gain > kLowLightGain;
  if (!chromaValid_ || !(controls == chromaControls_) || lowLight != chromaLowLight_ ||
      chromaColourVersion_ != colourVersion_) {
    BuildChroma(controls, lowLight);
    chromaControls_ = controls;
    chromaLowLight_ = lowLight;
    chromaColourVersion_ = colourVersion_;
    chromaValid_ = true;
  }
  Process(controls, width, height, out);
  times_.processing = Since(start);
  timeS_ += framePeriodS;
  ++frameIndex_;
}

}  // namespace tessaro

// Picture measurements: known frames against figures worked out here pixel by pixel (and in
// closed form where a frame allows it), on every kernel set this machine runs; focus, SNR and
// PSNR special values, region clamping, references from frames and files (and the files that
// must be refused), the difference picture, no allocation per frame, and the focus tracker.
#include "video/frame_measure.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/test_pattern.h"
#include "support/counting_allocator.h"
#include "video/bmp_writer.h"
#include "video/focus_tracker.h"
#include "video/reference_picture.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2,
                                 SimdLevel::kAvx512};

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
  Frame(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 2) {}
  std::uint8_t* Pair(int x, int y) {
    return &bytes[(static_cast<std::size_t>(y) * width + (x & ~1)) * 2];
  }
  const std::uint8_t* Pair(int x, int y) const {
    return &bytes[(static_cast<std::size_t>(y) * width + (x & ~1)) * 2];
  }
  std::uint8_t& Y(int x, int y) { return Pair(x, y)[(x & 1) != 0 ? 3 : 1]; }
  std::uint8_t Y(int x, int y) const { return Pair(x, y)[(x & 1) != 0 ? 3 : 1]; }
};

Frame Flat(int w, int h, int y, int u, int v) {
  Frame f(w, h);
  for (std::size_t i = 0; i < f.bytes.size(); i += 4) {
    f.bytes[i] = static_cast<std::uint8_t>(u);
    f.bytes[i + 1] = static_cast<std::uint8_t>(y);
    f.bytes[i + 2] = static_cast<std::uint8_t>(v);
    f.bytes[i + 3] = static_cast<std::uint8_t>(y);
  }
  return f;
}

// Y = x, grey chroma.
Frame Ramp(int w, int h) {
  Frame f = Flat(w, h, 0, 128, 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f.Y(x, y) = static_cast<std::uint8_t>(x);
  }
  return f;
}

// Cells of `cell` pixels, Y 16 and 235, grey chroma.
Frame Checkerboard(int w, int h, int cell) {
  Frame f = Flat(w, h, 16, 128, 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x / cell + y / cell) % 2 == 1) f.Y(x, y) = 235;
    }
  }
  return f;
}

Frame Bars() {
  Frame f(kLayout720.width, kLayout720.height);
  for (int row = 0; row < f.height; ++row) {
    TestPatternRow(kLayout720, 5, row,
                   std::span(f.bytes).subspan(static_cast<std::size_t>(row) * f.width * 2,
                                              static_cast<std::size_t>(f.width) * 2));
  }
  return f;
}

// Every byte random: clipping at both ends in Y, U, V and R, G, B.
Frame Noise(int w, int h, unsigned seed) {
  Frame f(w, h);
  std::mt19937 random(seed);
  for (auto& b : f.bytes) b = static_cast<std::uint8_t>(random() >> 24);
  return f;
}

// The figures worked out pixel by pixel: two-pass mean and deviation in doubles, RGB by the
// snapshot's defining function, the Sobel sums from the 3x3 neighbourhood.
struct Expected {
  ChannelStats y, u, v, r, g, b;
  double focus = 0;
  std::uint64_t focusPixels = 0;
  double squaresY = 0, squaresRgb = 0;
};

ChannelStats StatsOf(const std::vector<int>& samples) {
  ChannelStats c;
  c.count = samples.size();
  if (samples.empty()) return c;
  double sum = 0;
  c.min = 255;
  c.max = 0;
  for (int s : samples) {
    sum += s;
    c.min = std::min(c.min, s);
    c.max = std::max(c.max, s);
    c.atZero += s == 0 ? 1 : 0;
    c.atFull += s == 255 ? 1 : 0;
  }
  c.mean = sum / static_cast<double>(samples.size());
  double spread = 0;
  for (int s : samples) spread += (s - c.mean) * (s - c.mean);
  c.sigma = std::sqrt(spread / static_cast<double>(samples.size()));
  c.zeroShare = static_cast<double>(c.atZero) / static_cast<double>(c.count);
  c.fullShare = static_cast<double>(c.atFull) / static_cast<double>(c.count);
  return c;
}

Expected Work(const Frame& f, FrameRegion r, const Frame* reference = nullptr) {
  std::vector<int> ys, us, vs, rs, gs, bs;
  Expected e;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      const std::uint8_t* pair = f.Pair(x, y);
      const Bgr c = YuvToBgr(f.Y(x, y), pair[0], pair[2]);
      ys.push_back(f.Y(x, y));
      rs.push_back(c.r);
      gs.push_back(c.g);
      bs.push_back(c.b);
      if (x == r.x || x % 2 == 0) {  // each pair the region touches, once
        us.push_back(pair[0]);
        vs.push_back(pair[2]);
      }
      if (reference != nullptr) {
        const std::uint8_t* refPair = reference->Pair(x, y);
        const Bgr rc = YuvToBgr(reference->Y(x, y), refPair[0], refPair[2]);
        const double dy = f.Y(x, y) - reference->Y(x, y);
        e.squaresY += dy * dy;
        e.squaresRgb +=
            (c.r - rc.r) * (c.r - rc.r) + (c.g - rc.g) * (c.g - rc.g) + (c.b - rc.b) * (c.b - rc.b);
      }
    }
  }
  double sobel = 0;
  for (int y = r.y + 1; y < r.y + r.height - 1; ++y) {
    for (int x = r.x + 1; x < r.x + r.width - 1; ++x) {
      auto p = [&](int dx, int dy) { return static_cast<double>(f.Y(x + dx, y + dy)); };
      const double gx = p(1, -1) + 2 * p(1, 0) + p(1, 1) - p(-1, -1) - 2 * p(-1, 0) - p(-1, 1);
      const double gy = p(-1, 1) + 2 * p(0, 1) + p(1, 1) - p(-1, -1) - 2 * p(0, -1) - p(1, -1);
      sobel += gx * gx + gy * gy;
      ++e.focusPixels;
    }
  }
  e.focus = e.focusPixels == 0 ? 0 : sobel / static_cast<double>(e.focusPixels);
  e.y = StatsOf(ys);
  e.u = StatsOf(us);
  e.v = StatsOf(vs);
  e.r = StatsOf(rs);
  e.g = StatsOf(gs);
  e.b = StatsOf(bs);
  return e;
}

void ExpectNear(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

void ExpectChannel(const ChannelStats& got, const ChannelStats& want, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.count, want.count);
  ExpectNear(got.mean, want.mean, "mean");
  ExpectNear(got.sigma, want.sigma, "sigma");
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_EQ(got.atZero, want.atZero);
  EXPECT_EQ(got.atFull, want.atFull);
  ExpectNear(got.zeroShare, want.zeroShare, "zero share");
  ExpectNear(got.fullShare, want.fullShare, "full share");
}

void ExpectMatches(const FrameMeasurement& m, const Expected& e) {
  ExpectChannel(m.y, e.y, "Y");
  ExpectChannel(m.u, e.u, "U");
  ExpectChannel(m.v, e.v, "V");
  ExpectChannel(m.r, e.r, "R");
  ExpectChannel(m.g, e.g, "G");
  ExpectChannel(m.b, e.b, "B");
  EXPECT_EQ(m.focusPixels, e.focusPixels);
  ExpectNear(m.focus, e.focus, "focus");
  if (e.y.sigma > 0 && e.y.mean > 0)
    ExpectNear(m.snrY, 20 * std::log10(e.y.mean / e.y.sigma), "SNR");
}

struct KnownFrame {
  const char* name;
  std::function<Frame()> make;
  std::optional<FrameRegion> region;
  // Figures that follow from the frame's construction alone.
  std::function<void(const FrameMeasurement&)> closedForm;
};

const KnownFrame kKnownFrames[] = {
    {"flat grey", [] { return Flat(64, 16, 100, 128, 128); }, std::nullopt,
     [](const FrameMeasurement& m) {
       EXPECT_EQ(m.y.mean, 100);
       EXPECT_EQ(m.y.sigma, 0);
       EXPECT_EQ(m.r.min, 95);  // (84 * 146) >> 7
       EXPECT_EQ(m.b.max, 95);
       EXPECT_EQ(m.snrY, kInf);
       EXPECT_EQ(m.focus, 0);
       EXPECT_EQ(m.focusPixels, 62u * 14u);
     }},
    {"flat colour, clipped red", [] { return Flat(130, 9, 200, 60, 250); }, std::nullopt,
     [](const FrameMeasurement& m) {
       EXPECT_EQ(m.u.mean, 60);
       EXPECT_EQ(m.v.mean, 250);
       EXPECT_EQ(m.u.count, 65u * 9u);
       EXPECT_EQ(m.r.atFull, 130u * 9u);  // 215 + trunc(1.596 * 122) clips
       EXPECT_EQ(m.r.fullShare, 1.0);
     }},
    {"horizontal ramp", [] { return Ramp(256, 12); }, std::nullopt,
     [](const FrameMeasurement& m) {
       EXPECT_EQ(m.y.mean, 127.5);
       EXPECT_NEAR(m.y.sigma, std::sqrt((256.0 * 256.0 - 1) / 12), 1e-12);
       EXPECT_EQ(m.y.atZero, 12u);
       EXPECT_EQ(m.y.atFull, 12u);
       EXPECT_EQ(m.focus, 64);  // Gx = 2 + 2 * 2 + 2 everywhere inside, Gy = 0
     }},
    {"checkerboard", [] { return Checkerboard(96, 32, 8); }, std::nullopt,
     [](const FrameMeasurement& m) {
       EXPECT_EQ(m.y.mean, 125.5);
       EXPECT_EQ(m.y.sigma, 109.5);
       EXPECT_EQ(m.r.atZero, 96u * 32u / 2);  // Y 16 is black
       EXPECT_EQ(m.r.zeroShare, 0.5);
       EXPECT_EQ(m.g.max, 249);  // Y 235
     }},
    {"simulated board's bars", Bars, std::nullopt, nullptr},
    {"bars, region from an odd column", Bars, FrameRegion{101, 7, 333, 41}, nullptr},
    {"noise", [] { return Noise(200, 30, 11); }, std::nullopt, nullptr},
    {"noise, odd region", [] { return Noise(200, 30, 12); }, FrameRegion{3, 2, 150, 25}, nullptr},
    {"noise, region ending on an even column", [] { return Noise(200, 30, 13); },
     FrameRegion{0, 0, 131, 4}, nullptr},
};

class KnownFrames : public ::testing::TestWithParam<KnownFrame> {};

// Any slip in the sums, the deviation, the clipping counts, the chroma pairs of a region, the
// Sobel window or a kernel's tail shows as a figure that differs from the pixel-by-pixel one; all
// kernel sets must give the same figures.
TEST_P(KnownFrames, FiguresMatchThePixelByPixelWork) {
  const KnownFrame& c = GetParam();
  const Frame f = c.make();
  const FrameRegion region = ClampRegion(c.region, f.width, f.height);
  const Expected e = Work(f, region);
  for (const SimdLevel level : kLevels) {
    if (!SimdLevelSupported(level)) continue;
    SCOPED_TRACE(SimdLevelName(level));
    FrameMeasure measure(f.width, level);
    FrameMeasurement m;
    measure.Measure(f.bytes.data(), f.width, f.height, c.region, nullptr, m);
    EXPECT_EQ(m.region, region);
    ExpectMatches(m, e);
    EXPECT_EQ(m.psnrBasis, PsnrBasis::kNone);
    if (c.closedForm) c.closedForm(m);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KnownFrames, ::testing::ValuesIn(kKnownFrames));

Frame Blurred(const Frame& f) {
  Frame out = f;
  for (int y = 1; y < f.height - 1; ++y) {
    for (int x = 1; x < f.width - 1; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += f.Y(x + dx, y + dy);
      }
      out.Y(x, y) = static_cast<std::uint8_t>(sum / 9);
    }
  }
  return out;
}

// A focus score that does not fall when the picture is blurred is no focus score.
TEST(FrameMeasure, BlurLowersTheFocusScore) {
  FrameMeasure measure(1280);
  for (const Frame& sharp : {Bars(), Noise(300, 40, 3), Checkerboard(96, 32, 4)}) {
    const Frame soft = Blurred(sharp);
    const Frame softer = Blurred(soft);
    FrameMeasurement a, b, c;
    measure.Measure(sharp.bytes.data(), sharp.width, sharp.height, std::nullopt, nullptr, a);
    measure.Measure(soft.bytes.data(), soft.width, soft.height, std::nullopt, nullptr, b);
    measure.Measure(softer.bytes.data(), softer.width, softer.height, std::nullopt, nullptr, c);
    EXPECT_GT(a.focus, b.focus);
    EXPECT_GT(b.focus, c.focus);
  }
}

// The SNR's defined ends: a flat lit field is infinite, black level 0 has no signal, an empty
// region gives 0 rather than a division by zero.
TEST(FrameMeasure, SnrAtItsEnds) {
  FrameMeasure measure(64);
  FrameMeasurement m;
  const Frame lit = Flat(32, 8, 80, 128, 128);
  measure.Measure(lit.bytes.data(), 32, 8, std::nullopt, nullptr, m);
  EXPECT_EQ(m.snrY, kInf);
  const Frame black = Flat(32, 8, 0, 128, 128);
  measure.Measure(black.bytes.data(), 32, 8, std::nullopt, nullptr, m);
  EXPECT_EQ(m.snrY, -kInf);
  measure.Measure(lit.bytes.data(), 32, 8, FrameRegion{40, 0, 5, 5}, nullptr, m);
  EXPECT_EQ(m.snrY, 0);
  EXPECT_EQ(m.y.count, 0u);
  EXPECT_EQ(m.focusPixels, 0u);
}

// The row means' standard deviation about their least-squares line, in two plain passes.
double RowResidual(const Frame& f, const FrameRegion& r) {
  std::vector<double> means;
  for (int y = r.y; y < r.y + r.height; ++y) {
    double sum = 0;
    for (int x = r.x; x < r.x + r.width; ++x) sum += f.Y(x, y);
    means.push_back(sum / r.width);
  }
  const double n = static_cast<double>(means.size());
  double meanJ = 0, meanM = 0;
  for (std::size_t j = 0; j < means.size(); ++j) {
    meanJ += static_cast<double>(j) / n;
    meanM += means[j] / n;
  }
  double sjm = 0, sjj = 0;
  for (std::size_t j = 0; j < means.size(); ++j) {
    sjm += (static_cast<double>(j) - meanJ) * (means[j] - meanM);
    sjj += (static_cast<double>(j) - meanJ) * (static_cast<double>(j) - meanJ);
  }
  double residual = 0;
  for (std::size_t j = 0; j < means.size(); ++j) {
    const double fit = meanM + sjm / sjj * (static_cast<double>(j) - meanJ);
    residual += (means[j] - fit) * (means[j] - fit);
  }
  return std::sqrt(residual / n);
}

// Catches a banding figure that takes the scene's vertical structure or a shading gradient for
// bands, or misses real ones, or a running-sum formula off the plain computation: stripes and a
// gradient alone read (almost) nothing, sine bands of amplitude A down the rows about A / sqrt(2)
// whatever lies under them, and every figure is the row means' residual about their line.
TEST(FrameMeasure, RowBandingSeesBandsOnly) {
  constexpr int kW = 64, kH = 120;
  struct Case {
    const char* name;
    double stripes;   // amplitude of vertical stripes (columns alternate)
    double gradient;  // codes per row
    double bands;     // amplitude of a sine down the rows, 40 rows a period
  };
  const double pi = std::acos(-1.0);
  for (const Case& c :
       {Case{"flat", 0, 0, 0}, Case{"stripes", 40, 0, 0}, Case{"gradient", 0, 0.5, 0},
        Case{"bands", 0, 0, 12}, Case{"bands on stripes and gradient", 40, 0.5, 12}}) {
    Frame f(kW, kH);
    for (int y = 0; y < kH; ++y) {
      const double row = 100 + c.gradient * y + c.bands * std::sin(2 * pi * y / 40.0);
      for (int x = 0; x < kW; ++x)
        f.Y(x, y) =
            static_cast<std::uint8_t>(std::lround(row + ((x & 1) != 0 ? c.stripes : -c.stripes)));
    }
    FrameMeasure measure(kW);
    FrameMeasurement m;
    measure.Measure(f.bytes.data(), kW, kH, std::nullopt, nullptr, m);
    EXPECT_NEAR(m.rowBanding, RowResidual(f, {0, 0, kW, kH}), 1e-9) << c.name;
    // The line takes a little of three periods of sine, and whole codes leave half a code.
    EXPECT_NEAR(m.rowBanding, c.bands / std::sqrt(2.0), 0.6) << c.name;
    const FrameRegion part{8, 30, 32, 50};
    measure.Measure(f.bytes.data(), kW, kH, part, nullptr, m);
    EXPECT_NEAR(m.rowBanding, RowResidual(f, part), 1e-9) << c.name << " in a region";
    measure.Measure(f.bytes.data(), kW, kH, FrameRegion{8, 30, 32, 2}, nullptr, m);
    EXPECT_EQ(m.rowBanding, 0) << c.name << ": fewer than 3 rows";
  }
}

struct RegionCase {
  std::optional<FrameRegion> asked;
  FrameRegion clamped;
};

// Regions partly or wholly outside the frame, negative sizes and an odd frame width (whose last
// column is half a pair) are cut to what the frame holds.
TEST(FrameMeasure, RegionsAreClampedToTheFrame) {
  const RegionCase cases[] = {
      {std::nullopt, {0, 0, 40, 10}},
      {FrameRegion{-5, -3, 20, 8}, {0, 0, 15, 5}},
      {FrameRegion{30, 6, 100, 100}, {30, 6, 10, 4}},
      {FrameRegion{0, 0, 41, 10}, {0, 0, 40, 10}},
      {FrameRegion{40, 0, 1, 1}, {0, 0, 0, 0}},
      {FrameRegion{5, 5, -2, 3}, {0, 0, 0, 0}},
      {FrameRegion{2147483000, 0, 2000, 2}, {0, 0, 0, 0}},
  };
  for (const RegionCase& c : cases) {
    EXPECT_EQ(ClampRegion(c.asked, 41, 10), c.clamped)
        << (c.asked ? std::to_string(c.asked->x) + "," + std::to_string(c.asked->width) : "whole");
  }
  // The measurement takes the clamped region: the same figures as asking for it directly.
  const Frame f = Noise(41, 10, 5);
  FrameMeasure measure(64);
  FrameMeasurement outside, inside;
  measure.Measure(f.bytes.data(), 41, 10, FrameRegion{30, 6, 100, 100}, nullptr, outside);
  measure.Measure(f.bytes.data(), 41, 10, FrameRegion{30, 6, 10, 4}, nullptr, inside);
  EXPECT_EQ(outside.region, inside.region);
  EXPECT_EQ(outside.y.mean, inside.y.mean);
  EXPECT_EQ(outside.r.sigma, inside.r.sigma);
  EXPECT_EQ(outside.focus, inside.focus);
  ExpectMatches(outside, Work(f, FrameRegion{30, 6, 10, 4}));
}

// PSNR: identical frames are infinite; one pixel changed and a constant offset give the figures
// of their mean squared errors; a reference of another geometry gives none.
TEST(FrameMeasure, PsnrAgainstAFrame) {
  const Frame base = Noise(160, 20, 21);
  ReferencePicture reference;
  reference.SetFromFrame(base.bytes.data(), base.width, base.height);
  FrameMeasure measure(160);
  FrameMeasurement m;
  measure.Measure(base.bytes.data(), 160, 20, std::nullopt, &reference, m);
  EXPECT_EQ(m.psnrBasis, PsnrBasis::kFrameY);
  EXPECT_EQ(m.psnrY, kInf);
  EXPECT_EQ(m.psnrRgb, kInf);

  Frame one = base;
  one.Y(77, 9) = static_cast<std::uint8_t>(base.Y(77, 9) ^ 0x40);  // a difference of 64
  const std::uint8_t* pair = base.Pair(77, 9);
  const Bgr was = YuvToBgr(base.Y(77, 9), pair[0], pair[2]);
  const Bgr now = YuvToBgr(one.Y(77, 9), pair[0], pair[2]);
  const double rgbSquares = (was.r - now.r) * (was.r - now.r) + (was.g - now.g) * (was.g - now.g) +
                            (was.b - now.b) * (was.b - now.b);
  const double n = 160.0 * 20;
  measure.Measure(one.bytes.data(), 160, 20, std::nullopt, &reference, m);
  EXPECT_NEAR(m.psnrY, 10 * std::log10(65025 * n / 4096), 1e-9);
  EXPECT_NEAR(m.psnrRgb, 10 * std::log10(65025 * 3 * n / rgbSquares), 1e-9);
  // Outside the region the change does not count.
  measure.Measure(one.bytes.data(), 160, 20, FrameRegion{0, 0, 70, 20}, &reference, m);
  EXPECT_EQ(m.psnrY, kInf);

  const Frame grey = Flat(160, 20, 100, 128, 128);
  const Frame brighter = Flat(160, 20, 105, 128, 128);
  reference.SetFromFrame(grey.bytes.data(), 160, 20);
  measure.Measure(brighter.bytes.data(), 160, 20, std::nullopt, &reference, m);
  EXPECT_NEAR(m.psnrY, 20 * std::log10(255.0 / 5), 1e-9);
  const int step = ((89 * 146) >> 7) - ((84 * 146) >> 7);  // the same step in R, G and B
  EXPECT_NEAR(m.psnrRgb, 20 * std::log10(255.0 / step), 1e-9);

  reference.SetFromFrame(grey.bytes.data(), 160, 19);
  measure.Measure(brighter.bytes.data(), 160, 20, std::nullopt, &reference, m);
  EXPECT_EQ(m.psnrBasis, PsnrBasis::kNone);
}

// The PSNR sums on every kernel set, over a region whose rows end in the kernels' tails.
TEST(FrameMeasure, PsnrSumsMatchThePixelByPixelWork) {
  const Frame live = Noise(230, 12, 31);
  const Frame other = Noise(230, 12, 32);
  ReferencePicture reference;
  reference.SetFromFrame(other.bytes.data(), 230, 12);
  const FrameRegion region{5, 1, 201, 10};
  const Expected e = Work(live, region, &other);
  const double n = 201.0 * 10;
  for (const SimdLevel level : kLevels) {
    if (!SimdLevelSupported(level)) continue;
    SCOPED_TRACE(SimdLevelName(level));
    FrameMeasure measure(230, level);
    FrameMeasurement m;
    measure.Measure(live.bytes.data(), 230, 12, region, &reference, m);
    EXPECT_NEAR(m.psnrY, 10 * std::log10(65025 * n / e.squaresY), 1e-9);
    EXPECT_NEAR(m.psnrRgb, 10 * std::log10(65025 * 3 * n / e.squaresRgb), 1e-9);
  }
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tessaro-measure-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The same bottom-up BMP stored top-down: negative height, rows in frame order.
std::vector<std::uint8_t> TopDown(const std::vector<std::uint8_t>& bmp, int width, int height) {
  std::vector<std::uint8_t> out(bmp);
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int i = 0; i < height; ++i) {
    std::copy_n(bmp.begin() + 54 + static_cast<std::ptrdiff_t>(row * i), row,
                out.begin() + 54 + static_cast<std::ptrdiff_t>(row * (height - 1 - i)));
  }
  Put32(out, 22, static_cast<std::uint32_t>(-height));
  return out;
}

// The frame's R, G, B as a PNG of another kind: RGBA (alpha varying), 16-bit RGB, or grey.
bool WritePngAs(const fs::path& p, const Frame& f, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(f.width);
  image.height = static_cast<png_uint_32>(f.height);
  image.format = format;
  const unsigned channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
  std::vector<std::uint8_t> narrow;
  std::vector<std::uint16_t> wide;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const Bgr c = YuvToBgr(f.Y(x, y), f.Pair(x, y)[0], f.Pair(x, y)[2]);
      const std::uint8_t values[4] = {c.r, c.g, c.b, static_cast<std::uint8_t>(x * 7)};
      for (unsigned ch = 0; ch < channels; ++ch) {
        const std::uint8_t v = channels == 1 ? c.g : values[ch];
        narrow.push_back(v);
        wide.push_back(static_cast<std::uint16_t>(v * 257));
      }
    }
  }
  const void* buffer = PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format) == 2
                           ? static_cast<const void*>(wide.data())
                           : static_cast<const void*>(narrow.data());
  return png_image_write_to_file(&image, p.c_str(), 0, buffer, 0, nullptr) != 0;
}

// Snapshot files as references: the BMP the snapshot writes (bottom-up), the same top-down, the
// PNG it writes and an RGBA one all hold the frame's R, G, B, so both PSNRs are infinite on
// every pixel in the luma basis; a row order or channel order mix-up would show as a finite one.
TEST(ReferencePicture, SnapshotFilesMatchTheirFrame) {
  TempDir dir;
  const Frame f = Noise(96, 14, 41);
  ASSERT_EQ(WriteBmp((dir / "a.bmp").c_str(), f.bytes.data(), 96, 14), 0);
  ASSERT_EQ(WritePng((dir / "a.png").c_str(), f.bytes.data(), 96, 14), 0);
  WriteAll(dir / "down.bmp", TopDown(ReadAll(dir / "a.bmp"), 96, 14));
  ASSERT_TRUE(WritePngAs(dir / "rgba.png", f, PNG_FORMAT_RGBA));
  FrameMeasure measure(96);
  for (const char* name : {"a.bmp", "down.bmp", "a.png", "rgba.png"}) {
    SCOPED_TRACE(name);
    ReferencePicture reference;
    const ReferenceResult loaded = reference.LoadFile((dir / name).string(), 96, 14);
    ASSERT_TRUE(loaded.ok) << loaded.reason;
    EXPECT_FALSE(reference.HasFrameY());
    FrameMeasurement m;
    measure.Measure(f.bytes.data(), 96, 14, std::nullopt, &reference, m);
    EXPECT_EQ(m.psnrBasis, PsnrBasis::kRgbLuma);
    EXPECT_EQ(m.psnrY, kInf);
    EXPECT_EQ(m.psnrRgb, kInf);
  }
  // Against another frame the luma basis compares (77 R + 150 G + 29 B + 128) >> 8 of both.
  const Frame g = Noise(96, 14, 42);
  ReferencePicture reference;
  ASSERT_TRUE(reference.LoadFile((dir / "a.bmp").string(), 96, 14).ok);
  double squares = 0;
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 96; ++x) {
      auto luma = [&](const Frame& frame) {
        const Bgr c = YuvToBgr(frame.Y(x, y), frame.Pair(x, y)[0], frame.Pair(x, y)[2]);
        return (77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8;
      };
      const double d = luma(g) - luma(f);
      squares += d * d;
    }
  }
  FrameMeasurement m;
  measure.Measure(g.bytes.data(), 96, 14, std::nullopt, &reference, m);
  EXPECT_NEAR(m.psnrY, 10 * std::log10(65025 * 96.0 * 14 / squares), 1e-9);
}

struct BadFile {
  const char* name;
  std::function<void(const fs::path&, const TempDir&)> make;  // nothing made: missing
  const char* reason;                                         // a part of the reason
};

// Every refused file gives its reason, never a crash or a hang, and the reference held before
// stays as it was.
TEST(ReferencePicture, BadFilesAreRefusedWithTheirReason) {
  TempDir dir;
  const Frame f = Noise(40, 6, 51);
  const Frame small = Noise(38, 6, 52);
  ASSERT_EQ(WriteBmp((dir / "good.bmp").c_str(), f.bytes.data(), 40, 6), 0);
  ASSERT_EQ(WriteBmp((dir / "small.bmp").c_str(), small.bytes.data(), 38, 6), 0);
  ASSERT_EQ(WritePng((dir / "small.png").c_str(), small.bytes.data(), 38, 6), 0);
  ASSERT_EQ(WritePng((dir / "good.png").c_str(), f.bytes.data(), 40, 6), 0);
  const auto good = ReadAll(dir / "good.bmp");
  const auto goodPng = ReadAll(dir / "good.png");
  const BadFile cases[] = {
      {"missing", nullptr, "No such file or directory"},
      {"folder", [](const fs::path& p, const TempDir&) { fs::create_directory(p); },
       "is a directory"},
      {"fifo", [](const fs::path& p, const TempDir&) { ::mkfifo(p.c_str(), 0600); }, "is a FIFO"},
      {"empty", [](const fs::path& p, const TempDir&) { WriteAll(p, {}); }, "empty"},
      {"text",
       [](const fs::path& p, const TempDir&) { std::ofstream(p) << "Y U V, not a picture\n"; },
       "not a BMP or PNG"},
      {"truncated BMP",
       [&](const fs::path& p, const TempDir&) {
         WriteAll(p, {good.begin(), good.begin() + 400});
       },
       "truncated BMP"},
      {"BMP headers cut",
       [&](const fs::path& p, const TempDir&) {
         WriteAll(p, {good.begin(), good.begin() + 30});
       },
       "truncated BMP"},
      {"BMP of another size",
       [&](const fs::path& p, const TempDir& d) { fs::copy_file(d / "small.bmp", p); },
       "the picture is 38x6, the frame 40x6"},
      {"32-bit BMP",
       [&](const fs::path& p, const TempDir&) {
         auto b = good;
         b[28] = 32;
         WriteAll(p, b);
       },
       "32 bits per pixel"},
      {"compressed BMP",
       [&](const fs::path& p, const TempDir&) {
         auto b = good;
         Put32(b, 30, 1);
         WriteAll(p, b);
       },
       "compressed"},
      {"PNG of another size",
       [&](const fs::path& p, const TempDir& d) { fs::copy_file(d / "small.png", p); },
       "the picture is 38x6, the frame 40x6"},
      {"truncated PNG",
       [&](const fs::path& p, const TempDir&) {
         WriteAll(p, {goodPng.begin(), goodPng.begin() + goodPng.size() / 2});
       },
       "malformed PNG"},
      {"16-bit PNG",
       [&](const fs::path& p, const TempDir&) {
         ASSERT_TRUE(WritePngAs(p, f, PNG_FORMAT_LINEAR_RGB));
       },
       "16 bits"},
      {"grey PNG",
       [&](const fs::path& p, const TempDir&) { ASSERT_TRUE(WritePngAs(p, f, PNG_FORMAT_GRAY)); },
       "grey"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string("bad-") + c.name);
    if (c.make) c.make(path, dir);
    ReferencePicture reference;
    reference.SetFromFrame(f.bytes.data(), 40, 6);
    const ReferenceResult result = reference.LoadFile(path.string(), 40, 6);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    // The frame reference is still the one in use.
    EXPECT_TRUE(reference.HasFrameY());
    EXPECT_EQ(reference.Width(), 40);
    FrameMeasure measure(40);
    FrameMeasurement m;
    measure.Measure(f.bytes.data(), 40, 6, std::nullopt, &reference, m);
    EXPECT_EQ(m.psnrY, kInf);
  }
}

// The difference picture: |live - reference| times the gain, limited to 255, grey chroma; the
// luma basis for a loaded file; refused (output untouched) without a reference of its geometry.
TEST(FrameMeasure, DifferencePicture) {
  const Frame base = Flat(20, 4, 100, 90, 160);
  Frame live = base;
  live.Y(3, 1) = 103;   // 3 x 4 = 12
  live.Y(10, 2) = 200;  // 100 x 4 clamps to 255
  ReferencePicture reference;
  reference.SetFromFrame(base.bytes.data(), 20, 4);
  FrameMeasure measure(20);
  std::vector<std::uint8_t> out(live.bytes.size(), 0xEE);
  ASSERT_TRUE(measure.DifferencePicture(live.bytes.data(), 20, 4, reference, 4, out.data()));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* pair = &out[(static_cast<std::size_t>(y) * 20 + (x & ~1)) * 2];
      EXPECT_EQ(pair[0], 128);
      EXPECT_EQ(pair[2], 128);
      const int want = (x == 3 && y == 1) ? 12 : (x == 10 && y == 2) ? 255 : 0;
      EXPECT_EQ(pair[(x & 1) != 0 ? 3 : 1], want) << x << "," << y;
    }
  }

  TempDir dir;
  ASSERT_EQ(WriteBmp((dir / "ref.bmp").c_str(), base.bytes.data(), 20, 4), 0);
  ASSERT_TRUE(reference.LoadFile((dir / "ref.bmp").string(), 20, 4).ok);
  ASSERT_TRUE(measure.DifferencePicture(live.bytes.data(), 20, 4, reference, 1, out.data()));
  auto luma = [](const Frame& frame, int x, int y) {
    const Bgr c = YuvToBgr(frame.Y(x, y), frame.Pair(x, y)[0], frame.Pair(x, y)[2]);
    return (77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8;
  };
  EXPECT_EQ(out[(1 * 20 + 3) * 2 + 1], std::abs(luma(live, 3, 1) - luma(base, 3, 1)));
  EXPECT_EQ(out[(0 * 20 + 0) * 2 + 1], 0);

  std::vector<std::uint8_t> untouched(live.bytes.size(), 0xEE);
  ReferencePicture none;
  EXPECT_FALSE(measure.DifferencePicture(live.bytes.data(), 20, 4, none, 4, untouched.data()));
  reference.SetFromFrame(base.bytes.data(), 20, 3);
  EXPECT_FALSE(measure.DifferencePicture(live.bytes.data(), 20, 4, reference, 4, untouched.data()));
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(live.bytes.size(), 0xEE));
}

// Per frame the measurement and the difference picture allocate nothing (a vector made per row
// or per call would show), with a reference from a frame and one from a file.
TEST(FrameMeasure, NoAllocationPerFrame) {
  const Frame bars = Bars();
  const Frame other = Noise(bars.width, bars.height, 61);
  ReferencePicture fromFrame, fromFile;
  fromFrame.SetFromFrame(other.bytes.data(), bars.width, bars.height);
  TempDir dir;
  ASSERT_EQ(WritePng((dir / "r.png").c_str(), other.bytes.data(), bars.width, bars.height), 0);
  ASSERT_TRUE(fromFile.LoadFile((dir / "r.png").string(), bars.width, bars.height).ok);
  FrameMeasure measure(bars.width);
  FrameMeasurement m;
  std::vector<std::uint8_t> difference(bars.bytes.size());
  const std::uint64_t before = testing::AllocationCount();
  const ReferencePicture* references[] = {nullptr, &fromFrame, &fromFile};
  for (const ReferencePicture* reference : references) {
    measure.Measure(bars.bytes.data(), bars.width, bars.height, std::nullopt, reference, m);
    measure.Measure(bars.bytes.data(), bars.width, bars.height, FrameRegion{11, 13, 501, 97},
                    reference, m);
  }
  EXPECT_TRUE(measure.DifferencePicture(bars.bytes.data(), bars.width, bars.height, fromFile, 4,
                                        difference.data()));
  EXPECT_EQ(testing::AllocationCount() - before, 0u);
}

using Clock = FocusTracker::Clock;

// The peak is the highest score since the reset, wherever it lies in time; the history keeps
// the last minute, oldest first; a reset starts both again; a score that is not a number is not
// kept (it would poison every comparison after it).
TEST(FocusTracker, PeakAndTheLastMinute) {
  FocusTracker tracker;
  const Clock::time_point t0{};
  tracker.Add(t0, 10);
  tracker.Add(t0 + std::chrono::seconds(5), 50);
  tracker.Add(t0 + std::chrono::seconds(30), 20);
  tracker.Add(t0 + std::chrono::seconds(31), std::nan(""));
  EXPECT_TRUE(tracker.HasPeak());
  EXPECT_EQ(tracker.Peak(), 50);
  EXPECT_EQ(tracker.PeakSeconds(), 5);
  EXPECT_EQ(tracker.Size(), 3u);
  tracker.Add(t0 + std::chrono::milliseconds(66'000),
              30);  // 66 s: the first two are older than a minute
  ASSERT_EQ(tracker.Size(), 2u);
  EXPECT_EQ(tracker.At(0).seconds, 30);
  EXPECT_EQ(tracker.At(0).score, 20);
  EXPECT_EQ(tracker.At(1).seconds, 66);
  EXPECT_EQ(tracker.Peak(), 50);  // the peak outlives the window
  std::vector<FocusSample> history;
  history.reserve(16);
  tracker.CopyHistory(history);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].score, 30);

  tracker.Reset();
  EXPECT_FALSE(tracker.HasPeak());
  EXPECT_EQ(tracker.Size(), 0u);
  tracker.Add(t0 + std::chrono::seconds(100), 7);
  EXPECT_EQ(tracker.Peak(), 7);
  EXPECT_EQ(tracker.At(0).seconds, 0);  // the time axis starts again
}

// At more scores than the ring holds the oldest go first, and adding never allocates.
TEST(FocusTracker, FullRingDropsTheOldestWithoutAllocating) {
  FocusTracker tracker(std::chrono::seconds(60), 4);
  const Clock::time_point t0{};
  const std::uint64_t before = testing::AllocationCount();
  for (int i = 0; i < 10; ++i) tracker.Add(t0 + std::chrono::milliseconds(100 * i), i);
  EXPECT_EQ(testing::AllocationCount() - before, 0u);
  ASSERT_EQ(tracker.Size(), 4u);
  EXPECT_EQ(tracker.At(0).score, 6);
  EXPECT_EQ(tracker.At(3).score, 9);
  EXPECT_EQ(tracker.Peak(), 9);
}

}  // namespace
}  // namespace tessaro

// The scenes of the simulated camera, evaluated point by point so that the lens can sample them
// at any zoom.
#include "sim/sim_scene.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tessaro {
namespace {

float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Rgb Grey(float v) { return {v, v, v}; }

// The ColorChecker Classic as sRGB (D65) 8-bit values, the figures X-Rite publishes for the
// chart and that the Wikipedia article "ColorChecker" tabulates; rows of six, dark skin first.
constexpr std::array<std::array<std::uint8_t, 3>, 24> kCheckerSrgb{{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52},
}};

// Chart layout in scene units (the widest view spans u -1..1).
constexpr double kChartLeft = -0.86, kChartRight = 0.86, kChartTop = -0.50, kChartBottom = 0.50;
constexpr float kBoard = 0.85f;  // the chart's white backing
constexpr float kInk = 0.03f;    // its black print
constexpr double kStepsTop = -0.45, kStepsBottom = -0.31, kStepsLeft = -0.80, kStepsRight = 0.80;
constexpr double kCheckerLeft = -0.80, kCheckerTop = -0.25, kCheckerPitch = 0.13;
constexpr double kStarU = 0.32, kStarV = 0.03, kStarRadius = 0.21;
constexpr int kStarSpokes = 36;  // black and white pairs
constexpr double kSquareU = 0.69, kSquareV = 0.03, kSquareHalf = 0.09;
constexpr float kSquareInk = 0.2f;  // 4:1 against the board, as slanted-edge targets are printed
constexpr double kTextLeft = -0.80, kTextTop = 0.30;
// Line-pair groups for focus: three dark bars and two spaces of one period each, upright bars
// (horizontal resolution) in the upper row and lying ones below, coarsest first. The periods fall
// by 10^(1/7) a group, from about 15 pixels at the widest angle of a 1920-pixel picture to
// below 2 (past the pixels' Nyquist limit), so that zooming brings each next group into reach.
constexpr double kPairsLeft = 0.02, kPairsTop = 0.30, kPairsRowPitch = 0.06, kPairsGap = 0.02;
constexpr double kPairsCoarsest = 0.016;  // scene units a line pair

// A 5x7 font for the chart's lines of text: the rows of each glyph, bit 4 leftmost.
struct Glyph {
  char c;
  std::array<std::uint8_t, 7> rows;
};
constexpr std::array<Glyph, 19> kFont{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
}};
constexpr std::string_view kTextLine = "TESSARO CHART 0123456789";
// Glyph heights of the text lines, in scene units: the smallest is below a pixel at the widest
// angle, so reading it takes zoom.
constexpr std::array<double, 4> kTextHeights{0.035, 0.018, 0.009, 0.0045};

bool TextInk(double u, double v) {
  double top = kTextTop;
  for (const double height : kTextHeights) {
    const double cell = height / 7.0;
    if (v >= top && v < top + height) {
      const double x = (u - kTextLeft) / cell;
      if (x < 0) return false;
      const int column = static_cast<int>(x);
      const auto index = static_cast<std::size_t>(column / 6);
      if (index >= kTextLine.size()) return false;
      const int bit = column % 6;
      if (bit == 5) return false;  // the gap between glyphs
      const int row = std::clamp(static_cast<int>((v - top) / cell), 0, 6);
      for (const Glyph& g : kFont) {
        if (g.c == kTextLine[index])
          return ((g.rows[static_cast<std::size_t>(row)] >> (4 - bit)) & 1) != 0;
      }
      return false;
    }
    top += height * 1.5;
  }
  return false;
}

// Whether a point lies on a dark bar of the line-pair groups.
bool LinePairInk(double u, double v) {
  if (v < kPairsTop || v >= kPairsTop + kPairsRowPitch + 2.5 * kPairsCoarsest || u < kPairsLeft)
    return false;
  for (int group = 0; group < kLinePairGroups; ++group) {
    const LinePairGroup g = LinePairGroupAt(group, true);
    if (u < g.left) return false;
    if (u >= g.left + g.size) continue;
    for (const bool upright : {true, false}) {
      const double top = upright ? g.top : g.top + kPairsRowPitch;
      if (v < top || v >= top + g.size) continue;
      const double across = upright ? u - g.left : v - top;
      return static_cast<int>(across / (g.period / 2)) % 2 == 0;
    }
    return false;
  }
  return false;
}

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

const std::vector<Rgb>& ColourCheckerLinear() {
  static const std::vector<Rgb> patches = [] {
    std::vector<Rgb> out;
    out.reserve(std::size(kCheckerSrgb));
    for (const auto& c : kCheckerSrgb) {
      out.push_back(
          {SrgbToLinear(c[0] / 255.0f), SrgbToLinear(c[1] / 255.0f), SrgbToLinear(c[2] / 255.0f)});
    }
    return out;
  }();
  return patches;
}

void ColourCheckerPatchCentre(int index, double& u, double& v) {
  u = kCheckerLeft + (index % 6 + 0.5) * kCheckerPitch;
  v = kCheckerTop + (static_cast<double>(index / 6) + 0.5) * kCheckerPitch;  // the row's middle
}

float GreyStepReflectance(int index) {
  // Equal steps of lightness roughly: reflectance rising as a power of the step (worked out
  // once; the chart asks at every point of the steps it draws).
  static const std::array<float, kGreySteps> steps = [] {
    std::array<float, kGreySteps> r{};
    for (int i = 0; i < kGreySteps; ++i) {
      const double x = static_cast<double>(i) / (kGreySteps - 1);
      r[static_cast<std::size_t>(i)] = static_cast<float>(0.03 + (0.90 - 0.03) * std::pow(x, 2.2));
    }
    return r;
  }();
  return steps[static_cast<std::size_t>(std::clamp(index, 0, kGreySteps - 1))];
}

LinePairGroup LinePairGroupAt(int index, bool upright) {
  // Worked out once: the chart asks for them at every point it draws near the groups.
  static const std::array<LinePairGroup, kLinePairGroups> upper = [] {
    std::array<LinePairGroup, kLinePairGroups> groups{};
    double left = kPairsLeft;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      LinePairGroup& g = groups[i];
      g.period = kPairsCoarsest * std::pow(10.0, -static_cast<double>(i) / 7.0);
      g.size = 2.5 * g.period;
      g.left = left;
      g.top = kPairsTop;
      left += g.size + kPairsGap;
    }
    return groups;
  }();
  LinePairGroup g = upper[static_cast<std::size_t>(std::clamp(index, 0, kLinePairGroups - 1))];
  if (!upright) g.top += kPairsRowPitch;
  return g;
}

void GreyStepCentre(int index, double& u, double& v) {
  const double width = (kStepsRight - kStepsLeft) / kGreySteps;
  u = kStepsLeft + (index + 0.5) * width;
  v = 0.5 * (kStepsTop + kStepsBottom);
}

Result<Scene> Scene::Make(std::string_view nameOrFile, std::uint64_t seed) {
  Scene scene;
  scene.seed_ = seed;
  scene.name_ = std::string(nameOrFile);
  if (nameOrFile == "chart") {
    scene.kind_ = SceneKind::kChart;
  } else if (nameOrFile == "bars") {
    scene.kind_ = SceneKind::kBars;
  } else if (nameOrFile == "flat") {
    scene.kind_ = SceneKind::kFlat;
  } else if (nameOrFile == "dark") {
    scene.kind_ = SceneKind::kDark;
  } else if (nameOrFile == "edge") {
    scene.kind_ = SceneKind::kEdge;
  } else if (nameOrFile.size() > 4 && nameOrFile.ends_with(".png")) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path(nameOrFile);
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
      const std::string why = image.message;
      png_image_free(&image);
      return Fail(FailureKind::kFile, "scene " + path + ": " + why);
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384 ||
        png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
      const std::string why = image.width == 0 || image.width > 16384 || image.height > 16384
                                  ? "its size is outside 1..16384 pixels"
                                  : image.message;
      png_image_free(&image);
      return Fail(FailureKind::kFile, "scene " + path + ": " + why);
    }
    std::array<float, 256> linear{};
    for (int i = 0; i < 256; ++i) linear[static_cast<std::size_t>(i)] = SrgbToLinear(i / 255.0f);
    auto pixels = std::make_shared<std::vector<float>>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) (*pixels)[i] = linear[bytes[i]];
    scene.kind_ = SceneKind::kPicture;
    scene.pictureWidth_ = static_cast<int>(image.width);
    scene.pictureHeight_ = static_cast<int>(image.height);
    scene.picture_ = std::move(pixels);
  } else {
    return Fail(FailureKind::kInvalid, "unknown scene '" + std::string(nameOrFile) +
                                           "' (chart, bars, flat, dark, edge or a FILE.png)");
  }
  return scene;
}

Rgb Scene::At(double u, double v) const {
  switch (kind_) {
    case SceneKind::kChart:
      return Chart(u, v);
    case SceneKind::kFlat:
      return Grey(kFlatReflectance);
    case SceneKind::kDark:
    case SceneKind::kBars:
      return Grey(0.0f);
    case SceneKind::kEdge: {
      // The edge through the centre, turned clockwise from vertical: dark left, bright right.
      static const double t = std::tan(kEdgeAngleDeg * std::numbers::pi / 180.0);
      return Grey(u - v * t < 0 ? kEdgeDark : kEdgeBright);
    }
    case SceneKind::kPicture:
      return Picture(u, v);
  }
  return {};
}

Rgb Scene::Surround(double u, double v) const {
  // Blocks of greys at two scales, fixed by the seed: texture for pan and tilt to move across.
  auto cell = [&](double size, std::uint64_t salt) {
    const auto i = static_cast<std::int64_t>(std::floor(u / size));
    const auto j = static_cast<std::int64_t>(std::floor(v / size));
    const std::uint64_t h =
        Mix(seed_ ^ salt ^ (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull) ^
            (static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full));
    return static_cast<float>(h >> 40) / static_cast<float>(1 << 24);
  };
  const float value = 0.08f + 0.30f * cell(0.16, 1) + 0.15f * cell(0.035, 2);
  return {value * 1.05f, value, value * 0.9f};  // a warm-tinted room
}

Rgb Scene::Chart(double u, double v) const {
  if (u < kChartLeft || u >= kChartRight || v < kChartTop || v >= kChartBottom)
    return Surround(u, v);
  if (v >= kStepsTop && v < kStepsBottom && u >= kStepsLeft && u < kStepsRight) {
    const int step =
        std::min(kGreySteps - 1,
                 static_cast<int>((u - kStepsLeft) / (kStepsRight - kStepsLeft) * kGreySteps));
    return Grey(GreyStepReflectance(step));
  }
  const double cu = (u - kCheckerLeft) / kCheckerPitch;
  const double cv = (v - kCheckerTop) / kCheckerPitch;
  if (cu >= 0 && cu < 6 && cv >= 0 && cv < 4) {
    const double fu = cu - std::floor(cu), fv = cv - std::floor(cv);
    const double margin = (1.0 - kCheckerPatchSize / kCheckerPitch) / 2;
    if (fu < margin || fu >= 1 - margin || fv < margin || fv >= 1 - margin) return Grey(kInk);
    return ColourCheckerLinear()[static_cast<std::size_t>(static_cast<int>(cv) * 6 +
                                                          static_cast<int>(cu))];
  }
  const double du = u - kStarU, dv = v - kStarV;
  const double r2 = du * du + dv * dv;
  if (r2 < kStarRadius * kStarRadius) {
    if (r2 < 1e-12) return Grey(0.5f * (kBoard + kInk));
    const double angle = std::atan2(dv, du) + std::numbers::pi;
    const int sector = static_cast<int>(angle / (std::numbers::pi / kStarSpokes));
    return Grey(sector % 2 == 0 ? kInk : kBoard);
  }
  {
    // The square turned 5 degrees: four slanted edges, two near vertical, two near horizontal.
    static const double cosA = std::cos(Scene::kEdgeAngleDeg * std::numbers::pi / 180.0);
    static const double sinA = std::sin(Scene::kEdgeAngleDeg * std::numbers::pi / 180.0);
    const double x = du + kStarU - kSquareU, y = dv + kStarV - kSquareV;
    const double ru = x * cosA + y * sinA;
    const double rv = -x * sinA + y * cosA;
    if (std::fabs(ru) < kSquareHalf && std::fabs(rv) < kSquareHalf) return Grey(kSquareInk);
  }
  if (TextInk(u, v)) return Grey(kInk);
  if (LinePairInk(u, v)) return Grey(kInk);
  return Grey(kBoard);
}

Rgb Scene::Picture(double u, double v) const {
  // The picture fills the widest view's width or height, whichever it reaches first.
  const double aspect = static_cast<double>(pictureWidth_) / pictureHeight_;
  const double halfWidth = std::min(1.0, aspect * 9.0 / 16.0);
  const double scale = pictureWidth_ / (2.0 * halfWidth);
  const double x = u * scale + pictureWidth_ / 2.0 - 0.5;
  const double y = v * scale + pictureHeight_ / 2.0 - 0.5;
  if (x < -0.5 || y < -0.5 || x > pictureWidth_ - 0.5 || y > pictureHeight_ - 0.5)
    return Grey(0.18f);
  const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, pictureWidth_ - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, pictureHeight_ - 1);
  const int x1 = std::min(x0 + 1, pictureWidth_ - 1), y1 = std::min(y0 + 1, pictureHeight_ - 1);
  const float fx = static_cast<float>(std::clamp(x - x0, 0.0, 1.0));
  const float fy = static_cast<float>(std::clamp(y - y0, 0.0, 1.0));
  const std::vector<float>& p = *picture_;
  auto at = [&](int px, int py, int c) {
    return p[(static_cast<std::size_t>(py) * static_cast<std::size_t>(pictureWidth_) +
              static_cast<std::size_t>(px)) *
                 3 +
             static_cast<std::size_t>(c)];
  };
  float out[3];
  for (int c = 0; c < 3; ++c) {
    const float top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
    const float bottom = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
    out[c] = top * (1 - fy) + bottom * fy;
  }
  return {out[0], out[1], out[2]};
}

}  // namespace tessaro

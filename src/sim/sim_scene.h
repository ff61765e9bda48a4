// What the simulated camera looks at: a test chart in a textured surround, a uniform field,
// darkness, one slanted edge, or a picture file, as linear reflectance at any scene point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessaro {

enum class SceneKind { kBars, kChart, kFlat, kDark, kEdge, kPicture };

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Scene coordinates: u across, v downwards; the widest view of the lens spans u in [-1, 1]
// and v in [-9/16, 9/16] around the head's centre position.
class Scene {
 public:
  Scene() = default;
  // "chart", "bars", "flat", "dark", "edge" or a PNG file's path (it must end in .png).
  static Result<Scene> Make(std::string_view nameOrFile, std::uint64_t seed = 1);

  SceneKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  // Linear reflectance (0..1 per channel) at a point.
  Rgb At(double u, double v) const;

  // The flat field's and the edge's reflectances, for tests and the manual.
  static constexpr float kFlatReflectance = 0.5f;
  static constexpr float kEdgeDark = 0.2f;
  static constexpr float kEdgeBright = 0.8f;
  static constexpr double kEdgeAngleDeg = 5.0;

 private:
  Rgb Chart(double u, double v) const;
  Rgb Surround(double u, double v) const;
  Rgb Picture(double u, double v) const;

  SceneKind kind_ = SceneKind::kBars;
  std::string name_ = "bars";
  std::uint64_t seed_ = 1;
  // The picture, linear RGB rows, and its size; shared by copies.
  std::shared_ptr<const std::vector<float>> picture_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

// The colour checker's 24 patches in linear RGB, row by row from dark skin to black.
const std::vector<Rgb>& ColourCheckerLinear();
// Where patch `index` (0..23) sits on the chart: its centre in scene coordinates.
void ColourCheckerPatchCentre(int index, double& u, double& v);
inline constexpr double kCheckerPatchSize = 0.115;  // scene units
// The grey steps: count, reflectance of step `index` (0 black .. 11 white) and its centre.
inline constexpr int kGreySteps = 12;
float GreyStepReflectance(int index);
void GreyStepCentre(int index, double& u, double& v);
// The line-pair groups: three dark bars with two spaces, upright (for horizontal resolution) or
// lying, their period falling by 10^(1/7) from group 0 to group 7.
inline constexpr int kLinePairGroups = 8;
struct LinePairGroup {
  double left = 0, top = 0;  // the group's corner, scene units
  double size = 0;           // its side: 2.5 periods
  double period = 0;         // one bar and one space
};
LinePairGroup LinePairGroupAt(int index, bool upright);

}  // namespace tessaro

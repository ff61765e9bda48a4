// Colour error against the 24-patch colour checker: the region is laid over the chart from the
// outer corner of its first patch (dark skin, top left) to that of its last (black, bottom right);
// the middle of each of the 6 x 4 cells is averaged in the snapshot's R, G, B, taken as sRGB,
// turned into CIELAB (D65) and compared with the chart's reference by CIEDE2000.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/colour_checker.h"
#include "quality/colour_science.h"
#include "video/frame_measure.h"

namespace tessaro {

// The share of each cell's width and height that is averaged: the middle, clear of the gaps
// between patches and of a region drawn a little off.
inline constexpr double kPatchSampleShare = 0.5;

struct PatchReading {
  FrameRegion area;            // the pixels averaged
  double r = 0, g = 0, b = 0;  // their mean, 0 to 255
  Lab measured;
  Lab reference;
  double deltaE = 0;  // CIEDE2000
};

enum class ChartProblem {
  kNone,
  kOutside,   // the region reaches past the picture
  kTooSmall,  // too small for the 6 x 4 cells
  kNotChart,  // the bottom row does not run from white to black
};

struct ChartColourError {
  bool ok = false;
  ChartProblem problemKind = ChartProblem::kNone;
  std::string problem;  // why there are no figures (ok false)
  FrameRegion region;   // the region measured, after clamping
  std::array<PatchReading, kCheckerPatches> patches{};
  double deltaEMean = 0;
  double deltaEMax = 0;
  int worstPatch = 0;  // index of the largest difference
  // The neutral patches' white balance: the mean distance of their a*, b* from the reference's
  // (lightness left out), and the gains on R and B that would make their mean grey (G / R and
  // G / B over the four middle neutrals, which neither clip nor sink into the black level).
  double whiteBalanceError = 0;
  double redGain = 1;
  double blueGain = 1;
};

// The cells of `region` (each patch's sampled middle), row by row from the top left.
std::array<FrameRegion, kCheckerPatches> CheckerPatchAreas(const FrameRegion& region);

// The colour error of the chart under `region` of a UYVY frame (`height` rows of width * 2
// bytes). A region too small for the grid, or one whose bottom row does not run from light to
// dark as the chart's neutral row does, gets no figures, only the reason.
ChartColourError MeasureChartColour(const std::uint8_t* frame, int width, int height,
                                    FrameRegion region);

// The reference CIELAB (D65) of each patch, from its published sRGB value.
const std::array<Lab, kCheckerPatches>& CheckerReferenceLab();

}  // namespace tessaro

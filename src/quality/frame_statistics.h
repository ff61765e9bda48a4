// The sensor statistics of the characterisation, on Y planes of one region: the mean and the
// temporal variance of two frames by the two-frame method, and the averaged stack whose spatial
// variance gives DSNU and PRNU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "video/frame_measure.h"

namespace tessaro {

// The Y bytes of `region` of a UYVY frame into `out` (region.width * region.height bytes, row by
// row). The region must lie inside the frame.
void CopyRegionLuma(const std::uint8_t* frame, int width, FrameRegion region, std::uint8_t* out);

struct PairStatistics {
  std::uint64_t pixels = 0;
  double mean = 0;       // DN, of both frames
  double variance = 0;   // temporal, DN^2: 1/(2N) sum (a - b)^2 - (mean a - mean b)^2 / 2
  double fullShare = 0;  // share of the samples at 255 (the picture clips)
};

// Two frames of the same scene and settings, `a` and `b`, of equal size.
PairStatistics TwoFrameStatistics(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

struct SpatialStatistics {
  int frames = 0;
  std::uint64_t pixels = 0;
  double mean = 0;                       // DN
  double temporalVariance = 0;           // each pixel's variance over the frames, averaged
  double measuredVariance = 0;           // the variance over the pixels of the averaged picture
  double spatialVariance = 0;            // measuredVariance less what temporal noise leaves in it
  std::vector<std::uint32_t> histogram;  // of the averaged picture, bins of 1/frames DN
  double histogramFrom = 0;              // the first bin's value, DN
  double histogramStep = 0;              // DN per bin
};

// Frames of one scene and setting added up pixel by pixel.
class AveragedStack {
 public:
  void Reset(std::size_t pixels);
  void Add(std::span<const std::uint8_t> frame);  // of Reset's size
  int Frames() const { return frames_; }
  SpatialStatistics Statistics() const;

 private:
  std::vector<std::uint32_t> sum_;
  std::vector<std::uint32_t> squares_;
  int frames_ = 0;
};

}  // namespace tessaro

// Picture measurements of a UYVY frame over a region of interest, computed together in one pass:
// statistics of Y, U, V and of the snapshot's R, G, B with their clipping, the luma
// signal-to-noise ratio, the focus score (Sobel energy: the mean of Gx^2 + Gy^2 of the 3x3 Sobel
// kernel on Y over the region's interior), the row banding (the spread of Y's row means) and
// PSNR against a reference picture; and the difference picture against that reference.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "video/reference_picture.h"
#include "video/uyvy_convert.h"

namespace tessaro {

namespace pixel {
struct Kernels;
}

// A rectangle in frame pixels.
struct FrameRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const FrameRegion&, const FrameRegion&) = default;
};

// `region` limited to the frame (the whole frame when there is none); width and height 0 when
// nothing of it lies inside. Pixels come in pairs: of an odd frame width the last column, half
// a pair without its V, is never measured.
FrameRegion ClampRegion(std::optional<FrameRegion> region, int width, int height);

struct ChannelStats {
  std::uint64_t count = 0;  // samples: the region's pixels, for U and V its pixel pairs
  double mean = 0;
  double sigma = 0;  // population standard deviation
  int min = 0;
  int max = 0;
  std::uint64_t atZero = 0;  // samples at 0
  std::uint64_t atFull = 0;  // samples at 255
  double zeroShare = 0;      // atZero / count, 0 to 1
  double fullShare = 0;      // atFull / count
};

// What the luma PSNR compared.
enum class PsnrBasis {
  kNone,     // no reference, or one of another geometry: no PSNR
  kFrameY,   // the Y bytes of the frame and of the reference frame
  kRgbLuma,  // BT.601 luma of the R, G, B of both (the reference is a loaded file)
};

struct FrameMeasurement {
  FrameRegion region;  // the region measured, after clamping
  // U and V have one sample per pixel pair: every pair with a pixel in the region counts, so a
  // region starting on an odd column takes the U and V of its first pixel's pair, and one ending
  // on an even column those of its last pixel's pair.
  ChannelStats y, u, v, r, g, b;
  // 20 log10(mean / sigma) of Y in dB; +infinity for a flat region (sigma 0) with light in it,
  // -infinity when the mean is 0 (nothing but black level 0: no signal), 0 for an empty region.
  double snrY = 0;
  // Mean of Gx^2 + Gy^2 over the region's interior pixels (all but its outer rows and columns);
  // 0 when the region is narrower or lower than 3 pixels.
  double focus = 0;
  std::uint64_t focusPixels = 0;
  // Row banding: the standard deviation, in codes, of the region's row means of Y about their
  // least-squares line down the rows (a gradient of shading is not banding). Horizontal bands
  // such as light flickering against a rolling shutter raise it; on a uniform region without
  // them it is the pixel noise's sigma / sqrt(width). 0 for fewer than 3 rows.
  double rowBanding = 0;
  // PSNR over the region against the reference, in dB, peak 255: +infinity when identical.
  // psnrRgb pools the R, G and B differences of all its pixels.
  PsnrBasis psnrBasis = PsnrBasis::kNone;
  double psnrY = 0;
  double psnrRgb = 0;
};

class FrameMeasure {
 public:
  // Working storage for rows up to `maxWidth` pixels; a wider frame grows it once. `level` picks
  // the kernels (tests compare them); an unsupported one falls back to the best supported.
  explicit FrameMeasure(int maxWidth = 1920, SimdLevel level = BestSimdLevel());

  // Statistics, focus and, when `reference` is given and has the frame's geometry, PSNR of the
  // region, in one pass over it. `frame` is `height` rows of width * 2 UYVY bytes. Allocates
  // nothing for frames up to the prepared width.
  void Measure(const std::uint8_t* frame, int width, int height, std::optional<FrameRegion> region,
               const ReferencePicture* reference, FrameMeasurement& out);

  // |live Y - reference Y| times `gain` (at least 1), limited to 255, as a grey UYVY frame
  // (U = V = 128) of the same geometry into `out`, which holds width * height * 2 bytes. The
  // whole frame, in the basis PSNR uses (Y bytes, or the luma of R, G, B for a loaded file).
  // False, and `out` untouched, without a reference of the frame's geometry.
  [[nodiscard]] bool DifferencePicture(const std::uint8_t* frame, int width, int height,
                                       const ReferencePicture& reference, int gain,
                                       std::uint8_t* out);

 private:
  void Reserve(std::size_t width);
  std::uint8_t* Row(int index) {
    return rows_.data() + static_cast<std::size_t>(index) * rowBytes_;
  }

  const pixel::Kernels* kernels_;
  std::size_t rowBytes_ = 0;
  // Per row: three Y rows for the Sobel window, R, G, B, the chroma layout and a luma row.
  std::vector<std::uint8_t> rows_;
};

}  // namespace tessaro

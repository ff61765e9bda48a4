// Scopes of a UYVY frame: luma histogram, R, G and B histograms (the snapshot's conversion), a
// luma waveform (the distribution of luma per column band) and the counts at 0 and 255. Computed
// into storage made once, so that a frame costs no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessaro {

// The picture's colours as the snapshot writes them, for one pixel: Y, U, V of the frame and
// the R, G, B that the BMP conversion gives.
struct PixelValues {
  std::uint8_t y = 0, u = 0, v = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const PixelValues&, const PixelValues&) = default;
};

// The values at (x, y) of a frame `width` x `height`; all zero outside it.
PixelValues PixelAt(const std::uint8_t* frame, int width, int height, int x, int y);

struct Histogram {
  std::array<std::uint32_t, 256> counts{};
  std::uint64_t total = 0;
  std::uint32_t AtZero() const { return counts[0]; }
  std::uint32_t AtFull() const { return counts[255]; }
};

// Half the sum of the absolute differences of the two histograms' shares: 0 for the same
// distribution, 1 for disjoint ones.
double HistogramDistance(const Histogram& a, const Histogram& b);

struct ScopeResult {
  Histogram luma, red, green, blue;
  int waveColumns = 0;
  // waveColumns x 256 counts: waveform[band * 256 + level], from the pixel at the middle of
  // each band of columns in every sampled row. 16 bits keep the table in the cache.
  std::vector<std::uint16_t> waveform;
  int width = 0;
  int height = 0;
  // Working storage, made by Prepare: the pixel column of each waveform band, a second set of
  // histograms, so that the two pixels of a pair never wait on the same counter, and for rows
  // with few runs of equal pixels a row's Y, R, G, B planes and four partial histograms of each.
  std::vector<std::uint32_t> columnOffsets;
  std::array<std::array<std::uint32_t, 256>, 4> second{};
  std::vector<std::uint8_t> planes;     // Y, R, G, B and the kernels' chroma of one row
  std::vector<std::uint32_t> partials;  // 4 channels x 4 partial histograms x 256
};

class FrameScopes {
 public:
  // Samples both pixels of every `pairStep`-th pixel pair of every `rowStep`-th row (1, 1:
  // every pixel). The defaults stay within 1 % of the exact histograms on noisy pictures.
  explicit FrameScopes(int rowStep = 2, int pairStep = 2, int waveColumns = 240);

  // Prepares `out` once (its storage, for frames up to 1920 pixels wide); Compute then
  // allocates nothing.
  void Prepare(ScopeResult& out) const;
  void Compute(const std::uint8_t* frame, int width, int height, ScopeResult& out) const;

 private:
  int rowStep_;
  int pairStep_;
  int waveColumns_;
};

}  // namespace tessaro

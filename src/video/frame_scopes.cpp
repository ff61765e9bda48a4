// Histograms and waveform of a frame, sampled on a regular grid.
#include "video/frame_scopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "video/bmp_writer.h"
#include "video/pixel_kernels.h"

namespace tessaro {
namespace {

// Clamp255 as one load: the sums of luma and a colour offset lie within -512..511.
struct ClampTable {
  std::array<std::uint8_t, 1024> values{};
  constexpr ClampTable() {
    for (int i = 0; i < 1024; ++i) values[static_cast<std::size_t>(i)] = Clamp255(i - 512);
  }
  constexpr std::uint8_t operator()(int v) const {
    return values[static_cast<std::size_t>(v + 512)];
  }
};
constexpr ClampTable kClamp;

constexpr std::size_t kMaxWidth = 1920;
constexpr int kPartials = 4;

// Counts `n` bytes into four partial histograms, a byte each in turn: neighbouring equal values
// (a noisy picture is full of them) then never wait on the same counter.
void CountPlane(const std::uint8_t* bytes, std::size_t n, std::uint32_t* partial) {
  std::uint32_t* h0 = partial;
  std::uint32_t* h1 = partial + 256;
  std::uint32_t* h2 = partial + 512;
  std::uint32_t* h3 = partial + 768;
  std::size_t i = 0;
  // A byte load per count (movzx and a memory add): fewer steps than shifting words apart.
  for (; i + 4 <= n; i += 4) {
    ++h0[bytes[i]];
    ++h1[bytes[i + 1]];
    ++h2[bytes[i + 2]];
    ++h3[bytes[i + 3]];
  }
  for (; i < n; ++i) ++h0[bytes[i]];
}

// True when a row's pixel pairs come mostly in runs of equal ones (bars, borders, a flat
// picture): a look at a few dozen neighbours across the row.
bool MostlyRuns(const std::uint8_t* row, int pairs) {
  constexpr int kLooks = 32;
  if (pairs < 2 * kLooks) return true;
  int equal = 0;
  for (int look = 0; look < kLooks; ++look) {
    const std::size_t pair =
        static_cast<std::size_t>(look) * static_cast<std::size_t>(pairs - 1) / kLooks;
    equal += std::memcmp(row + pair * 4, row + pair * 4 + 4, 4) == 0 ? 1 : 0;
  }
  return equal >= kLooks / 2;
}

}  // namespace

PixelValues PixelAt(const std::uint8_t* frame, int width, int height, int x, int y) {
  if (frame == nullptr || x < 0 || y < 0 || x >= width || y >= height) return {};
  const std::uint8_t* pair =
      frame + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + (x & ~1)) * 2;
  // Two pixels share the four bytes U, Y0, V, Y1. For x = 5 the pair starts at pixel 4, byte 8 of
  // the row, and the odd x takes its Y from pair[3].
  PixelValues p;
  p.u = pair[0];
  p.y = pair[(x & 1) != 0 ? 3 : 1];
  p.v = pair[2];
  const Bgr bgr = YuvToBgr(p.y, p.u, p.v);
  p.r = bgr.r;
  p.g = bgr.g;
  p.b = bgr.b;
  return p;
}

double HistogramDistance(const Histogram& a, const Histogram& b) {
  // Avoids dividing by an empty total: two empty histograms count as equal, one empty against a
  // filled one as fully different.
  if (a.total == 0 || b.total == 0) return a.total == b.total ? 0.0 : 1.0;
  double sum = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    sum += std::abs(static_cast<double>(a.counts[i]) / static_cast<double>(a.total) -
                    static_cast<double>(b.counts[i]) / static_cast<double>(b.total));
  }
  // Each side's shares add up to 1, so the sum is at most 2 and half of it lies between 0 and 1.
  // All samples at 0 against all at 255 gives (1 + 1) / 2 = 1.
  return sum / 2;
}

FrameScopes::FrameScopes(int rowStep, int pairStep, int waveColumns)
    : rowStep_(std::max(1, rowStep)),
      pairStep_(std::max(1, pairStep)),
      waveColumns_(std::max(1, waveColumns)) {}

void FrameScopes::Prepare(ScopeResult& out) const {
  out.waveColumns = waveColumns_;
  out.waveform.assign(static_cast<std::size_t>(waveColumns_) * 256, 0);
  out.columnOffsets.reserve(static_cast<std::size_t>(waveColumns_));
  out.planes.assign(5 * kMaxWidth, 0);
  out.partials.assign(4 * kPartials * 256, 0);
}

void FrameScopes::Compute(const std::uint8_t* frame, int width, int height,
                          ScopeResult& out) const {
  if (out.waveColumns != waveColumns_ ||
      out.waveform.size() != static_cast<std::size_t>(waveColumns_) * 256 ||
      out.planes.size() != 5 * kMaxWidth || out.partials.size() != 4 * kPartials * 256) {
    Prepare(out);  // only when the caller skipped it
  }
  for (Histogram* h : {&out.luma, &out.red, &out.green, &out.blue}) {
    h->counts.fill(0);
    h->total = 0;
  }
  for (auto& h : out.second) h.fill(0);
  std::fill(out.partials.begin(), out.partials.end(), 0u);
  std::fill(out.waveform.begin(), out.waveform.end(), std::uint16_t{0});
  out.height = height;
  if (frame == nullptr || width <= 1 || height <= 0) {
    out.width = width;
    return;
  }

  // The column the waveform takes for each band, worked out once per geometry: one pixel per
  // band and row is plenty for a picture 240 bands wide.
  if (out.columnOffsets.size() != static_cast<std::size_t>(waveColumns_) || out.width != width) {
    out.columnOffsets.resize(static_cast<std::size_t>(waveColumns_));
    for (int band = 0; band < waveColumns_; ++band) {
      const long long x = (static_cast<long long>(band) * width + width / 2) / waveColumns_;
      out.columnOffsets[static_cast<std::size_t>(band)] =
          static_cast<std::uint32_t>(std::min<long long>(x, width - 1));
    }
  }
  out.width = width;

  const YuvTables& t = kYuvTables;
  std::uint16_t* wave = out.waveform.data();
  const std::uint32_t* bandColumns = out.columnOffsets.data();
  std::uint32_t* luma0 = out.luma.counts.data();
  std::uint32_t* red0 = out.red.counts.data();
  std::uint32_t* green0 = out.green.counts.data();
  std::uint32_t* blue0 = out.blue.counts.data();
  std::uint32_t* luma1 = out.second[0].data();
  std::uint32_t* red1 = out.second[1].data();
  std::uint32_t* green1 = out.second[2].data();
  std::uint32_t* blue1 = out.second[3].data();
  // A run of equal pairs is counted once with its length: flat areas (bars, black borders)
  // would otherwise make every increment wait for the one before on the same counter.
  auto count = [&](const std::uint8_t* p, std::uint32_t run) {
    const int redOffset = t.redFromV[p[2]];
    const int greenOffset = t.greenFromU[p[0]] + t.greenFromV[p[2]];
    const int blueOffset = t.blueFromU[p[0]];
    const std::uint8_t y0 = p[1];
    const std::uint8_t y1 = p[3];
    const int s0 = t.luma[y0];
    const int s1 = t.luma[y1];
    luma0[y0] += run;
    red0[kClamp(s0 + redOffset)] += run;
    green0[kClamp(s0 + greenOffset)] += run;
    blue0[kClamp(s0 + blueOffset)] += run;
    luma1[y1] += run;
    red1[kClamp(s1 + redOffset)] += run;
    green1[kClamp(s1 + greenOffset)] += run;
    blue1[kClamp(s1 + blueOffset)] += run;
  };
  const int pairs = width / 2;
  // Every pixel of a row with few runs: converted by the vector kernels into planes (the same
  // bytes as the snapshot's conversion) and counted plane by plane.
  const bool planesAllowed = pairStep_ == 1 && width <= static_cast<int>(kMaxWidth);
  const pixel::Kernels& kernels = pixel::BestKernels();
  std::uint8_t* planeY = out.planes.data();
  std::uint8_t* planeR = planeY + kMaxWidth;
  std::uint8_t* planeG = planeR + kMaxWidth;
  std::uint8_t* planeB = planeG + kMaxWidth;
  std::uint8_t* planeChroma = planeB + kMaxWidth;
  std::uint32_t* partials = out.partials.data();
  const auto rowPixels = static_cast<std::size_t>(pairs) * 2;
  std::uint64_t samples = 0;
  for (int y = 0; y < height; y += rowStep_) {
    const std::uint8_t* row =
        frame + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 2;
    if (planesAllowed && !MostlyRuns(row, pairs)) {
      pixel::ToPlanes(kernels, row, rowPixels, planeY, planeR, planeG, planeB, planeChroma,
                      nullptr);
      CountPlane(planeY, rowPixels, partials);
      CountPlane(planeR, rowPixels, partials + 1 * kPartials * 256);
      CountPlane(planeG, rowPixels, partials + 2 * kPartials * 256);
      CountPlane(planeB, rowPixels, partials + 3 * kPartials * 256);
      samples += rowPixels;
      for (int band = 0; band < waveColumns_; ++band) {
        const std::uint32_t x = bandColumns[band];
        ++wave[static_cast<std::size_t>(band) * 256 + row[x * 2 + 1]];
      }
      continue;
    }
    const std::uint8_t* runStart = row;
    std::uint32_t runWord = 0;
    std::memcpy(&runWord, row, 4);
    std::uint32_t run = 0;
    for (int pair = 0; pair < pairs; pair += pairStep_) {
      const std::uint8_t* p = row + static_cast<std::size_t>(pair) * 4;
      std::uint32_t word;
      std::memcpy(&word, p, 4);
      if (word != runWord) {
        count(runStart, run);
        runStart = p;
        runWord = word;
        run = 0;
      }
      ++run;
    }
    if (run != 0) count(runStart, run);
    samples += static_cast<std::uint64_t>((pairs + pairStep_ - 1) / pairStep_) * 2;
    for (int band = 0; band < waveColumns_; ++band) {
      const std::uint32_t x = bandColumns[band];
      ++wave[static_cast<std::size_t>(band) * 256 + row[x * 2 + 1]];
    }
  }
  std::uint32_t* seconds[4] = {luma1, red1, green1, blue1};
  Histogram* firsts[4] = {&out.luma, &out.red, &out.green, &out.blue};
  for (int h = 0; h < 4; ++h) {
    const std::uint32_t* partial = partials + static_cast<std::size_t>(h) * kPartials * 256;
    for (std::size_t i = 0; i < 256; ++i) {
      firsts[h]->counts[i] +=
          seconds[h][i] + partial[i] + partial[256 + i] + partial[512 + i] + partial[768 + i];
    }
    firsts[h]->total = samples;
  }
}

}  // namespace tessaro

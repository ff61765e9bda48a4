// The moving test pattern and the tone of the simulated board.
#include "sim/test_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tessaro {
namespace {

// Computes picture rows from layout, frame number and row, and sound samples from their index,
// with no state kept between calls. TestPatternRow paints in layers, bars first, then the left
// strip, then the counter cells, so a later layer overwrites an earlier one. TestPatternFrame
// stacks those rows into one buffer, and ReadFrameCounter reverses the counter layer, recovering
// the frame number from the luma of a single row.
struct Uyvy {
  std::uint8_t y, u, v;
};

// 75% bars in their usual order: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Uyvy, kPatternBarCount> kBars{{
    {180, 128, 128},
    {162, 44, 142},
    {131, 156, 44},
    {112, 72, 58},
    {84, 184, 198},
    {65, 100, 212},
    {35, 212, 114},
    {16, 128, 128},
}};

constexpr Uyvy kBlack{16, 128, 128};
constexpr Uyvy kWhite{235, 128, 128};

// Four bytes cover two pixels that share u and v, so callers step x by 2 and find an even pixel x
// at byte x * 2.
void PutPair(std::uint8_t* p, Uyvy c) {
  p[0] = c.u;
  p[1] = c.y;
  p[2] = c.v;
  p[3] = c.y;
}

bool InCounterBlock(int row) { return row >= kCounterTop && row < kCounterTop + kCounterRows; }

}  // namespace

void TestPatternRow(const VideoLayout& layout, std::uint32_t frame, int row,
                    std::span<std::uint8_t> out) {
  const int width = layout.width;
  if (out.size() < static_cast<std::size_t>(width) * 2) return;
  std::uint8_t* p = out.data();
  if (row < 0 || row >= layout.height) {
    for (int x = 0; x < width; x += 2) PutPair(p + static_cast<std::ptrdiff_t>(x) * 2, kBlack);
    return;
  }
  // The product is taken in 64 bits because in 32 it would wrap from frame 2^30 on and could make
  // the bars jump.
  const int shift = static_cast<int>((static_cast<std::uint64_t>(frame) * kPatternShiftPerFrame) %
                                     static_cast<std::uint64_t>(width));
  // Pixel x shows bar ((x + shift) mod width) * 8 / width; filled bar by bar, as runs of pairs,
  // because the board builds every row of every frame.
  const int barWidth = width / kPatternBarCount;
  // At width 720 and frame 1, barWidth is 90 and shift is 4: bar 0 runs 86 pixels, bars 1 to 7 run
  // 90 each, and bar 0 returns for the last 4, cut short by width - x.
  for (int x = 0; x < width;) {
    const int shifted = (x + shift) % width;
    const int bar = shifted / barWidth;
    const int run = std::min(barWidth * (bar + 1) - shifted, width - x);
    std::uint8_t pair[4];
    PutPair(pair, kBars[static_cast<std::size_t>(bar)]);
    for (int i = 0; i < run; i += 2)
      std::memcpy(p + static_cast<std::ptrdiff_t>(x + i) * 2, pair, 4);
    x += run;
  }
  // Luma stays within 16..235: row 219 gives 235 and row 220 starts again at 16.
  const Uyvy strip{static_cast<std::uint8_t>(16 + row % 220), 128, 128};
  for (int x = 0; x < kPatternStripWidth; x += 2)
    PutPair(p + static_cast<std::ptrdiff_t>(x) * 2, strip);
  if (InCounterBlock(row)) {
    for (int bit = 0; bit < kCounterBits; ++bit) {
      // The highest bit is leftmost, so frame 5 lights only cells 29 and 31, which start at pixels
      // 496 and 528.
      const bool set = (frame >> (kCounterBits - 1 - bit)) & 1u;
      const int left = kCounterLeft + bit * kCounterCellWidth;
      for (int x = left; x < left + kCounterCellWidth; x += 2) {
        PutPair(p + static_cast<std::ptrdiff_t>(x) * 2, set ? kWhite : kBlack);
      }
    }
  }
}

std::vector<std::uint8_t> TestPatternFrame(const VideoLayout& layout, std::uint32_t frame) {
  const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * 2;
  std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(layout.height));
  for (int row = 0; row < layout.height; ++row) {
    TestPatternRow(layout, frame, row,
                   std::span(bytes).subspan(static_cast<std::size_t>(row) * rowBytes, rowBytes));
  }
  return bytes;
}

std::optional<std::uint32_t> ReadFrameCounter(const VideoLayout& layout, int row,
                                              std::span<const std::uint8_t> rowBytes) {
  if (!InCounterBlock(row) || row >= layout.height) return std::nullopt;
  if (rowBytes.size() < static_cast<std::size_t>(layout.width) * 2) return std::nullopt;
  std::uint32_t value = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const int x = kCounterLeft + bit * kCounterCellWidth;
    // The first pixel stands for its whole cell; + 1 skips u to reach its luma.
    const std::uint8_t y = rowBytes[static_cast<std::size_t>(x) * 2 + 1];
    if (y != kWhite.y && y != kBlack.y) return std::nullopt;
    value = (value << 1) | (y == kWhite.y ? 1u : 0u);
  }
  return value;
}

std::int16_t ToneSample(std::uint64_t index) {
  constexpr int kSamplesPerPeriod = kAudioSampleRate / kToneHz;
  // Reducing the index first keeps the phase exact however large it grows. The eight samples are
  // 0, 5793, 8192, 5793, 0, -5793, -8192, -5793.
  const double phase =
      2.0 * std::numbers::pi * static_cast<double>(index % kSamplesPerPeriod) / kSamplesPerPeriod;
  return static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
}

std::int16_t AudioSignalSample(AudioSignal signal, std::uint64_t index) {
  if (signal == AudioSignal::kRamp) {
    // Index 32767 gives 32767, 32768 gives -32768, and 65536 is back at 0.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(index & 0xFFFFu));
  }
  return ToneSample(index);
}

}  // namespace tessaro

// Scopes and the pixel inspector's values: exact counts on known frames, the sampled histograms
// against the exact ones, clipping counts, and no allocation per frame.
#include "video/frame_scopes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/test_pattern.h"
#include "support/counting_allocator.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

std::vector<std::uint8_t> PatternFrame(const VideoLayout& layout, std::uint32_t frameNumber) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(layout.width) * layout.height * 2);
  for (int row = 0; row < layout.height; ++row) {
    TestPatternRow(layout, frameNumber, row,
                   std::span(frame).subspan(static_cast<std::size_t>(row) * layout.width * 2,
                                            static_cast<std::size_t>(layout.width) * 2));
  }
  return frame;
}

// A smooth gradient with sensor-like noise in luma and chroma: what sampling must get right.
std::vector<std::uint8_t> NoisyFrame(int width, int height) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 6);
  auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
      const double base = 16 + 219.0 * x / width * (0.5 + 0.5 * y / height);
      p[0] = clamp(128 + 40.0 * y / height - 20 + noise(random));
      p[1] = clamp(base + noise(random));
      p[2] = clamp(150 - 30.0 * x / width + noise(random));
      p[3] = clamp(base + noise(random));
    }
  }
  return frame;
}

// Every pixel counted one by one through the inspector's reading: an independent path to the
// exact histograms.
void CountEveryPixel(const std::vector<std::uint8_t>& frame, int width, int height,
                     ScopeResult& out) {
  for (Histogram* h : {&out.luma, &out.red, &out.green, &out.blue}) *h = Histogram{};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const PixelValues p = PixelAt(frame.data(), width, height, x, y);
      ++out.luma.counts[p.y];
      ++out.red.counts[p.r];
      ++out.green.counts[p.g];
      ++out.blue.counts[p.b];
    }
  }
  for (Histogram* h : {&out.luma, &out.red, &out.green, &out.blue})
    h->total = std::uint64_t(width) * height;
}

// The inspector's colours are the snapshot's: the conversion examples and, at pixels of both
// parities, the BMP row conversion itself.
TEST(PixelAt, ValuesAreTheSnapshotsConversion) {
  const std::vector<std::uint8_t> frame = PatternFrame(kLayout720, 5);
  std::vector<std::uint8_t> bgr(1280 * 3);
  for (int y : {0, 20, 719}) {
    UyvyRowToBgr(frame.data() + static_cast<std::size_t>(y) * 2560, bgr.data(), 1280);
    for (int x : {0, 1, 17, 640, 1279}) {
      const PixelValues p = PixelAt(frame.data(), 1280, 720, x, y);
      EXPECT_EQ(p.b, bgr[x * 3]) << x << "," << y;
      EXPECT_EQ(p.g, bgr[x * 3 + 1]) << x << "," << y;
      EXPECT_EQ(p.r, bgr[x * 3 + 2]) << x << "," << y;
      EXPECT_EQ(p.y, frame[(static_cast<std::size_t>(y) * 1280 + x) * 2 + 1]);
    }
  }
  const std::uint8_t red[4] = {90, 81, 240, 81};
  EXPECT_EQ(PixelAt(red, 2, 1, 1, 0), (PixelValues{81, 90, 240, 252, 0, 0}));
  EXPECT_EQ(PixelAt(red, 2, 1, 2, 0), PixelValues{});  // outside the frame
}

// Exact mode counts every pixel, as a pixel-by-pixel count does, on the moving test pattern
// (both geometries, a shifted frame with counter bits set; rows of runs) and on noisy pictures
// (rows counted through the vector kernels' planes, a width that leaves a tail for the scalar
// ones included).
TEST(FrameScopes, ExactModeEqualsCountingEveryPixel) {
  struct Picture {
    std::vector<std::uint8_t> frame;
    int width, height;
  };
  const Picture pictures[] = {{PatternFrame(kLayout720, 77), 1280, 720},
                              {PatternFrame(kLayout1080, 77), 1920, 1080},
                              {NoisyFrame(1920, 1080), 1920, 1080},
                              {NoisyFrame(1286, 6), 1286, 6}};
  for (const Picture& picture : pictures) {
    ScopeResult exact, counted;
    FrameScopes(1, 1).Compute(picture.frame.data(), picture.width, picture.height, exact);
    CountEveryPixel(picture.frame, picture.width, picture.height, counted);
    for (auto [a, b] : {std::pair{&exact.luma, &counted.luma},
                        {&exact.red, &counted.red},
                        {&exact.green, &counted.green},
                        {&exact.blue, &counted.blue}}) {
      EXPECT_EQ(a->counts, b->counts) << picture.width << "x" << picture.height;
      EXPECT_EQ(a->total, b->total);
    }
    std::uint64_t sum = 0;
    for (std::uint32_t c : exact.luma.counts) sum += c;
    EXPECT_EQ(sum, static_cast<std::uint64_t>(picture.width) * picture.height);
  }
}

// The window's sampling stays within 1 % of the exact histograms (half the L1 distance of the
// shares) on the test pattern and on a noisy gradient.
TEST(FrameScopes, SampledHistogramsStayWithinOnePercent) {
  const FrameScopes exactScopes(1, 1);
  const FrameScopes sampled;
  const std::vector<std::uint8_t> frames[] = {PatternFrame(kLayout1080, 3), NoisyFrame(1920, 1080)};
  for (const auto& frame : frames) {
    ScopeResult exact, fast;
    exactScopes.Compute(frame.data(), 1920, 1080, exact);
    sampled.Compute(frame.data(), 1920, 1080, fast);
    EXPECT_LE(HistogramDistance(exact.luma, fast.luma), 0.01);
    EXPECT_LE(HistogramDistance(exact.red, fast.red), 0.01);
    EXPECT_LE(HistogramDistance(exact.green, fast.green), 0.01);
    EXPECT_LE(HistogramDistance(exact.blue, fast.blue), 0.01);
  }
}

// Clipping: pixels at 0 and at 255 of each histogram; the waveform takes the middle column of
// each band in every row.
TEST(FrameScopes, ClippingCountsAndWaveform) {
  // Left half: Y 255 (luma clips, RGB 254); right half: U 240 Y 41 V 110 (blue 254, red 0).
  const int width = 8, height = 2;
  std::vector<std::uint8_t> frame;
  for (int y = 0; y < height; ++y) {
    for (int pair = 0; pair < width / 2; ++pair) {
      const bool left = pair < width / 4;
      const std::uint8_t p[4] = {
          static_cast<std::uint8_t>(left ? 128 : 240), static_cast<std::uint8_t>(left ? 255 : 41),
          static_cast<std::uint8_t>(left ? 128 : 110), static_cast<std::uint8_t>(left ? 255 : 41)};
      frame.insert(frame.end(), p, p + 4);
    }
  }
  ScopeResult r;
  FrameScopes(1, 1, 2).Compute(frame.data(), width, height, r);
  EXPECT_EQ(r.luma.AtFull(), 8u);
  EXPECT_EQ(r.luma.AtZero(), 0u);
  EXPECT_EQ(r.red.AtZero(), 8u);
  EXPECT_EQ(r.green.AtZero(), 8u);
  EXPECT_EQ(r.red.counts[254], 8u);
  EXPECT_EQ(r.waveColumns, 2);
  EXPECT_EQ(r.waveform[0 * 256 + 255], 2u);  // left band: Y 255 in both rows
  EXPECT_EQ(r.waveform[1 * 256 + 41], 2u);   // right band: Y 41 in both rows
  std::uint32_t total = 0;
  for (std::uint16_t c : r.waveform) total += c;
  EXPECT_EQ(total, 4u);
}

// Catches a per-frame allocation once the storage is prepared.
TEST(FrameScopes, NoAllocationPerFrame) {
  const auto frame = PatternFrame(kLayout1080, 1);
  const FrameScopes scopes;
  ScopeResult r;
  scopes.Prepare(r);
  const std::uint64_t before = testing::AllocationCount();
  for (int i = 0; i < 3; ++i) scopes.Compute(frame.data(), 1920, 1080, r);
  EXPECT_EQ(testing::AllocationCount(), before);
  EXPECT_GT(r.luma.total, 0u);
}

}  // namespace
}  // namespace tessaro

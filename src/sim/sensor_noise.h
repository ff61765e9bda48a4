// Fast seeded noise for the simulated sensor: a small generator and tables of the normal and
// the Poisson distributions, so that a pixel costs a few table reads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessaro {

// wyrand: one multiply per 64 random bits, good enough for pictures and the same on every run.
class NoiseGenerator {
 public:
  explicit NoiseGenerator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ += 0xA0761D6478BD642Full;
    const __uint128_t t = static_cast<__uint128_t>(state_) * (state_ ^ 0xE7037ED1A0B428DBull);
    return static_cast<std::uint64_t>(t >> 64) ^ static_cast<std::uint64_t>(t);
  }
  // Uniform on [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// 32 random bits for one pixel of one frame, from the frame's key and the pixel's index: a
// counter-based draw (two rounds of multiply and xor-shift, good avalanche), so that a whole row
// of draws vectorises and any pixel's bits can be had again without replaying a stream.
inline std::uint32_t PixelBits(std::uint32_t frameKey, std::uint32_t pixel) {
  std::uint32_t x = frameKey ^ (pixel * 0x9E3779B9u);
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A stream seeded from a seed and a salt (frame number, map name) that no two salts share.
std::uint64_t NoiseSeed(std::uint64_t seed, std::uint64_t salt);

class NoiseTables {
 public:
  static const NoiseTables& Get();

  // Standard normal values at 4096 equally likely quantiles, scaled to variance exactly 1.
  static constexpr int kNormalBits = 12;
  std::array<float, 1 << kNormalBits> normal{};

  // Poisson draws for means below kPoissonLimit, the mean taken in steps of 1/kPoissonSteps:
  // cumulative probabilities as 32-bit fractions.
  static constexpr int kPoissonLimit = 24;
  static constexpr int kPoissonSteps = 32;
  static constexpr int kPoissonMaxCount = 72;
  std::vector<std::uint32_t> poissonCdf;  // [mean step][count]

  int Poisson(float mean, std::uint32_t uniform) const {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the mean is never negative, and this runs
    // per pixel, where lround would cost more than the rounding it corrects.
    const int step = static_cast<int>(mean * kPoissonSteps + 0.5f);
    const std::uint32_t* cdf =
        poissonCdf.data() + static_cast<std::size_t>(step) * kPoissonMaxCount;
    int k = 0;
    while (k < kPoissonMaxCount - 1 && uniform >= cdf[k]) ++k;
    return k;
  }

 private:
  NoiseTables();
};

}  // namespace tessaro

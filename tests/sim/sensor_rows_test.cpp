// The simulated sensor's rows: the AVX2 path gives the portable path's bytes, and the codes
// follow the light.
#include "sim/sensor_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tessaro {
namespace {

struct RowFixture {
  explicit RowFixture(std::size_t width)
      : phi(width),
        dsnu(width),
        bits(width),
        shot(width),
        read(width),
        means(width),
        index(width),
        out(width) {
    for (int i = 0; i < kLutSize; ++i)
      lut[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 16);
    for (std::size_t x = 0; x < width; ++x) {
      // From the Poisson's means (a few electrons) to beyond the full well, with the offsets.
      phi[x] = static_cast<float>(x * x % 997) * 40.0f;
      dsnu[x] = static_cast<float>(static_cast<int>(x % 7) - 3) * 0.7f;
    }
  }
  ExposeRow Row(std::uint32_t key) {
    return ExposeRow{.tables = &NoiseTables::Get(),
                     .frameKey = key,
                     .firstPixel = 5000,
                     .phi = phi.data(),
                     .dsnu = dsnu.data(),
                     .rowTime = 0.1f,
                     .darkMean = 0.5f,
                     .fullWell = 3000,
                     .readSigma = 5,
                     .toIndex = 0.6f,
                     .blackIndex = 256.5f,
                     .bits = bits.data(),
                     .shot = shot.data(),
                     .read = read.data(),
                     .means = means.data(),
                     .index = index.data(),
                     .lut = lut.data(),
                     .out = out.data()};
  }
  std::array<std::uint8_t, kLutSize> lut{};
  std::vector<float> phi, dsnu;
  std::vector<std::uint32_t> bits;
  std::vector<float> shot, read, means;
  std::vector<std::int32_t> index;
  std::vector<std::uint8_t> out;
};

// Catches an AVX2 path whose arithmetic, draws or tail differ from the portable one (frames
// would then depend on the processor, not only on the seed), and a row that ignores its light.
TEST(SensorRowsTest, PathsGiveTheSameCodes) {
  constexpr std::size_t kWidth = 203;  // not a whole number of vectors
  RowFixture portable(kWidth), best(kWidth);
  for (const std::uint32_t key : {1u, 0xDEADBEEFu}) {
    ExposePixels(portable.Row(key), kWidth, SensorPath::kPortable);
    ExposePixels(best.Row(key), kWidth, BestSensorPath());
    EXPECT_EQ(portable.out, best.out) << key;
    EXPECT_EQ(portable.index, best.index) << key;
  }
  // The darkest pixel (about one electron and the read noise) sits at the black level's code,
  // the brightest is clipped at the full well's: 256.5 + 3000 x 0.6 table steps of 16 a code.
  std::size_t dimmest = 0, brightest = 0;
  for (std::size_t x = 0; x < kWidth; ++x) {
    if (portable.phi[x] < portable.phi[dimmest]) dimmest = x;
    if (portable.phi[x] > portable.phi[brightest]) brightest = x;
  }
  EXPECT_NEAR(portable.out[dimmest], 16, 1);
  EXPECT_NEAR(portable.out[brightest], (256.5 + 3000 * 0.6) / 16, 1);
}

}  // namespace
}  // namespace tessaro

// The sensor's rows: a portable form the compiler vectorises, and an AVX2 one that also gathers
// the normal table's values (which the compiler will not do by itself).
#include "sim/sensor_rows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {

constexpr unsigned kMask = (1u << NoiseTables::kNormalBits) - 1;

// The Gaussian part of the draws and the arithmetic from `from` on.
void GaussianPortable(const ExposeRow& r, std::size_t from, std::size_t width) {
  // Everything in locals: the byte stores elsewhere could otherwise alias the row's fields.
  const float* normal = r.tables->normal.data();
  const float* phi = r.phi;
  const float* dsnu = r.dsnu;
  std::uint32_t* bits = r.bits;
  float* shot = r.shot;
  float* read = r.read;
  float* means = r.means;
  std::int32_t* index = r.index;
  const std::uint32_t key = r.frameKey, first = r.firstPixel;
  const float rowTime = r.rowTime, darkMean = r.darkMean, fullWell = r.fullWell;
  const float readSigma = r.readSigma, toIndex = r.toIndex, blackIndex = r.blackIndex;
  const float top = static_cast<float>(kLutSize - 1);
  for (std::size_t x = from; x < width; ++x)
    bits[x] = PixelBits(key, first + static_cast<std::uint32_t>(x));
  for (std::size_t x = from; x < width; ++x) {
    shot[x] = normal[bits[x] & kMask];
    read[x] = normal[(bits[x] >> NoiseTables::kNormalBits) & kMask];
  }
  for (std::size_t x = from; x < width; ++x) {
    // Never below 0 (a response map far from 1 could take it there), so the root is defined.
    const float mean = std::max(phi[x] * rowTime + darkMean, 0.0f);
    means[x] = mean;
    // Gaussian for large means: the Poisson's variance is its mean.
    float electrons = mean + std::sqrt(mean) * shot[x];
    electrons = std::min(electrons + dsnu[x], fullWell) + readSigma * read[x];
    index[x] =
        static_cast<std::int32_t>(std::min(std::max(blackIndex + electrons * toIndex, 0.0f), top));
  }
}

#if defined(__x86_64__)
// The same, eight pixels at a time; returns how many it did.
__attribute__((target("avx2"))) std::size_t GaussianAvx2(const ExposeRow& r, std::size_t width) {
  const float* normal = r.tables->normal.data();
  const __m256i golden = _mm256_set1_epi32(static_cast<int>(0x9E3779B9u));
  const __m256i m1 = _mm256_set1_epi32(0x7FEB352D);
  const __m256i m2 = _mm256_set1_epi32(static_cast<int>(0x846CA68Bu));
  const __m256i key = _mm256_set1_epi32(static_cast<int>(r.frameKey));
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(kMask));
  const __m256i step = _mm256_set1_epi32(8);
  __m256i pixel = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(r.firstPixel)),
                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 rowTime = _mm256_set1_ps(r.rowTime), darkMean = _mm256_set1_ps(r.darkMean);
  const __m256 fullWell = _mm256_set1_ps(r.fullWell), readSigma = _mm256_set1_ps(r.readSigma);
  const __m256 toIndex = _mm256_set1_ps(r.toIndex), blackIndex = _mm256_set1_ps(r.blackIndex);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(static_cast<float>(kLutSize - 1));
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8, pixel = _mm256_add_epi32(pixel, step)) {
    __m256i h = _mm256_xor_si256(key, _mm256_mullo_epi32(pixel, golden));
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
    h = _mm256_mullo_epi32(h, m1);
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
    h = _mm256_mullo_epi32(h, m2);
    h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.bits + x), h);
    const __m256 shot = _mm256_i32gather_ps(normal, _mm256_and_si256(h, mask), 4);
    const __m256 read = _mm256_i32gather_ps(
        normal, _mm256_and_si256(_mm256_srli_epi32(h, NoiseTables::kNormalBits), mask), 4);
    _mm256_storeu_ps(r.read + x, read);
    const __m256 mean = _mm256_max_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(r.phi + x), rowTime), darkMean), zero);
    _mm256_storeu_ps(r.means + x, mean);
    __m256 electrons = _mm256_add_ps(mean, _mm256_mul_ps(_mm256_sqrt_ps(mean), shot));
    electrons = _mm256_add_ps(
        _mm256_min_ps(_mm256_add_ps(electrons, _mm256_loadu_ps(r.dsnu + x)), fullWell),
        _mm256_mul_ps(readSigma, read));
    const __m256 at = _mm256_min_ps(
        _mm256_max_ps(_mm256_add_ps(blackIndex, _mm256_mul_ps(electrons, toIndex)), zero), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.index + x), _mm256_cvttps_epi32(at));
  }
  return x;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#else
std::size_t GaussianAvx2(const ExposeRow&, std::size_t) { return 0; }
bool HasAvx2() { return false; }
#endif

}  // namespace

SensorPath BestSensorPath() { return HasAvx2() ? SensorPath::kAvx2 : SensorPath::kPortable; }

void ExposePixels(const ExposeRow& r, std::size_t width, SensorPath path) {
  const std::size_t done = path == SensorPath::kAvx2 && HasAvx2() ? GaussianAvx2(r, width) : 0;
  GaussianPortable(r, done, width);
  // The tone table for the rest, then the few pixels whose mean is too low for the Gaussian
  // are drawn from the Poisson.
  const std::uint8_t* lut = r.lut;
  std::uint8_t* out = r.out;
  const std::int32_t* index = r.index;
  // (Gathering the table's bytes eight at a time costs more here than reading them one by one.)
  for (std::size_t x = 0; x < width; ++x) out[x] = lut[static_cast<std::size_t>(index[x])];
  const float top = static_cast<float>(kLutSize - 1);
  const float* means = r.means;
  for (std::size_t x = 0; x < width; ++x) {
    if (means[x] < NoiseTables::kPoissonLimit) {
      // Another 32 bits of the pixel's own for the Poisson's uniform.
      const std::uint32_t uniform = PixelBits(r.bits[x], 0x2545F491u);
      float electrons = static_cast<float>(r.tables->Poisson(r.means[x], uniform));
      electrons = std::min(electrons + r.dsnu[x], r.fullWell) + r.readSigma * r.read[x];
      const auto at = static_cast<std::int32_t>(
          std::min(std::max(r.blackIndex + electrons * r.toIndex, 0.0f), top));
      out[x] = lut[static_cast<std::size_t>(at)];
    }
  }
}

}  // namespace tessaro

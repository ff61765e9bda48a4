// The noise tables, built once.
#include "sim/sensor_noise.h"

#include <cmath>

namespace tessaro {
namespace {

// Acklam's rational approximation of the normal quantile (relative error below 1.2e-9).
double NormalQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  // Lower tail: p must be above 0, since log(0) is infinite. The upper tail reuses this branch by
  // symmetry.
  if (p < 0.02425) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  if (p > 1 - 0.02425) return -NormalQuantile(1 - p);
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

}  // namespace

// With the seed fixed, distinct salts give distinct results: the multipliers are odd and each
// xor-shift can be undone, so every step is one-to-one modulo 2^64. Unsigned wraparound is relied
// on.
std::uint64_t NoiseSeed(std::uint64_t seed, std::uint64_t salt) {
  std::uint64_t x =
      seed * 0x9E3779B97F4A7C15ull + salt * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

const NoiseTables& NoiseTables::Get() {
  // Built on the first call; the language makes concurrent first calls wait for that one
  // construction.
  static const NoiseTables tables;
  return tables;
}

NoiseTables::NoiseTables() {
  constexpr int n = 1 << kNormalBits;
  double sumSquares = 0;
  for (int i = 0; i < n; ++i) {
    // The midpoint of each slice keeps p off 0 and 1: i = 0 gives 0.5 / 4096, about 0.000122.
    const double z = NormalQuantile((i + 0.5) / n);
    normal[static_cast<std::size_t>(i)] = static_cast<float>(z);
    sumSquares += z * z;
  }
  // The quantiles' tails are cut at about 3.5 sigma: scale so that the variance is 1.
  const double scale = std::sqrt(n / sumSquares);
  for (float& z : normal) z = static_cast<float>(z * scale);

  // The extra row is for means that round up to the limit: 23.99 * 32 + 0.5 truncates to step 768,
  // the last of 769.
  const int steps = kPoissonLimit * kPoissonSteps + 1;
  poissonCdf.resize(static_cast<std::size_t>(steps) * kPoissonMaxCount);
  for (int s = 0; s < steps; ++s) {
    const double mean = static_cast<double>(s) / kPoissonSteps;
    double p = std::exp(-mean), cumulative = 0;
    for (int k = 0; k < kPoissonMaxCount; ++k) {
      cumulative += p;
      // Turns P(k) into P(k + 1) without factorials, after P(k) has been summed: for mean 2, 0.135
      // becomes 0.271.
      p *= mean / (k + 1);
      const double scaled = std::min(cumulative, 1.0) * 4294967296.0;
      // A probability of 1 scales to 2^32, which 32 bits cannot hold, so the top saturates; 0.5 is
      // stored as 2147483648.
      poissonCdf[static_cast<std::size_t>(s) * kPoissonMaxCount + static_cast<std::size_t>(k)] =
          scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
    }
  }
}

}  // namespace tessaro

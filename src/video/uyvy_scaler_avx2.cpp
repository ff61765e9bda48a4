// The column pick with AVX2 permutes: eight destination pixels from the sixteen source pixels
// that start at their first column. Gathers would be simpler but run microcoded (slow) on many
// processors, so a block whose columns reach further goes the scalar way.
#include <immintrin.h>

#include "video/column_pick.h"

namespace tessaro {

int PickColumnsAvx2(const std::uint32_t* row, int rowLength, const std::int32_t* columns,
                    std::uint32_t* out, int n) {
  const __m256i fifteen = _mm256_set1_epi32(15);
  const __m256i minusOne = _mm256_set1_epi32(-1);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const int first = columns[x];
    const __m256i wanted = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
    const __m256i local = _mm256_sub_epi32(wanted, _mm256_set1_epi32(first));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(local, fifteen), _mm256_cmpgt_epi32(minusOne, local));
    if (first < 0 || first > rowLength - 16 || _mm256_movemask_epi8(outside) != 0) {
      for (int i = x; i < x + 8; ++i) out[i] = row[columns[i]];
      continue;
    }
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + 8));
    // vpermd looks at the low three bits; bit 3 says which half of the sixteen.
    const __m256 fromLow = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, local));
    const __m256 fromHigh = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, local));
    const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(local, 28));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_castps_si256(_mm256_blendv_ps(fromLow, fromHigh, upper)));
  }
  return x;
}

}  // namespace tessaro

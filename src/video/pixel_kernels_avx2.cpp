// The kernels on AVX2. This file alone is compiled for it, and holds nothing that runs before the
// processor has been asked (that is done elsewhere, in code built for the baseline).
#include <immintrin.h>

#include "video/pixel_kernels_simd.h"

namespace tessaro::pixel {
namespace {

// Byte shuffles that spread 16 pixels of three channels over 48 bytes: for output register t,
// channel c, byte i takes pixel (16 t + i) / 3 when (16 t + i) % 3 == c, else zero (0x80).
struct SpreadMasks {
  alignas(32) std::uint8_t bytes[3][3][32] = {};
  constexpr SpreadMasks() {
    for (int t = 0; t < 3; ++t) {
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 32; ++i) {
          const int k = 16 * t + i % 16;
          bytes[t][c][i] = static_cast<std::uint8_t>(k % 3 == c ? k / 3 : 0x80);
        }
      }
    }
  }
};
constexpr SpreadMasks kSpread;

struct Avx2 {
  using Reg = __m256i;
  static constexpr std::size_t kBytes = 32;

  static Reg Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void Store(void* p, Reg v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  // 32 pixels as (0..7, 16..23) and (8..15, 24..31): the lane-wise pack of the two gives
  // 0..15 in the low lane and 16..31 in the high one, in order.
  static void LoadPackPair(const std::uint8_t* p, Reg& a, Reg& b) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    a = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(q)), _mm_loadu_si128(q + 2),
                                1);
    b = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(q + 1)),
                                _mm_loadu_si128(q + 3), 1);
  }
  // 16 bytes to 16-bit lanes.
  static Reg LoadWiden(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }

  static Reg Zero() { return _mm256_setzero_si256(); }
  static Reg Set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static Reg Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static Reg Set32(int v) { return _mm256_set1_epi32(v); }
  static Reg SetPair16(int even, int odd) { return _mm256_set1_epi32((odd << 16) | even); }

  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static Reg Sub8(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg Add64(Reg a, Reg b) { return _mm256_add_epi64(a, b); }
  static Reg SubsU8(Reg a, Reg b) { return _mm256_subs_epu8(a, b); }
  static Reg SubsU16(Reg a, Reg b) { return _mm256_subs_epu16(a, b); }
  static Reg MulLo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  static Reg MulHi16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
  static Reg MAdd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
  static Reg Min16(Reg a, Reg b) { return _mm256_min_epi16(a, b); }
  static Reg MinU8(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
  static Reg MaxU8(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
  static Reg CmpEq8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg Sad(Reg a, Reg b) { return _mm256_sad_epu8(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
  static Reg PackS32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm256_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm256_unpackhi_epi8(a, b); }
  template <int n>
  static Reg Srli16(Reg v) {
    return _mm256_srli_epi16(v, n);
  }
  template <int n>
  static Reg Slli16(Reg v) {
    return _mm256_slli_epi16(v, n);
  }
  template <int n>
  static Reg Srai16(Reg v) {
    return _mm256_srai_epi16(v, n);
  }
  template <int n>
  static Reg Srli32(Reg v) {
    return _mm256_srli_epi32(v, n);
  }
  template <int n>
  static Reg Srli64(Reg v) {
    return _mm256_srli_epi64(v, n);
  }
  template <int imm>
  static Reg ShuffleLoHi(Reg v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, imm), imm);
  }

  // 32 pixels of three channels to 96 bytes c0 c1 c2 per pixel: each 128-bit lane spreads its
  // 16 pixels over three registers, which are then stored lane by lane in order.
  static void StoreRgb(std::uint8_t* p, Reg c0, Reg c1, Reg c2) {
    Reg out[3];
    for (int t = 0; t < 3; ++t) {
      out[t] = _mm256_or_si256(
          _mm256_or_si256(_mm256_shuffle_epi8(c0, Mask(t, 0)), _mm256_shuffle_epi8(c1, Mask(t, 1))),
          _mm256_shuffle_epi8(c2, Mask(t, 2)));
    }
    Store(p, _mm256_permute2x128_si256(out[0], out[1], 0x20));
    Store(p + 32, _mm256_permute2x128_si256(out[2], out[0], 0x30));
    Store(p + 64, _mm256_permute2x128_si256(out[1], out[2], 0x31));
  }

 private:
  static Reg Mask(int t, int c) { return Load(kSpread.bytes[t][c]); }
};

constexpr Kernels kAvx2 = simd::MakeKernels<Avx2>(SimdLevel::kAvx2);

}  // namespace

const Kernels* BuiltAvx2Kernels() { return &kAvx2; }

}  // namespace tessaro::pixel

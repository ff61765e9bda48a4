// The kernels on AVX-512 (F and BW). This file alone is compiled for it, and holds nothing that
// runs before the processor has been asked (that is done elsewhere, in code built for the
// baseline).
// GCC 12's AVX-512 intrinsics pass an undefined register as the unused merge source of their
// masked builtins, which its own flow analysis then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "video/pixel_kernels_simd.h"

namespace tessaro::pixel {
namespace {

// Byte shuffles that spread 16 pixels of three channels over 48 bytes in every 128-bit lane: for
// output register t, channel c, byte i takes pixel (16 t + i) / 3 when (16 t + i) % 3 == c, else
// zero (0x80).
struct SpreadMasks {
  alignas(64) std::uint8_t bytes[3][3][64] = {};
  constexpr SpreadMasks() {
    for (int t = 0; t < 3; ++t) {
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 64; ++i) {
          const int k = 16 * t + i % 16;
          bytes[t][c][i] = static_cast<std::uint8_t>(k % 3 == c ? k / 3 : 0x80);
        }
      }
    }
  }
};
constexpr SpreadMasks kSpread;

struct Avx512 {
  using Reg = __m512i;
  static constexpr std::size_t kBytes = 64;

  static Reg Load(const void* p) { return _mm512_loadu_si512(p); }
  static void Store(void* p, Reg v) { _mm512_storeu_si512(p, v); }
  // 64 pixels as the 8-pixel pieces (0, 2, 4, 6) and (1, 3, 5, 7): the lane-wise pack of the
  // two gives pieces 0 1 | 2 3 | 4 5 | 6 7, in order.
  static void LoadPackPair(const std::uint8_t* p, Reg& a, Reg& b) {
    const Reg low = Load(p);
    const Reg high = Load(p + 64);
    a = _mm512_shuffle_i64x2(low, high, 0x88);
    b = _mm512_shuffle_i64x2(low, high, 0xDD);
  }
  // 32 bytes to 16-bit lanes.
  static Reg LoadWiden(const std::uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }

  static Reg Zero() { return _mm512_setzero_si512(); }
  static Reg Set8(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  static Reg Set16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  static Reg Set32(int v) { return _mm512_set1_epi32(v); }
  static Reg SetPair16(int even, int odd) { return _mm512_set1_epi32((odd << 16) | even); }

  static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
  static Reg Sub8(Reg a, Reg b) { return _mm512_sub_epi8(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
  static Reg Add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
  static Reg Add64(Reg a, Reg b) { return _mm512_add_epi64(a, b); }
  static Reg SubsU8(Reg a, Reg b) { return _mm512_subs_epu8(a, b); }
  static Reg SubsU16(Reg a, Reg b) { return _mm512_subs_epu16(a, b); }
  static Reg MulLo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
  static Reg MulHi16(Reg a, Reg b) { return _mm512_mulhi_epi16(a, b); }
  static Reg MAdd16(Reg a, Reg b) { return _mm512_madd_epi16(a, b); }
  static Reg Min16(Reg a, Reg b) { return _mm512_min_epi16(a, b); }
  static Reg MinU8(Reg a, Reg b) { return _mm512_min_epu8(a, b); }
  static Reg MaxU8(Reg a, Reg b) { return _mm512_max_epu8(a, b); }
  static Reg CmpEq8(Reg a, Reg b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  static Reg Sad(Reg a, Reg b) { return _mm512_sad_epu8(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
  static Reg PackS32(Reg a, Reg b) { return _mm512_packs_epi32(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm512_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm512_unpackhi_epi8(a, b); }
  template <int n>
  static Reg Srli16(Reg v) {
    return _mm512_srli_epi16(v, n);
  }
  template <int n>
  static Reg Slli16(Reg v) {
    return _mm512_slli_epi16(v, n);
  }
  template <int n>
  static Reg Srai16(Reg v) {
    return _mm512_srai_epi16(v, n);
  }
  template <int n>
  static Reg Srli32(Reg v) {
    return _mm512_srli_epi32(v, n);
  }
  template <int n>
  static Reg Srli64(Reg v) {
    return _mm512_srli_epi64(v, n);
  }
  template <int imm>
  static Reg ShuffleLoHi(Reg v) {
    return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(v, imm), imm);
  }

  // 64 pixels of three channels to 192 bytes c0 c1 c2 per pixel: each 128-bit lane spreads its
  // 16 pixels over three registers, whose 16-byte pieces are then put in order by permutes.
  static void StoreRgb(std::uint8_t* p, Reg c0, Reg c1, Reg c2) {
    Reg o[3];
    for (int t = 0; t < 3; ++t) {
      o[t] = _mm512_or_si512(
          _mm512_or_si512(_mm512_shuffle_epi8(c0, Mask(t, 0)), _mm512_shuffle_epi8(c1, Mask(t, 1))),
          _mm512_shuffle_epi8(c2, Mask(t, 2)));
    }
    // Piece (lane L, register t) goes to place 3 L + t; indexes are 64-bit words, 8..15 from the
    // second source.
    const Reg first =
        _mm512_permutex2var_epi64(o[0], _mm512_setr_epi64(0, 1, 8, 9, 0, 0, 2, 3), o[1]);
    Store(p, _mm512_permutex2var_epi64(first, _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 6, 7), o[2]));
    const Reg second =
        _mm512_permutex2var_epi64(o[1], _mm512_setr_epi64(2, 3, 0, 0, 12, 13, 4, 5), o[0]);
    Store(p + 64,
          _mm512_permutex2var_epi64(second, _mm512_setr_epi64(0, 1, 10, 11, 4, 5, 6, 7), o[2]));
    const Reg third =
        _mm512_permutex2var_epi64(o[0], _mm512_setr_epi64(0, 0, 6, 7, 14, 15, 0, 0), o[1]);
    Store(p + 128,
          _mm512_permutex2var_epi64(third, _mm512_setr_epi64(12, 13, 2, 3, 4, 5, 14, 15), o[2]));
  }

 private:
  static Reg Mask(int t, int c) { return Load(kSpread.bytes[t][c]); }
};

constexpr Kernels kAvx512 = simd::MakeKernels<Avx512>(SimdLevel::kAvx512);

}  // namespace

const Kernels* BuiltAvx512Kernels() { return &kAvx512; }

}  // namespace tessaro::pixel

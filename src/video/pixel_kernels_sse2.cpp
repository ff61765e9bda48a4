// The kernels on SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "video/pixel_kernels_simd.h"

namespace tessaro::pixel {
namespace {

struct Sse2 {
  using Reg = __m128i;
  static constexpr std::size_t kBytes = 16;

  static Reg Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, Reg v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  // 16 pixels: the two halves packed together give them in order as they are.
  static void LoadPackPair(const std::uint8_t* p, Reg& a, Reg& b) {
    a = Load(p);
    b = Load(p + 16);
  }
  // 8 bytes to 16-bit lanes.
  static Reg LoadWiden(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
  }

  static Reg Zero() { return _mm_setzero_si128(); }
  static Reg Set8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static Reg Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static Reg Set32(int v) { return _mm_set1_epi32(v); }
  static Reg SetPair16(int even, int odd) { return _mm_set1_epi32((odd << 16) | even); }

  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static Reg Sub8(Reg a, Reg b) { return _mm_sub_epi8(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  static Reg Add64(Reg a, Reg b) { return _mm_add_epi64(a, b); }
  static Reg SubsU8(Reg a, Reg b) { return _mm_subs_epu8(a, b); }
  static Reg SubsU16(Reg a, Reg b) { return _mm_subs_epu16(a, b); }
  static Reg MulLo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
  static Reg MulHi16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
  static Reg MAdd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
  static Reg Min16(Reg a, Reg b) { return _mm_min_epi16(a, b); }
  static Reg MinU8(Reg a, Reg b) { return _mm_min_epu8(a, b); }
  static Reg MaxU8(Reg a, Reg b) { return _mm_max_epu8(a, b); }
  static Reg CmpEq8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg Sad(Reg a, Reg b) { return _mm_sad_epu8(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
  static Reg PackS32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm_unpackhi_epi8(a, b); }
  template <int n>
  static Reg Srli16(Reg v) {
    return _mm_srli_epi16(v, n);
  }
  template <int n>
  static Reg Slli16(Reg v) {
    return _mm_slli_epi16(v, n);
  }
  template <int n>
  static Reg Srai16(Reg v) {
    return _mm_srai_epi16(v, n);
  }
  template <int n>
  static Reg Srli32(Reg v) {
    return _mm_srli_epi32(v, n);
  }
  template <int n>
  static Reg Srli64(Reg v) {
    return _mm_srli_epi64(v, n);
  }
  template <int imm>
  static Reg ShuffleLoHi(Reg v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, imm), imm);
  }

  // 16 pixels of three channels to 48 bytes c0 c1 c2 per pixel. Without a byte shuffle: four
  // pixels at a time as 32-bit c0 c1 c2 0, squeezed to 12 bytes by shifts, and the four 12-byte
  // pieces joined by whole-register byte shifts.
  static void StoreRgb(std::uint8_t* p, Reg c0, Reg c1, Reg c2) {
    const Reg zero = _mm_setzero_si128();
    const Reg c01Low = _mm_unpacklo_epi8(c0, c1);
    const Reg c01High = _mm_unpackhi_epi8(c0, c1);
    const Reg c2Low = _mm_unpacklo_epi8(c2, zero);
    const Reg c2High = _mm_unpackhi_epi8(c2, zero);
    const Reg x0 = Squeeze(_mm_unpacklo_epi16(c01Low, c2Low));
    const Reg x1 = Squeeze(_mm_unpackhi_epi16(c01Low, c2Low));
    const Reg x2 = Squeeze(_mm_unpacklo_epi16(c01High, c2High));
    const Reg x3 = Squeeze(_mm_unpackhi_epi16(c01High, c2High));
    Store(p, _mm_or_si128(x0, _mm_slli_si128(x1, 12)));
    Store(p + 16, _mm_or_si128(_mm_srli_si128(x1, 4), _mm_slli_si128(x2, 8)));
    Store(p + 32, _mm_or_si128(_mm_srli_si128(x2, 8), _mm_slli_si128(x3, 4)));
  }

 private:
  // Four 4-byte pixels (fourth byte 0) to 12 bytes at the start of the register, zeros after.
  static Reg Squeeze(Reg v) {
    const Reg first = _mm_set1_epi64x(0x0000000000FFFFFF);
    const Reg second = _mm_set1_epi64x(0x0000FFFFFF000000);
    // Each 64-bit half: its first pixel in bytes 0..2, its second moved down to bytes 3..5.
    const Reg halves =
        _mm_or_si128(_mm_and_si128(v, first), _mm_and_si128(_mm_srli_epi64(v, 8), second));
    return _mm_or_si128(_mm_move_epi64(halves),
                        _mm_slli_si128(_mm_unpackhi_epi64(halves, _mm_setzero_si128()), 6));
  }
};

constexpr Kernels kSse2 = simd::MakeKernels<Sse2>(SimdLevel::kSse2);

}  // namespace

const Kernels* BuiltSse2Kernels() { return &kSse2; }

}  // namespace tessaro::pixel

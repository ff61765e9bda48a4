// The vector kernels, written once over a traits type V that wraps one instruction set's
// registers (SSE2, AVX2, AVX-512). Every operation V offers works inside 128-bit lanes; where the
// order of pixels matters (planes, packed output) V's loads arrange the lanes so that it comes out
// right. Included only by the per-instruction-set files, each of which gives V internal linkage,
// so these instances never mix between them; for the same reason the kernels call no inline
// function of a shared header (an out-of-line copy compiled for AVX2 could be the one the linker
// keeps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/pixel_kernels.h"

namespace tessaro::pixel::simd {

// The snapshot's truncated products in 16-bit fixed point: with c = value - 128, each offset is
// mulhi(c << 3, M) = floor(c * M / 8192), plus one for negative c (their product is never a
// whole number, so truncation toward zero is the floor plus one), minus for the green ones:
//   blue from U   2.018 c  M = 16531      red from V     1.596 c  M = 13075
//   green from U -0.391 c  M = 3204       green from V  -0.813 c  M = 6658
// The test over every Y, U, V triple shows these equal the tables.
inline constexpr int kBlueFromU = 16531;
inline constexpr int kRedFromV = 13075;
inline constexpr int kGreenFromU = 3204;
inline constexpr int kGreenFromV = 6658;

template <class V>
struct Rgb16 {
  typename V::Reg y, r, g, b;  // 16-bit lanes; r, g, b before the clamp to 0..255
};

// V::kBytes / 2 pixels of one UYVY register to Y and unclamped R, G, B in 16-bit lanes.
template <class V>
inline Rgb16<V> Convert(typename V::Reg raw) {
  using Reg = typename V::Reg;
  Rgb16<V> p;
  p.y = V::template Srli16<8>(raw);
  const Reg chroma = V::And(raw, V::Set16(0x00FF));  // U and V in alternate lanes
  // luma = ((Y limited to 16..239) - 16) * 146 >> 7; the product stays below 32768.
  Reg luma = V::Min16(V::SubsU16(p.y, V::Set16(16)), V::Set16(223));
  luma = V::template Srli16<7>(V::MulLo16(luma, V::Set16(146)));
  const Reg c8 = V::template Slli16<3>(V::Sub16(chroma, V::Set16(128)));
  const Reg negative = V::template Srai16<15>(c8);
  const Reg blueRed = V::Sub16(V::MulHi16(c8, V::SetPair16(kBlueFromU, kRedFromV)), negative);
  const Reg greens = V::Sub16(V::MulHi16(c8, V::SetPair16(kGreenFromU, kGreenFromV)), negative);
  // Both green offsets of a pair in one 32-bit lane; its low half is what the pixels take.
  const Reg greenSum = V::MAdd16(greens, V::Set16(1));
  // Each pair's offsets to both of its pixels: lanes (0, 0, 2, 2) and (1, 1, 3, 3).
  p.b = V::Add16(luma, V::template ShuffleLoHi<0xA0>(blueRed));
  p.r = V::Add16(luma, V::template ShuffleLoHi<0xF5>(blueRed));
  p.g = V::Sub16(luma, V::template ShuffleLoHi<0xA0>(greenSum));
  return p;
}

// Packed 3-byte pixels, V::kBytes pixels per block.
template <class V, bool kRgbOrder>
std::size_t ToPacked(const std::uint8_t* uyvy, std::uint8_t* out, std::size_t pixels) {
  using Reg = typename V::Reg;
  constexpr std::size_t kBlock = V::kBytes;
  std::size_t done = 0;
  for (; done + kBlock <= pixels; done += kBlock) {
    Reg a, b;
    V::LoadPackPair(uyvy + done * 2, a, b);
    const Rgb16<V> pa = Convert<V>(a);
    const Rgb16<V> pb = Convert<V>(b);
    // The saturating pack is the clamp to 0..255.
    const Reg red = V::PackUs16(pa.r, pb.r);
    const Reg green = V::PackUs16(pa.g, pb.g);
    const Reg blue = V::PackUs16(pa.b, pb.b);
    if constexpr (kRgbOrder) {
      V::StoreRgb(out + done * 3, red, green, blue);
    } else {
      V::StoreRgb(out + done * 3, blue, green, red);
    }
  }
  return done;
}

template <class V>
std::size_t ToPlanes(const std::uint8_t* uyvy, std::size_t pixels, std::uint8_t* y, std::uint8_t* r,
                     std::uint8_t* g, std::uint8_t* b, std::uint8_t* chroma) {
  using Reg = typename V::Reg;
  constexpr std::size_t kBlock = V::kBytes;
  const Reg lowByte = V::Set32(0xFF);
  std::size_t done = 0;
  for (; done + kBlock <= pixels; done += kBlock) {
    Reg ra, rb;
    V::LoadPackPair(uyvy + done * 2, ra, rb);
    const Rgb16<V> pa = Convert<V>(ra);
    const Rgb16<V> pb = Convert<V>(rb);
    V::Store(y + done, V::PackUs16(pa.y, pb.y));
    V::Store(r + done, V::PackUs16(pa.r, pb.r));
    V::Store(g + done, V::PackUs16(pa.g, pb.g));
    V::Store(b + done, V::PackUs16(pa.b, pb.b));
    // U of each pair from bits 0..7 of its 32-bit lane, V from bits 16..23; two packs leave
    // 8 U then 8 V in every 16 bytes.
    const Reg u = V::PackS32(V::And(ra, lowByte), V::And(rb, lowByte));
    const Reg v = V::PackS32(V::And(V::template Srli32<16>(ra), lowByte),
                             V::And(V::template Srli32<16>(rb), lowByte));
    V::Store(chroma + done, V::PackUs16(u, v));
  }
  return done;
}

// Each 64-bit lane: the sum of its two 32-bit lanes (taken as unsigned).
template <class V>
typename V::Reg Widen32(typename V::Reg v32) {
  const typename V::Reg low32 = V::template Srli64<32>(V::Set8(-1));
  return V::Add64(V::And(v32, low32), V::template Srli64<32>(v32));
}

template <class V>
std::size_t Accumulate(const std::uint8_t* bytes, std::size_t n, LaneSums& lanes) {
  using Reg = typename V::Reg;
  const std::size_t vectors = n / V::kBytes;
  if (vectors == 0) return 0;
  const Reg zero = V::Zero();
  const Reg full = V::Set8(-1);
  Reg sum = V::Load(lanes.sum), zeros = V::Load(lanes.atZero), fulls = V::Load(lanes.atFull);
  Reg squaresEven = V::Load(lanes.squaresEven), squaresOdd = V::Load(lanes.squaresOdd);
  Reg low = V::Load(lanes.min), high = V::Load(lanes.max);
  std::size_t i = 0;
  while (i < vectors) {
    // Byte counters hold 255 vectors; 32-bit squares many more.
    const std::size_t end = vectors - i > 255 ? i + 255 : vectors;
    Reg zeros8 = zero, fulls8 = zero, squaresEven32 = zero, squaresOdd32 = zero;
    for (; i < end; ++i) {
      const Reg x = V::Load(bytes + i * V::kBytes);
      sum = V::Add64(sum, V::Sad(x, zero));
      // The low 8 bytes of every 128 bits are an even group, the high 8 an odd one.
      const Reg lo = V::UnpackLo8(x, zero);
      const Reg hi = V::UnpackHi8(x, zero);
      squaresEven32 = V::Add32(squaresEven32, V::MAdd16(lo, lo));
      squaresOdd32 = V::Add32(squaresOdd32, V::MAdd16(hi, hi));
      low = V::MinU8(low, x);
      high = V::MaxU8(high, x);
      zeros8 = V::Sub8(zeros8, V::CmpEq8(x, zero));
      fulls8 = V::Sub8(fulls8, V::CmpEq8(x, full));
    }
    zeros = V::Add64(zeros, V::Sad(zeros8, zero));
    fulls = V::Add64(fulls, V::Sad(fulls8, zero));
    squaresEven = V::Add64(squaresEven, Widen32<V>(squaresEven32));
    squaresOdd = V::Add64(squaresOdd, Widen32<V>(squaresOdd32));
  }
  V::Store(lanes.sum, sum);
  V::Store(lanes.atZero, zeros);
  V::Store(lanes.atFull, fulls);
  V::Store(lanes.squaresEven, squaresEven);
  V::Store(lanes.squaresOdd, squaresOdd);
  V::Store(lanes.min, low);
  V::Store(lanes.max, high);
  lanes.bytes += vectors * V::kBytes;
  return vectors * V::kBytes;
}

template <class V>
std::uint64_t Total64(typename V::Reg v) {
  std::uint64_t lanes[V::kBytes / 8];
  V::Store(lanes, v);
  std::uint64_t total = 0;
  for (std::uint64_t lane : lanes) total += lane;
  return total;
}

template <class V>
std::size_t SquaredDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                              std::uint64_t& sum) {
  using Reg = typename V::Reg;
  const std::size_t vectors = n / V::kBytes;
  const Reg zero = V::Zero();
  Reg total = zero;
  std::size_t i = 0;
  while (i < vectors) {
    // A vector adds at most 2 * 2 * 255^2 to a 32-bit lane.
    const std::size_t end = vectors - i > 4096 ? i + 4096 : vectors;
    Reg part = zero;
    for (; i < end; ++i) {
      const Reg x = V::Load(a + i * V::kBytes);
      const Reg y = V::Load(b + i * V::kBytes);
      const Reg d = V::Or(V::SubsU8(x, y), V::SubsU8(y, x));
      const Reg lo = V::UnpackLo8(d, zero);
      const Reg hi = V::UnpackHi8(d, zero);
      part = V::Add32(part, V::Add32(V::MAdd16(lo, lo), V::MAdd16(hi, hi)));
    }
    total = V::Add64(total, Widen32<V>(part));
  }
  sum += Total64<V>(total);
  return vectors * V::kBytes;
}

template <class V>
std::size_t Sobel(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                  std::size_t n, std::uint64_t& sum) {
  using Reg = typename V::Reg;
  constexpr std::size_t kStep = V::kBytes / 2;  // 16-bit lanes
  const Reg zero = V::Zero();
  Reg total = zero;
  std::size_t x = 1;
  while (x + kStep + 1 <= n) {
    // |Gx|, |Gy| <= 1020, so a step adds at most 4 * 1020^2 to a 32-bit lane.
    Reg part = zero;
    for (int steps = 0; steps < 256 && x + kStep + 1 <= n; ++steps, x += kStep) {
      const Reg a0 = V::LoadWiden(above + x - 1);
      const Reg a1 = V::LoadWiden(above + x);
      const Reg a2 = V::LoadWiden(above + x + 1);
      const Reg b0 = V::LoadWiden(below + x - 1);
      const Reg b1 = V::LoadWiden(below + x);
      const Reg b2 = V::LoadWiden(below + x + 1);
      const Reg r0 = V::LoadWiden(row + x - 1);
      const Reg r2 = V::LoadWiden(row + x + 1);
      const Reg gx = V::Add16(V::Add16(V::Sub16(a2, a0), V::Sub16(b2, b0)),
                              V::template Slli16<1>(V::Sub16(r2, r0)));
      const Reg gy = V::Sub16(V::Add16(V::Add16(b0, b2), V::template Slli16<1>(b1)),
                              V::Add16(V::Add16(a0, a2), V::template Slli16<1>(a1)));
      part = V::Add32(part, V::Add32(V::MAdd16(gx, gx), V::MAdd16(gy, gy)));
    }
    total = V::Add64(total, Widen32<V>(part));
  }
  sum += Total64<V>(total);
  return x - 1;
}

template <class V>
std::size_t Luma(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                 std::uint8_t* out, std::size_t n) {
  using Reg = typename V::Reg;
  const std::size_t vectors = n / V::kBytes;
  const Reg zero = V::Zero();
  const Reg wr = V::Set16(77), wg = V::Set16(150), wb = V::Set16(29), half = V::Set16(128);
  for (std::size_t i = 0; i < vectors; ++i) {
    const Reg rv = V::Load(r + i * V::kBytes);
    const Reg gv = V::Load(g + i * V::kBytes);
    const Reg bv = V::Load(b + i * V::kBytes);
    // The weighted sum stays below 65536: the 16-bit lanes wrap as unsigned and the logical
    // shift reads them so.
    const Reg lo = V::template Srli16<8>(V::Add16(
        V::Add16(V::MulLo16(V::UnpackLo8(rv, zero), wr), V::MulLo16(V::UnpackLo8(gv, zero), wg)),
        V::Add16(V::MulLo16(V::UnpackLo8(bv, zero), wb), half)));
    const Reg hi = V::template Srli16<8>(V::Add16(
        V::Add16(V::MulLo16(V::UnpackHi8(rv, zero), wr), V::MulLo16(V::UnpackHi8(gv, zero), wg)),
        V::Add16(V::MulLo16(V::UnpackHi8(bv, zero), wb), half)));
    V::Store(out + i * V::kBytes, V::PackUs16(lo, hi));
  }
  return vectors * V::kBytes;
}

template <class V>
constexpr Kernels MakeKernels(SimdLevel level) {
  return Kernels{level,         ToPacked<V, true>,    ToPacked<V, false>, ToPlanes<V>,
                 Accumulate<V>, SquaredDifference<V>, Sobel<V>,           Luma<V>};
}

}  // namespace tessaro::pixel::simd

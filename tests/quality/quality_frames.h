// Frames for the image-quality tests: UYVY pictures painted from R, G, B through the inverse of
// the snapshot's conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "video/uyvy_convert.h"

namespace tessaro::testing {

struct Yuv {
  int y, u, v;
};

// The Y, U, V whose snapshot colour is nearest to r, g, b.
inline Yuv NearestYuv(int r, int g, int b) {
  const double ey = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  const double eu = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  const double ev = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
  Yuv best{0, 0, 0};
  int bestError = 1 << 30;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int du = -4; du <= 4; ++du) {
      for (int dv = -4; dv <= 4; ++dv) {
        const int y = static_cast<int>(ey + 0.5) + dy;
        const int u = static_cast<int>(eu + 0.5) + du;
        const int v = static_cast<int>(ev + 0.5) + dv;
        if (y < 0 || y > 255 || u < 0 || u > 255 || v < 0 || v > 255) continue;
        const Bgr c = YuvToBgr(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(u),
                               static_cast<std::uint8_t>(v));
        const int error = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
        if (error < bestError) {
          bestError = error;
          best = {y, u, v};
        }
      }
    }
  }
  return best;
}

struct UyvyFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
  UyvyFrame(int w, int h, int y = 16)
      : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 2) {
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = 128;
      bytes[i + 1] = static_cast<std::uint8_t>(y);
    }
  }
  std::uint8_t& Y(int x, int y) { return bytes[(static_cast<std::size_t>(y) * width + x) * 2 + 1]; }
  // Paints a rectangle (x even, width even) one colour.
  void Fill(int x0, int y0, int w, int h, Yuv c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; x += 2) {
        std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(c.u);
        p[1] = static_cast<std::uint8_t>(c.y);
        p[2] = static_cast<std::uint8_t>(c.v);
        p[3] = static_cast<std::uint8_t>(c.y);
      }
    }
  }
};

}  // namespace tessaro::testing

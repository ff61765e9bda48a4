// Row and frame conversions on the fastest kernels this machine runs.
#include "video/uyvy_convert.h"

#include "video/pixel_kernels.h"

namespace tessaro {
namespace {

void ConvertRow(bool rgbOrder, const std::uint8_t* source, std::uint8_t* target, int width) {
  if (width < 4) return;
  // Rounds down to whole groups of four: width 10 converts 8 pixels and leaves the last 2 target
  // pixels as they were.
  const auto pixels = static_cast<std::size_t>(width / 4) * 4;
  pixel::ConvertPacked(pixel::BestKernels(), rgbOrder, source, target, pixels);
}

void ConvertFrame(bool rgbOrder, const std::uint8_t* frame, int width, int height,
                  std::uint8_t* out) {
  // A width below 2 holds no complete pixel pair, so nothing is written.
  if (frame == nullptr || out == nullptr || width < 2 || height <= 0) return;
  const pixel::Kernels& k = pixel::BestKernels();
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if (w % 2 == 0) {
    // Rows follow each other without a gap on both sides: one run over the whole frame.
    pixel::ConvertPacked(k, rgbOrder, frame, out, w * h);
    return;
  }
  for (std::size_t row = 0; row < h; ++row) {
    // The strides keep the full width while one pixel less is converted. For width 5, rows start
    // 10 bytes apart in the source and 15 in the output, and 4 pixels are written, so the last 3
    // bytes of each output row keep their old content.
    pixel::ConvertPacked(k, rgbOrder, frame + row * w * 2, out + row * w * 3, w - 1);
  }
}

}  // namespace

void UyvyRowToBgr(const std::uint8_t* source, std::uint8_t* target, int width) {
  ConvertRow(false, source, target, width);
}

void UyvyRowToRgb(const std::uint8_t* source, std::uint8_t* target, int width) {
  ConvertRow(true, source, target, width);
}

void UyvyToRgb(const std::uint8_t* frame, int width, int height, std::uint8_t* out) {
  ConvertFrame(true, frame, width, height, out);
}

void UyvyToBgr(const std::uint8_t* frame, int width, int height, std::uint8_t* out) {
  ConvertFrame(false, frame, width, height, out);
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return "scalar";
    case SimdLevel::kSse2:
      return "SSE2";
    case SimdLevel::kAvx2:
      return "AVX2";
    case SimdLevel::kAvx512:
      return "AVX-512";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// KernelsFor gives null for a level that cannot be used here.
bool SimdLevelSupported(SimdLevel level) { return pixel::KernelsFor(level) != nullptr; }

SimdLevel BestSimdLevel() { return pixel::BestKernels().level; }

void UyvyToPackedOn(SimdLevel level, bool rgbOrder, const std::uint8_t* uyvy, std::uint8_t* out,
                    std::size_t pixels) {
  const pixel::Kernels* k = pixel::KernelsFor(level);
  // A level without kernels falls back to the scalar ones, so the pixels are still converted,
  // though not on the level asked for.
  pixel::ConvertPacked(k != nullptr ? *k : pixel::ScalarKernels(), rgbOrder, uyvy, out, pixels);
}

}  // namespace tessaro

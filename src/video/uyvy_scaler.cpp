// Row by row: only the source rows that reach the destination are converted (by libyuv's
// vectorised converter), then picked column by column.
#include "video/uyvy_scaler.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>

namespace tessaro {

namespace {

// The source index under the centre of destination index i of n, for a span of `span` from `first`.
int CentreOf(int first, int span, int i, int n) {
  return first + static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * span /
                                  (2 * static_cast<std::int64_t>(n)));
}

}  // namespace

bool UyvyScaler::Draw(const std::uint8_t* frame, int width, int height, int pitch,
                      const Rect& source, std::uint32_t* dest, int destStride, int destWidth,
                      int destHeight) {
  const Rect src{std::clamp(source.left, 0, width), std::clamp(source.top, 0, height),
                 std::clamp(source.right, 0, width), std::clamp(source.bottom, 0, height)};
  if (frame == nullptr || dest == nullptr || src.Empty() || destWidth <= 0 || destHeight <= 0)
    return false;

  // Conversion starts at a pixel pair, which carries the chroma of both its pixels.
  const int first = src.left & ~1;
  const int converted = src.right - first;
  const bool direct = first == src.left && converted == destWidth;
  if (!direct) {
    row_.resize(static_cast<std::size_t>(converted));
    const Rect key{src.left, 0, src.right, destWidth};
    if (key != columnsFor_) {
      columnsFor_ = key;
      columns_.resize(static_cast<std::size_t>(destWidth));
      for (int x = 0; x < destWidth; ++x) {
        columns_[static_cast<std::size_t>(x)] =
            CentreOf(src.left, src.Width(), x, destWidth) - first;
      }
    }
  }

  int previous = -1;
  auto* out = reinterpret_cast<std::uint8_t*>(dest);
  for (int y = 0; y < destHeight; ++y, out += destStride) {
    const int sourceRow = CentreOf(src.top, src.Height(), y, destHeight);
    auto* outRow = reinterpret_cast<std::uint32_t*>(out);
    if (sourceRow == previous) {  // scaling up: the row above is the same picture
      std::memcpy(outRow, out - destStride, static_cast<std::size_t>(destWidth) * 4);
      continue;
    }
    previous = sourceRow;
    const std::uint8_t* in = frame + static_cast<std::ptrdiff_t>(sourceRow) * pitch +
                             static_cast<std::ptrdiff_t>(first) * 2;
    if (direct) {
      libyuv::UYVYToARGB(in, pitch, reinterpret_cast<std::uint8_t*>(outRow), destStride, converted,
                         1);
      continue;
    }
    libyuv::UYVYToARGB(in, pitch, reinterpret_cast<std::uint8_t*>(row_.data()), converted * 4,
                       converted, 1);
    for (int x = 0; x < destWidth; ++x)
      outRow[x] = row_[static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)])];
  }
  return true;
}

}  // namespace tessaro

// Row by row: only the source rows that reach the destination are converted (by libyuv's
// vectorised converter), and of each only the pixel pairs under the drawn columns, then picked
// column by column (by AVX2 permutes where the processor has them).
#include "video/uyvy_scaler.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>

#include "video/column_pick.h"
#include "video/uyvy_convert.h"

namespace tessaro {

namespace {

// The source index under the centre of destination index i of n, for a span of `span` from `first`.
int CentreOf(int first, int span, int i, int n) {
  return first + static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * span /
                                  (2 * static_cast<std::int64_t>(n)));
}

}  // namespace

void PickColumns(const std::uint32_t* row, int rowLength, const std::int32_t* columns,
                 std::uint32_t* out, int n) {
  int done = 0;
#if defined(__x86_64__)
  static const bool avx2 = SimdLevelSupported(SimdLevel::kAvx2);
  if (avx2) done = PickColumnsAvx2(row, rowLength, columns, out, n);
#endif
  for (int x = done; x < n; ++x) out[x] = row[columns[x]];
}

bool UyvyScaler::Draw(const std::uint8_t* frame, int width, int height, int pitch,
                      const Rect& source, std::uint32_t* dest, int destStride, int destWidth,
                      int destHeight) {
  return DrawPart(frame, width, height, pitch, source, destWidth, destHeight,
                  Rect{0, 0, destWidth, destHeight}, dest, destStride);
}

bool UyvyScaler::DrawPart(const std::uint8_t* frame, int width, int height, int pitch,
                          const Rect& source, int destWidth, int destHeight, const Rect& clip,
                          std::uint32_t* clipDest, int destStride) {
  const Rect src{std::clamp(source.left, 0, width), std::clamp(source.top, 0, height),
                 std::clamp(source.right, 0, width), std::clamp(source.bottom, 0, height)};
  if (frame == nullptr || clipDest == nullptr || src.Empty() || destWidth <= 0 || destHeight <= 0)
    return false;
  const Rect part{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, destWidth),
                  std::min(clip.bottom, destHeight)};
  if (part.Empty()) return false;
  // Where the part starts when the clip reached outside the image.
  auto* out = reinterpret_cast<std::uint8_t*>(clipDest) +
              static_cast<std::ptrdiff_t>(part.top - clip.top) * destStride +
              static_cast<std::ptrdiff_t>(part.left - clip.left) * 4;

  const Rect key{src.left, 0, src.right, destWidth};
  if (key != columnsFor_) {
    columnsFor_ = key;
    columns_.resize(static_cast<std::size_t>(destWidth));
    for (int x = 0; x < destWidth; ++x)
      columns_[static_cast<std::size_t>(x)] = CentreOf(src.left, src.Width(), x, destWidth);
  }
  // The pixel pairs the part's columns take from; conversion starts at a pair, which carries
  // the chroma of both its pixels.
  const int first = columns_[static_cast<std::size_t>(part.left)] & ~1;
  const int last = columns_[static_cast<std::size_t>(part.right - 1)];
  const int converted = std::min(width, (last | 1) + 1) - first;
  const int drawn = part.Width();
  // One source pixel per drawn column, a whole number of pairs from a pair's start: the row
  // converts straight into the image.
  const bool direct = destWidth == src.Width() &&
                      first == columns_[static_cast<std::size_t>(part.left)] && (drawn & 1) == 0;
  if (!direct) {
    row_.resize(static_cast<std::size_t>(converted));
    picks_.resize(static_cast<std::size_t>(drawn));
    for (int x = 0; x < drawn; ++x)
      picks_[static_cast<std::size_t>(x)] =
          columns_[static_cast<std::size_t>(part.left + x)] - first;
  }

  int previous = -1;
  for (int y = part.top; y < part.bottom; ++y, out += destStride) {
    const int sourceRow = CentreOf(src.top, src.Height(), y, destHeight);
    auto* outRow = reinterpret_cast<std::uint32_t*>(out);
    if (sourceRow == previous) {  // scaling up: the row above is the same picture
      std::memcpy(outRow, out - destStride, static_cast<std::size_t>(drawn) * 4);
      continue;
    }
    previous = sourceRow;
    const std::uint8_t* in = frame + static_cast<std::ptrdiff_t>(sourceRow) * pitch +
                             static_cast<std::ptrdiff_t>(first) * 2;
    if (direct) {
      libyuv::UYVYToARGB(in, pitch, reinterpret_cast<std::uint8_t*>(outRow), destStride, drawn, 1);
      continue;
    }
    libyuv::UYVYToARGB(in, pitch, reinterpret_cast<std::uint8_t*>(row_.data()), converted * 4,
                       converted, 1);
    PickColumns(row_.data(), converted, picks_.data(), outRow, drawn);
  }
  return true;
}

}  // namespace tessaro

// UYVY frames to 32-bit RGB on the CPU, scaled by nearest pixel centres: the picture the GL
// painter draws, for displays whose OpenGL is a software rasteriser.
#pragma once

#include <cstdint>
#include <vector>

#include "video/video_rect.h"

namespace tessaro {

class UyvyScaler {
 public:
  // Draws `source` (frame pixels, clamped to the frame) of a width x height UYVY frame whose rows
  // are `pitch` bytes apart into a destWidth x destHeight image of 0xFFRRGGBB pixels whose rows
  // are `destStride` bytes apart. Colours are BT.601 limited range, as the shader gives them
  // (within 3 of each 255); each destination pixel takes the source pixel under its centre.
  // Gives false, writing nothing, when the source or the destination is empty.
  bool Draw(const std::uint8_t* frame, int width, int height, int pitch, const Rect& source,
            std::uint32_t* dest, int destStride, int destWidth, int destHeight);
  // The same picture, but only the part of it inside `clip` (destination pixels, cut to the
  // image) is made and written; `clipDest` is where the clip's top-left pixel goes. Only the
  // source rows and pixel pairs that part shows are converted. Gives false, writing nothing,
  // when the source, the destination or the clip is empty.
  bool DrawPart(const std::uint8_t* frame, int width, int height, int pitch, const Rect& source,
                int destWidth, int destHeight, const Rect& clip, std::uint32_t* clipDest,
                int destStride);

 private:
  std::vector<std::uint32_t> row_;     // one converted source row
  std::vector<std::int32_t> columns_;  // the source column under each destination column
  std::vector<std::int32_t> picks_;    // the drawn part's columns within the converted span
  Rect columnsFor_;                    // source left, right and destination width of columns_
};

}  // namespace tessaro

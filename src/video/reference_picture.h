// The picture a live frame is compared with (PSNR, the difference picture): made from a UYVY
// frame, or loaded from a BMP or PNG snapshot of the frame's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// The outcome of loading a reference; the reason says why a file was refused.
struct [[nodiscard]] ReferenceResult {
  bool ok = false;
  std::string reason;
  explicit operator bool() const { return ok; }
};

// Planes of width x height bytes: Y, and the snapshot's R, G, B. A reference made from a frame
// keeps that frame's Y bytes; a loaded file has only R, G, B, and its Y plane is their BT.601
// luma (77 R + 150 G + 29 B + 128) >> 8, which the live frame is then compared in too.
class ReferencePicture {
 public:
  // Keeps the Y and the R, G, B (the snapshot's conversion) of a UYVY frame. The storage is
  // reused while the geometry stays. Of an odd width the last column, half a pixel pair, is 0.
  void SetFromFrame(const std::uint8_t* frame, int width, int height);

  // Loads a snapshot that must be `width` x `height`: a 24-bit uncompressed BMP, bottom-up or
  // top-down, or an 8-bit RGB or RGBA PNG (alpha ignored). A missing, unreadable, malformed or
  // truncated file, another picture format, size or bit depth is refused with the reason, and the
  // reference held before stays as it was.
  ReferenceResult LoadFile(const std::string& path, int width, int height);

  void Clear();

  bool Empty() const { return width_ == 0 || height_ == 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // True when made from a frame (Y is its Y bytes), false for a loaded file (Y is the luma).
  bool HasFrameY() const { return frameY_; }

  const std::uint8_t* Y() const { return y_.data(); }
  const std::uint8_t* R() const { return r_.data(); }
  const std::uint8_t* G() const { return g_.data(); }
  const std::uint8_t* B() const { return b_.data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  bool frameY_ = false;
  std::vector<std::uint8_t> y_, r_, g_, b_;
  std::vector<std::uint8_t> chromaRow_;
};

}  // namespace tessaro

// Draws UYVY frames with OpenGL: uploaded as an RGBA texture of half the width and turned
// into RGB (BT.601, limited range) by a fragment shader. Use with a current GL context.
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <cstdint>

#include "video/frame_mailbox.h"

namespace tessaro {

class UyvyGlPainter : protected QOpenGLFunctions {
 public:
  UyvyGlPainter() = default;
  ~UyvyGlPainter();
  UyvyGlPainter(const UyvyGlPainter&) = delete;
  UyvyGlPainter& operator=(const UyvyGlPainter&) = delete;

  // Compiles the shaders; false when the context cannot run them.
  bool Initialise();
  // Uploads a width x height UYVY frame whose rows are `pitch` bytes apart.
  void Upload(const std::uint8_t* bytes, int width, int height, int pitch);
  // Draws `source` (frame pixels) of the uploaded frame into `dest` of the bound target, which
  // is targetWidth x targetHeight pixels; dest is in those pixels, rows counted from the top.
  // Each target pixel shows the frame pixel under its centre, by the CPU scaler's rule.
  void Draw(const Rect& source, const Rect& dest, int targetWidth, int targetHeight);
  // Releases the GL objects; the context must be current.
  void Release();

 private:
  QOpenGLShaderProgram program_;
  unsigned int texture_ = 0;
  int textureWidth_ = 0;  // in pixel pairs
  int textureHeight_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool gles_ = false;
  bool ready_ = false;
};

}  // namespace tessaro

// UYVY to RGB on the GPU: one RGBA texel holds a pixel pair (U, Y0, V, Y1); the fragment
// shader picks Y0 or Y1 by the pixel's parity and converts with BT.601 limited range.
#include "app/video/uyvy_gl_painter.h"

#include <QOpenGLContext>
#include <algorithm>

namespace tessaro {

namespace {

constexpr char kVertexShader[] = R"(
attribute vec2 position;
attribute vec4 corner;      // frame pixel and target pixel index at this corner
varying vec4 at;
void main() {
  at = corner;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Each target pixel shows the frame pixel under its centre, by the integer rule of the CPU
// scaler and of the inspector: first + floor((2i + 1) * span / (2n)). Interpolated in floating
// point, a centre that falls exactly on a pixel boundary can land on either side; the products
// below are exact integers (under 2^24), and they set the interpolated estimate right. (The
// estimate, not a division per fragment: a software rasteriser pays for every instruction.)
// Float arithmetic on integers below 2^24 is exact, so the parity of column 1919 is too.
constexpr char kFragmentShader[] = R"(
uniform sampler2D uyvy;
uniform vec2 frameSize;
uniform vec4 source;        // left, top, width, height in frame pixels
uniform vec4 dest;          // left, top, width, height in target pixels
varying vec4 at;            // frame pixel (close, not exact) and target index of this fragment
float Under(float estimate, float index, float span, float count) {
  float num = (2.0 * index + 1.0) * span;
  float den = 2.0 * count;
  float q = estimate;
  if ((q + 1.0) * den <= num) q += 1.0;
  if (q * den > num) q -= 1.0;
  return q;
}
void main() {
  float x = source.x + Under(floor(at.x) - source.x, floor(at.z), source.z, dest.z);
  float y = source.y + Under(floor(at.y) - source.y, floor(at.w), source.w, dest.w);
  float pair = floor(x * 0.5);
  vec4 texel = texture2D(uyvy, vec2((pair + 0.5) / (frameSize.x * 0.5),
                                    (y + 0.5) / frameSize.y));
  float luma = (x - 2.0 * pair) < 0.5 ? texel.g : texel.a;
  float c = 1.164383 * (luma * 255.0 - 16.0);
  float d = texel.r * 255.0 - 128.0;
  float e = texel.b * 255.0 - 128.0;
  vec3 rgb = vec3(c + 1.596027 * e,
                  c - 0.391762 * d - 0.812968 * e,
                  c + 2.017232 * d) / 255.0;
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

}  // namespace

UyvyGlPainter::~UyvyGlPainter() = default;

bool UyvyGlPainter::Initialise() {
  initializeOpenGLFunctions();
  gles_ =
      QOpenGLContext::currentContext() != nullptr && QOpenGLContext::currentContext()->isOpenGLES();
  // GLSL 1.20 floats are 32-bit; on GLES ask for highp so the parity test stays exact.
  const QByteArray header =
      gles_ ? QByteArray("#version 100\nprecision highp float;\n") : QByteArray("#version 120\n");
  if (!program_.addShaderFromSourceCode(QOpenGLShader::Vertex, header + kVertexShader))
    return false;
  if (!program_.addShaderFromSourceCode(QOpenGLShader::Fragment, header + kFragmentShader)) {
    return false;
  }
  program_.bindAttributeLocation("position", 0);
  program_.bindAttributeLocation("corner", 1);
  if (!program_.link()) return false;
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  ready_ = true;
  return true;
}

void UyvyGlPainter::Upload(const std::uint8_t* bytes, int width, int height, int pitch) {
  if (!ready_ || bytes == nullptr || width < 2 || height < 1) return;
  const int pairs = width / 2;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const bool padded = pitch != pairs * 4;
  // GLES 2 has no row length: a padded frame is uploaded row by row there.
  if (padded && !gles_) glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
  if (pairs != textureWidth_ || height != textureHeight_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pairs, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    textureWidth_ = pairs;
    textureHeight_ = height;
  }
  if (padded && gles_) {
    for (int row = 0; row < height; ++row) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, pairs, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      bytes + static_cast<std::ptrdiff_t>(row) * pitch);
    }
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pairs, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  }
  if (padded && !gles_) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  frameWidth_ = pairs * 2;
  frameHeight_ = height;
}

void UyvyGlPainter::Draw(const Rect& source, const Rect& dest, int targetWidth, int targetHeight) {
  if (!ready_ || frameWidth_ == 0 || targetWidth <= 0 || targetHeight <= 0) return;
  // A source reaching past the frame shows only what the frame has.
  const Rect src{std::clamp(source.left, 0, frameWidth_), std::clamp(source.top, 0, frameHeight_),
                 std::clamp(source.right, 0, frameWidth_),
                 std::clamp(source.bottom, 0, frameHeight_)};
  if (src.Empty() || dest.Empty()) return;
  auto ndcX = [&](int x) {
    return 2.0f * static_cast<float>(x) / static_cast<float>(targetWidth) - 1.0f;
  };
  auto ndcY = [&](int y) {
    return 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(targetHeight);
  };
  const GLfloat positions[] = {ndcX(dest.left),  ndcY(dest.top),   ndcX(dest.right),
                               ndcY(dest.top),   ndcX(dest.left),  ndcY(dest.bottom),
                               ndcX(dest.right), ndcY(dest.bottom)};
  auto f = [](int v) { return static_cast<GLfloat>(v); };
  program_.bind();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  program_.setUniformValue("uyvy", 0);
  program_.setUniformValue("frameSize", f(frameWidth_), f(frameHeight_));
  program_.setUniformValue("source", f(src.left), f(src.top), f(src.Width()), f(src.Height()));
  // The frame pixels of `source`, stretched over all of `dest` (the clamp above keeps only the
  // part of the frame that exists, as the CPU scaler does).
  program_.setUniformValue("dest", f(dest.left), f(dest.top), f(dest.Width()), f(dest.Height()));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
  const GLfloat corners[] = {f(src.left),
                             f(src.top),
                             0,
                             0,
                             f(src.right),
                             f(src.top),
                             f(dest.Width()),
                             0,
                             f(src.left),
                             f(src.bottom),
                             0,
                             f(dest.Height()),
                             f(src.right),
                             f(src.bottom),
                             f(dest.Width()),
                             f(dest.Height())};
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, corners);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(1);
  glDisableVertexAttribArray(0);
  program_.release();
}

void UyvyGlPainter::Release() {
  if (texture_ != 0) {
    glDeleteTextures(1, &texture_);
    texture_ = 0;
  }
  program_.removeAllShaders();
  ready_ = false;
  textureWidth_ = textureHeight_ = frameWidth_ = frameHeight_ = 0;
}

}  // namespace tessaro

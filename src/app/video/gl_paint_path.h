// The OpenGL paint path of the video area: a native window, in a container that fills the
// widget, draws the frame by a shader.
#pragma once

#include <QWidget>

#include "app/video/video_paint_path.h"

namespace tessaro {

class UyvyGlWindow;
class VideoWidget;

class GlPaintPath final : public VideoPaintPath {
 public:
  // `area` holds the frames and the view, and outlives this path; the window and its container
  // are the area's children.
  explicit GlPaintPath(VideoWidget& area);

  void Update() override;
  void ViewChanged() override {}  // the shader places each frame afresh
  void StillChanged() override;
  void Resized() override;
  void Paint() override {}  // the OpenGL window covers the area
  bool CanDraw() const override;
  QImage Grab() override;

 private:
  VideoWidget& area_;
  UyvyGlWindow* window_;
  QWidget* container_;
};

}  // namespace tessaro

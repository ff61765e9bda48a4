// The video area drawn by OpenGL: the native window does the drawing, this path only asks it.
#include "app/video/gl_paint_path.h"

#include "app/video/uyvy_gl_window.h"
#include "app/video/video_widget.h"

namespace tessaro {

GlPaintPath::GlPaintPath(VideoWidget& area)
    : area_(area),
      window_(new UyvyGlWindow(area)),
      container_(QWidget::createWindowContainer(window_, &area)) {
  container_->setGeometry(area_.rect());
}

void GlPaintPath::Update() { window_->update(); }

void GlPaintPath::StillChanged() { window_->ReloadFrame(); }

void GlPaintPath::Resized() { container_->setGeometry(area_.rect()); }

bool GlPaintPath::CanDraw() const { return window_->isValid(); }

QImage GlPaintPath::Grab() { return window_->Grab(); }

}  // namespace tessaro

// The OpenGL presentation of the video area: a native window drawn straight into its own back
// buffer, with no offscreen framebuffer and no compose into the top-level window.
#pragma once

#include <QImage>
#include <QOpenGLWindow>
#include <memory>

namespace tessaro {

class UyvyGlPainter;
class VideoWidget;

class UyvyGlWindow : public QOpenGLWindow {
 public:
  // `owner` holds the frames and the placement, and outlives this window.
  explicit UyvyGlWindow(VideoWidget& owner);
  ~UyvyGlWindow() override;

  // Takes the newest frame and draws the picture into an image of the window's size in device
  // pixels (null before the window has a context).
  QImage Grab();
  // The still was set or cleared: the texture takes what shows now at the next paint.
  void ReloadFrame() { uploadPending_ = true; }

 protected:
  void initializeGL() override;
  void paintGL() override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void TakeAndUpload();
  void DrawScene(int width, int height);
  void ReleaseGl();

  VideoWidget& owner_;
  std::unique_ptr<UyvyGlPainter> painter_;
  bool uploadPending_ = false;  // the texture must take the still, or the stream back
};

}  // namespace tessaro

// VideoWidget: the video area. Paints RGB(16,16,16) until frames arrive, draws them with OpenGL,
// and turns a double click into a full-screen request to the main window.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "video/frame_mailbox.h"
#include "video/renderer_backend.h"

namespace tessaro {

class UyvyGlPainter;

class VideoWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1003;

  explicit VideoWidget(QWidget* parent = nullptr);
  ~VideoWidget() override;

  // 1 while full screen was last requested, 0 otherwise; flipped by each double click.
  int FullScreen() const { return fullScreen_; }

  // Any thread: the window's desktop rectangle and visibility as last seen by the GUI thread.
  WindowState CachedWindowState() const;

  // Any thread: where frames come from (null = none; the area shows the key colour).
  void SetFrameSource(std::shared_ptr<FrameMailbox> source);
  // Any thread: clears the source only if it is still `source`.
  void DropFrameSource(const FrameMailbox* source);
  // Any thread: a new frame was published; asks the GUI thread to repaint, never waits.
  void FrameReady();

  // Frames drawn so far (GUI thread).
  std::uint64_t PaintedFrames() const { return paintedFrames_; }

 signals:
  // The "FULLSCREEN" message: 1 = enter full screen, 0 = leave. Emitted synchronously;
  // connect with Qt::DirectConnection so the main window has resized when emit returns.
  void fullScreenRequested(int enter);

 protected:
  void initializeGL() override;
  void paintGL() override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateCachedWindowState();
  void WatchTopLevel();

  int fullScreen_ = 0;
  std::unique_ptr<UyvyGlPainter> painter_;
  bool hasFrame_ = false;
  FramePlacement placement_;
  std::uint64_t paintedFrames_ = 0;
  QPointer<QWidget> watchedTopLevel_;

  mutable std::mutex stateLock_;  // guards the two fields below
  WindowState windowState_;
  std::shared_ptr<FrameMailbox> source_;

  std::atomic<bool> updatePosted_{false};
};

}  // namespace tessaro

// The video area: GL drawing of published frames, window state for the display thread,
// and the double-click full-screen request.
#include "video/video_widget.h"

#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "video/renderer.h"
#include "video/uyvy_gl_painter.h"

namespace tessaro {

namespace {
constexpr float kKeyLevel = 16.0f / 255.0f;  // RGB(16, 16, 16): the overlay's key colour
}  // namespace

VideoWidget::VideoWidget(QWidget* parent) : QOpenGLWidget(parent) {
  setObjectName(QStringLiteral("videoWindow"));
  setProperty("controlId", kControlId);
}

VideoWidget::~VideoWidget() {
  if (painter_) {
    makeCurrent();
    painter_->Release();
    painter_.reset();
    doneCurrent();
  }
  if (watchedTopLevel_) watchedTopLevel_->removeEventFilter(this);
}

WindowState VideoWidget::CachedWindowState() const {
  std::lock_guard lock(stateLock_);
  return windowState_;
}

void VideoWidget::SetFrameSource(std::shared_ptr<FrameMailbox> source) {
  std::lock_guard lock(stateLock_);
  source_ = std::move(source);
}

void VideoWidget::DropFrameSource(const FrameMailbox* source) {
  {
    std::lock_guard lock(stateLock_);
    // Another thread may have set a newer source meanwhile; comparing and clearing under one lock
    // keeps a late drop from removing it.
    if (source_.get() != source) return;
    source_.reset();
  }
  FrameReady();  // repaint in the key colour
}

void VideoWidget::FrameReady() {
  // One queued repaint at a time: a slow GUI thread sees only the newest frame.
  if (updatePosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        updatePosted_ = false;
        update();
      },
      Qt::QueuedConnection);
}

void VideoWidget::initializeGL() {
  // Reparenting gives the widget a new context: free the GL objects of the old one first.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    if (!painter_) return;
    makeCurrent();
    painter_->Release();
    painter_.reset();
    doneCurrent();
  });
  painter_ = std::make_unique<UyvyGlPainter>();
  if (!painter_->Initialise()) painter_.reset();
  hasFrame_ = false;
}

void VideoWidget::paintGL() {
  std::shared_ptr<FrameMailbox> source;
  {
    std::lock_guard lock(stateLock_);
    source = source_;
  }
  if (!source) {
    hasFrame_ = false;
  } else {
    const std::uint8_t* bytes = nullptr;
    FramePlacement placement;
    if (source->TakeLatest(bytes, placement) && painter_) {
      painter_->Upload(bytes, source->Width(), source->Height(), source->Pitch());
      placement_ = placement;
      hasFrame_ = true;
      ++paintedFrames_;
    }
  }

  QOpenGLFunctions* gl = context()->functions();
  gl->glClearColor(kKeyLevel, kKeyLevel, kKeyLevel, 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  // The window's own paint is the key colour, so an overlay shows over all of its
  // rectangle when its key is that colour, and nowhere otherwise.
  const bool visible = !placement_.overlay || placement_.colorKey == kVideoColorKey;
  if (hasFrame_ && painter_ && visible) {
    painter_->Draw(placement_.source, placement_.dest, width(), height());
  }
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    fullScreen_ = fullScreen_ != 0 ? 0 : 1;
    emit fullScreenRequested(fullScreen_);
  }
  QOpenGLWidget::mouseDoubleClickEvent(event);
}

bool VideoWidget::event(QEvent* event) {
  const bool handled = QOpenGLWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
      WatchTopLevel();
      UpdateCachedWindowState();
      break;
    case QEvent::ParentChange:
      WatchTopLevel();
      UpdateCachedWindowState();
      break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
      UpdateCachedWindowState();
      break;
    default:
      break;
  }
  return handled;
}

bool VideoWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedTopLevel_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        UpdateCachedWindowState();
        break;
      default:
        break;
    }
  }
  return QOpenGLWidget::eventFilter(watched, event);
}

void VideoWidget::WatchTopLevel() {
  // A child widget gets no move event when its top-level window moves.
  QWidget* top = window();
  // When the widget is its own top level, its moves already arrive in event().
  if (top == this || top == watchedTopLevel_) return;
  if (watchedTopLevel_) watchedTopLevel_->removeEventFilter(this);
  watchedTopLevel_ = top;
  top->installEventFilter(this);
}

void VideoWidget::UpdateCachedWindowState() {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  WindowState state;
  state.visible = isVisible() && !window()->isMinimized();
  state.rect = Rect{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
  // Locked just for the assignment, after the widget has been queried, so readers on other threads
  // wait briefly and get a rectangle and visibility that belong together.
  std::lock_guard lock(stateLock_);
  windowState_ = state;
}

}  // namespace tessaro

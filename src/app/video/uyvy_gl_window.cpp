// The video area's OpenGL window: the frame is uploaded and converted by the shader, the key
// colour clears what the picture leaves.
#include "app/video/uyvy_gl_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include "app/video/uyvy_gl_painter.h"
#include "app/video/video_widget.h"

namespace tessaro {

namespace {
constexpr float kKeyLevel = 16.0f / 255.0f;  // RGB(16, 16, 16): the overlay's key colour
}  // namespace

UyvyGlWindow::UyvyGlWindow(VideoWidget& owner)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), owner_(owner) {}

UyvyGlWindow::~UyvyGlWindow() {
  // The base class destroys the context after this body: no call back into a half-gone window.
  if (context() != nullptr) disconnect(context(), nullptr, this, nullptr);
  if (painter_ && isValid()) {
    makeCurrent();
    ReleaseGl();
    doneCurrent();
  }
}

void UyvyGlWindow::ReleaseGl() {
  if (!painter_) return;
  painter_->Release();
  painter_.reset();
}

void UyvyGlWindow::initializeGL() {
  // A context that goes (the window recreated) takes the GL objects with it: free them first.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    if (!painter_) return;
    makeCurrent();
    ReleaseGl();
    doneCurrent();
  });
  painter_ = std::make_unique<UyvyGlPainter>();
  if (!painter_->Initialise()) painter_.reset();
  uploadPending_ = true;  // a new context has no texture yet: the frame held goes again
}

void UyvyGlWindow::TakeAndUpload() {
  VideoWidget::Frame frame;
  const bool fresh = owner_.still_ == nullptr && owner_.TakeFrame(frame);
  if (!fresh && !uploadPending_) return;
  uploadPending_ = false;
  if (!fresh && !owner_.Current(frame)) return;
  if (painter_) {
    painter_->Upload(frame.bytes, frame.width, frame.height, frame.pitch);
  } else {
    owner_.hasFrame_ = false;
  }
}

void UyvyGlWindow::DrawScene(int width, int height) {
  QOpenGLFunctions* gl = context()->functions();
  gl->glViewport(0, 0, width, height);
  gl->glClearColor(kKeyLevel, kKeyLevel, kKeyLevel, 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  owner_.UpdateTicks();
  if (this->width() <= 0 || this->height() <= 0) return;
  // The placement, the ticks and the pin's outline are in the widget's pixels; the target's
  // pixels may be more of them (a high-density screen).
  const double sx = static_cast<double>(width) / this->width();
  const double sy = static_cast<double>(height) / this->height();
  VideoWidget::Frame frame;
  if (painter_ && owner_.PictureShows() && owner_.Current(frame)) {
    const ViewPlacement view = owner_.View();
    const Rect dest{static_cast<int>(view.dest.left * sx), static_cast<int>(view.dest.top * sy),
                    static_cast<int>(view.dest.right * sx),
                    static_cast<int>(view.dest.bottom * sy)};
    painter_->Draw(view.source, dest, width, height);
  }
  // The ticks and the outline as scissored clears (GL counts rows upwards).
  auto fill = [&](const Rect& r, std::uint32_t rgb) {
    if (r.Empty()) return;
    const int top = static_cast<int>(r.top * sy);
    const int bottom = static_cast<int>(r.bottom * sy);
    gl->glClearColor(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
    gl->glScissor(static_cast<int>(r.left * sx), height - bottom, static_cast<int>(r.Width() * sx),
                  bottom - top);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  };
  gl->glEnable(GL_SCISSOR_TEST);
  for (const MissingTick& tick : owner_.ticks_) {
    fill(tick.rect,
         tick.kind == MissingTick::Kind::kWholeLine ? kWholeLineTickColour : kHalfLineTickColour);
  }
  for (const Rect& patch : owner_.patchOutlines_)
    for (const Rect& side : VideoWidget::OutlineSides(patch)) fill(side, kPatchColour);
  for (const Rect& side : VideoWidget::OutlineSides(owner_.regionOutline_))
    fill(side, kRegionColour);
  for (const Rect& side : VideoWidget::OutlineSides(owner_.pinOutline_)) fill(side, kPinColour);
  gl->glDisable(GL_SCISSOR_TEST);
}

void UyvyGlWindow::paintGL() {
  TakeAndUpload();
  DrawScene(static_cast<int>(width() * devicePixelRatio()),
            static_cast<int>(height() * devicePixelRatio()));
}

QImage UyvyGlWindow::Grab() {
  if (!isValid()) return {};
  makeCurrent();
  TakeAndUpload();
  const QSize size = this->size() * devicePixelRatio();
  QOpenGLFramebufferObject target(size);
  target.bind();
  DrawScene(size.width(), size.height());
  QImage image = target.toImage();
  target.release();
  doneCurrent();
  return image;
}

void UyvyGlWindow::mouseMoveEvent(QMouseEvent* event) {
  emit owner_.pointerMoved(event->position().toPoint());
  QOpenGLWindow::mouseMoveEvent(event);
}

void UyvyGlWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit owner_.pointerPressed(event->position().toPoint());
  QOpenGLWindow::mousePressEvent(event);
}

void UyvyGlWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit owner_.pointerReleased(event->position().toPoint());
  QOpenGLWindow::mouseReleaseEvent(event);
}

// The native window takes the keys while it has the focus; the widget decides, as in the CPU
// paint path (where it is the widget that has them), and passes on what it does not take.
void UyvyGlWindow::keyPressEvent(QKeyEvent* event) { QCoreApplication::sendEvent(&owner_, event); }

void UyvyGlWindow::keyReleaseEvent(QKeyEvent* event) {
  QCoreApplication::sendEvent(&owner_, event);
}

bool UyvyGlWindow::event(QEvent* event) {
  if (event->type() == QEvent::Leave) emit owner_.pointerLeft();
  return QOpenGLWindow::event(event);
}

void UyvyGlWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The native window takes the clicks over the video area; the widget decides.
  if (event->button() == Qt::LeftButton) {
    emit owner_.pointerDoubleClicked();
    owner_.ToggleFullScreen();
    event->accept();
    return;
  }
  QOpenGLWindow::mouseDoubleClickEvent(event);
}

}  // namespace tessaro

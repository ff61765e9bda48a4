// The video area: the newest published frame handed to its paint path, window state for
// the display thread, and the double-click full-screen request.
#include "app/video/video_widget.h"

#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <utility>

#include "app/video/gl_paint_path.h"
#include "app/video/software_paint_path.h"
#include "video/renderer.h"

namespace tessaro {

// Without an explicit choice the process-wide default decides. If none was set, the first call
// creates an OpenGL context in this process to read the renderer's name, so the GUI application
// must exist by then.
VideoWidget::VideoWidget(QWidget* parent) : VideoWidget(DefaultVideoPresentation(), parent) {}

VideoWidget::VideoWidget(VideoPresentation presentation, QWidget* parent)
    : QWidget(parent), presentation_(presentation) {
  setObjectName(QStringLiteral("videoWindow"));
  setProperty("controlId", kControlId);
  // The path is picked once and kept: later methods call paintPath_ without a null check, so both
  // branches must leave one set.
  if (presentation_ == VideoPresentation::kOpenGl) {
    paintPath_ = std::make_unique<GlPaintPath>(*this);
  } else {
    paintPath_ = std::make_unique<SoftwarePaintPath>(*this);
  }
  setMouseTracking(true);  // the pixel inspector follows the pointer without a button held
  // A click on the picture gives it the keys meant for the picture (Space freezes it); Tab
  // passes it by, as it always did.
  setFocusPolicy(Qt::ClickFocus);
}

VideoWidget::~VideoWidget() {
  if (watchedTopLevel_) watchedTopLevel_->removeEventFilter(this);
}

// Gives a copy taken under the lock, so another thread can ask for the window's place without
// calling into QWidget.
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
    // A source that has already been replaced is left alone: dropping the old mailbox late must
    // not take away the new one.
    if (source_.get() != source) return;
    source_.reset();
  }
  FrameReady();  // repaint in the key colour
}

// Repeated calls collapse through updatePosted_: three frames announced before the event loop runs
// queue one lambda, and so one Update.
void VideoWidget::FrameReady() {
  // One queued repaint at a time: a slow GUI thread sees only the newest frame.
  if (updatePosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the update, so that a frame announced from here on queues another
        // repaint; cleared afterwards, that announcement could be swallowed and the newest frame
        // left unpainted.
        updatePosted_ = false;
        paintPath_->Update();
      },
      Qt::QueuedConnection);
}

// True only when the mailbox handed over a frame. On false with a source still set, lastFrame_ and
// hasFrame_ stay as they were, so Current() goes on giving the previous picture. Success
// overwrites the shown size with the stream's, which is why the OpenGL window does not call this
// while a still is set.
bool VideoWidget::TakeFrame(Frame& frame) {
  {
    // The shared pointer is copied under the lock and used outside it: the mailbox stays alive
    // through this call even if DropFrameSource runs meanwhile, and lastFrame_ then holds it along
    // with the bytes.
    std::lock_guard lock(stateLock_);
    frame.source = source_;
  }
  if (!frame.source) {
    hasFrame_ = false;
    lastFrame_ = Frame{};
    // With a still up, the shown size is the still's and must survive the loss of the stream.
    if (still_ == nullptr) shownWidth_ = shownHeight_ = 0;
    return false;
  }
  FramePlacement placement;
  if (!frame.source->TakeLatest(frame.bytes, placement)) return false;
  frame.width = frame.source->Width();
  frame.height = frame.source->Height();
  frame.pitch = frame.source->Pitch();
  placement_ = placement;
  hasFrame_ = true;
  lastFrame_ = frame;
  shownWidth_ = frame.width;
  shownHeight_ = frame.height;
  ++paintedFrames_;
  return true;
}

bool VideoWidget::PictureShows() const {
  if (still_ != nullptr) return true;
  // A stream frame placed as an overlay counts as visible only with the expected colour key; a
  // still skips this test.
  return hasFrame_ && (!placement_.overlay || placement_.colorKey == kVideoColorKey);
}

bool VideoWidget::Current(Frame& frame) const {
  if (still_ != nullptr) {
    if (still_->width <= 0) return false;
    // A still has no mailbox to keep its bytes alive. Its rows are packed at two bytes a pixel, so
    // a width of 720 gives a pitch of 1440.
    frame = Frame{nullptr, still_->bytes.data(), still_->width, still_->height, still_->width * 2};
    return true;
  }
  if (!hasFrame_ || lastFrame_.bytes == nullptr) return false;
  frame = lastFrame_;
  return true;
}

void VideoWidget::SetZoom(ZoomMode mode) {
  zoom_ = mode;
  // The path hears of the new view before the repaint is asked for, so that a picture kept for the
  // old view is not used again.
  paintPath_->ViewChanged();
  paintPath_->Update();
}

void VideoWidget::SetCentre(FramePoint centre) {
  centre_ = centre;
  paintPath_->ViewChanged();
  paintPath_->Update();
}

// Works in the widget's own pixels; the OpenGL window scales the result to device pixels. For a
// 1920x1080 still in a 960x540 area with no placement yet, the fit is source 0,0,1920,1080 into
// dest 0,0,960,540.
ViewPlacement VideoWidget::View() const {
  ViewRequest request;
  request.mode = zoom_;
  request.frameWidth = shownWidth_;
  request.frameHeight = shownHeight_;
  request.areaWidth = width();
  request.areaHeight = height();
  // Before the renderer has placed a frame (a still shown first), fitting means the whole frame.
  request.fit = placement_.dest.Empty() ? ViewPlacement{Rect{0, 0, shownWidth_, shownHeight_},
                                                        Rect{0, 0, width(), height()}}
                                        : ViewPlacement{placement_.source, placement_.dest};
  request.centreX = centre_.x;
  request.centreY = centre_.y;
  return PlaceView(request);
}

// Only the pointer is kept: the frame must stay alive until another still or null is set. Null
// brings back the size of the last stream frame, or 0 by 0 when there is none.
void VideoWidget::SetStill(const InspectedFrame* still) {
  still_ = still;
  if (still_ != nullptr) {
    shownWidth_ = still_->width;
    shownHeight_ = still_->height;
  } else {
    shownWidth_ = lastFrame_.bytes != nullptr ? lastFrame_.width : 0;
    shownHeight_ = lastFrame_.bytes != nullptr ? lastFrame_.height : 0;
  }
  paintPath_->StillChanged();
  paintPath_->Update();
}

void VideoWidget::SetMissingLines(const HalfLineMap* received, int height) {
  if (!marksOn_ && received == nullptr) return;  // nothing marked before or now: no repaint
  marksOn_ = received != nullptr;
  // The map is copied, so the caller's may change afterwards; null leaves the old copy in place
  // but switched off.
  if (received != nullptr) marked_ = *received;
  markedHeight_ = height;
  paintPath_->Update();
}

void VideoWidget::SetPinnedPixel(std::optional<FramePoint> pixel) {
  pinned_ = pixel;
  paintPath_->Update();
}

void VideoWidget::SetRegion(std::optional<Rect> region) {
  region_ = region;
  paintPath_->Update();
}

void VideoWidget::SetPatches(std::vector<Rect> patches) {
  if (patches == patches_) return;
  patches_ = std::move(patches);
  paintPath_->Update();
}

// Turns marks held in frame pixels into rectangles of the area under the current view. Run it
// after the frame is taken and before the outlines and ticks are drawn, since both the view and
// the shown size can change with a frame.
void VideoWidget::UpdateTicks() {
  const ViewPlacement view = View();
  regionOutline_ = region_ && PictureShows() ? AreaRectOf(view, *region_) : Rect{};
  patchOutlines_.clear();
  if (PictureShows()) {
    for (const Rect& patch : patches_) {
      const Rect shown = AreaRectOf(view, patch);
      if (!shown.Empty()) patchOutlines_.push_back(shown);
    }
  }
  pinOutline_ = Rect{};
  int left = 0, right = 0, top = 0, bottom = 0;
  // The pin needs both a column and a row span in the view; otherwise its outline stays empty and
  // draws nothing.
  if (pinned_ && PictureShows() && AreaColumnsOf(view, pinned_->x, left, right) &&
      AreaRowsOf(view, pinned_->y, top, bottom)) {
    pinOutline_ = Rect{left, top, right, bottom};
  }
  // The map belongs to a frame of one geometry; on another it would mark the wrong rows.
  if (!marksOn_ || markedHeight_ != shownHeight_ || !PictureShows()) {
    ticks_.clear();
    return;
  }
  constexpr int kTickWidth = 8;
  MissingLineTicks(marked_, markedHeight_, view, width(), kTickWidth, ticks_);
}

// Four strips one pixel thick, just outside r, with the corners in the top and bottom ones. For r
// = 10,20,14,23 they are 9,19,15,20, then 9,23,15,24, then 9,20,10,23 and 14,20,15,23.
std::array<Rect, 4> VideoWidget::OutlineSides(const Rect& r) {
  if (r.Empty()) return {};
  return {{{r.left - 1, r.top - 1, r.right + 1, r.top},
           {r.left - 1, r.bottom, r.right + 1, r.bottom + 1},
           {r.left - 1, r.top, r.left, r.bottom},
           {r.right, r.top, r.right + 1, r.bottom}}};
}

bool VideoWidget::CanDraw() const { return paintPath_->CanDraw(); }

QImage VideoWidget::GrabFrame() { return paintPath_->Grab(); }

void VideoWidget::paintEvent(QPaintEvent*) { paintPath_->Paint(); }

std::uint64_t VideoWidget::BackingStorePaints() const { return paintPath_->BackingStorePaints(); }

void VideoWidget::resizeEvent(QResizeEvent* event) {
  paintPath_->Resized();
  QWidget::resizeEvent(event);
}

void VideoWidget::mouseMoveEvent(QMouseEvent* event) {
  emit pointerMoved(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void VideoWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit pointerPressed(event->position().toPoint());
  QWidget::mousePressEvent(event);
}

void VideoWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit pointerReleased(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

void VideoWidget::leaveEvent(QEvent* event) {
  emit pointerLeft();
  QWidget::leaveEvent(event);
}

// Only flips the flag and emits the request; the window itself is not changed here. Double-clicks
// on the OpenGL window come through here too, so both paths share one state.
void VideoWidget::ToggleFullScreen() {
  fullScreen_ = fullScreen_ != 0 ? 0 : 1;
  emit fullScreenRequested(fullScreen_);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  // Not passed on: the base class would take it for one more press.
  emit pointerDoubleClicked();
  ToggleFullScreen();
  event->accept();
}

bool VideoWidget::event(QEvent* event) {
  // The base class handles the event first; the cached state is refreshed afterwards whatever it
  // returned.
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
      WatchTopLevel();
      UpdateCachedWindowState();
      break;
    // A new parent can mean a new top-level window, so the filter has to move with it.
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

// Only observes: the base class's answer is returned, so the window still gets its events.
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
  return QWidget::eventFilter(watched, event);
}

void VideoWidget::WatchTopLevel() {
  // A child widget gets no move event when its top-level window moves.
  QWidget* top = window();
  // When the widget is itself the window, its own event() already sees the moves.
  if (top == this || top == watchedTopLevel_) return;
  if (watchedTopLevel_) watchedTopLevel_->removeEventFilter(this);
  watchedTopLevel_ = top;
  top->installEventFilter(this);
}

void VideoWidget::UpdateCachedWindowState() {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  WindowState state;
  // A child of a minimised window can still report itself visible, hence the second test.
  state.visible = isVisible() && !window()->isMinimized();
  // Global coordinates with right and bottom exclusive: a 640x480 area at 100,50 gives
  // 100,50,740,530. The lock is taken only after this, for the assignment alone.
  state.rect = Rect{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
  std::lock_guard lock(stateLock_);
  windowState_ = state;
}

}  // namespace tessaro

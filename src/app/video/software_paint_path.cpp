// The video area drawn on the CPU: converted straight into the backing store for each paint, or
// into a picture kept until a new frame or view where the paint goes elsewhere; the key colour
// where the picture leaves the area uncovered.
#include "app/video/software_paint_path.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <utility>

#include "app/video/video_widget.h"

namespace tessaro {

namespace {
const QColor kKeyColour(16, 16, 16);  // RGB(16, 16, 16): the overlay's key colour
}  // namespace

SoftwarePaintPath::SoftwarePaintPath(VideoWidget& area) : area_(area) {
  // Every paint covers the whole area: Qt need not clear it first.
  area_.setAttribute(Qt::WA_OpaquePaintEvent);
}

void SoftwarePaintPath::Update() { area_.update(); }

QImage SoftwarePaintPath::Grab() { return area_.grab().toImage(); }

void SoftwarePaintPath::UpdatePicture(bool have, const VideoWidget::Frame& frame,
                                      const ViewPlacement& view) {
  // Converted again only for a new frame or a new view: a repaint alone reuses the picture.
  if (!pictureStale_) return;
  pictureStale_ = false;
  const Rect& dest = view.dest;
  if (!have || dest.Empty()) {
    picture_ = QImage();
    return;
  }
  if (picture_.width() != dest.Width() || picture_.height() != dest.Height()) {
    picture_ = QImage(dest.Width(), dest.Height(), QImage::Format_RGB32);
  }
  if (!scaler_.Draw(frame.bytes, frame.width, frame.height, frame.pitch, view.source,
                    reinterpret_cast<std::uint32_t*>(picture_.bits()),
                    static_cast<int>(picture_.bytesPerLine()), picture_.width(),
                    picture_.height())) {
    picture_ = QImage();
  }
}

bool SoftwarePaintPath::DrawIntoBackingStore(QPainter& painter, const VideoWidget::Frame& frame,
                                             const ViewPlacement& view, const QRect& target) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  // The widget's place in the window's image; a scaled screen takes the picture path instead.
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxTranslate) return false;
  const QRect onDevice = toDevice.mapRect(target);
  // Only where this paint may write: the region Qt repaints now, which leaves out whatever
  // covers the area.
  QRegion allowed = engine->systemClip();
  if (allowed.isEmpty()) allowed = QRegion(image->rect());
  allowed &= QRegion(onDevice) & QRegion(image->rect());
  const Rect& dest = view.dest;
  auto* bits = image->bits();
  const auto stride = static_cast<int>(image->bytesPerLine());
  for (const QRect& part : allowed) {
    auto* at =
        reinterpret_cast<std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(part.top()) * stride) +
        part.left();
    const Rect clip{part.left() - onDevice.left(), part.top() - onDevice.top(),
                    part.right() + 1 - onDevice.left(), part.bottom() + 1 - onDevice.top()};
    (void)scaler_.DrawPart(frame.bytes, frame.width, frame.height, frame.pitch, view.source,
                           dest.Width(), dest.Height(), clip, at, stride);
  }
  ++backingStorePaints_;
  return true;
}

void SoftwarePaintPath::Paint() {
  if (area_.still_ == nullptr) {
    VideoWidget::Frame taken;
    if (area_.TakeFrame(taken)) pictureStale_ = true;
  }
  const ViewPlacement view = area_.View();
  VideoWidget::Frame frame;
  const bool have = area_.Current(frame) && !view.dest.Empty();
  area_.UpdateTicks();
  QPainter painter(&area_);
  const QRect target(view.dest.left, view.dest.top, view.dest.Width(), view.dest.Height());
  const bool shows = have && area_.PictureShows();
  // The key colour only where the picture leaves the area uncovered.
  const QRegion uncovered =
      shows ? QRegion(area_.rect()).subtracted(target) : QRegion(area_.rect());
  for (const QRect& part : uncovered) painter.fillRect(part, kKeyColour);
  if (shows && !DrawIntoBackingStore(painter, frame, view, target)) {
    UpdatePicture(have, frame, view);
    if (!picture_.isNull()) painter.drawImage(target.topLeft(), picture_);
  }
  for (const MissingTick& tick : area_.ticks_) {
    const Rect& r = tick.rect;
    painter.fillRect(
        QRect(r.left, r.top, r.Width(), r.Height()),
        QColor::fromRgb(tick.kind == MissingTick::Kind::kWholeLine ? kWholeLineTickColour
                                                                   : kHalfLineTickColour));
  }
  for (const Rect& patch : area_.patchOutlines_) {
    for (const Rect& side : VideoWidget::OutlineSides(patch)) {
      if (!side.Empty())
        painter.fillRect(QRect(side.left, side.top, side.Width(), side.Height()),
                         QColor::fromRgb(kPatchColour));
    }
  }
  for (const auto& [outline, colour] :
       {std::pair{area_.regionOutline_, kRegionColour}, std::pair{area_.pinOutline_, kPinColour}}) {
    for (const Rect& side : VideoWidget::OutlineSides(outline)) {
      if (!side.Empty())
        painter.fillRect(QRect(side.left, side.top, side.Width(), side.Height()),
                         QColor::fromRgb(colour));
    }
  }
}

}  // namespace tessaro

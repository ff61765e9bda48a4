// The video area drawn on the CPU: converted again only for a new frame or a new view, painted
// with the key colour where the picture leaves the area uncovered.
#include "app/video/software_paint_path.h"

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

void SoftwarePaintPath::Paint() {
  if (area_.still_ == nullptr) {
    VideoWidget::Frame taken;
    if (area_.TakeFrame(taken)) pictureStale_ = true;
  }
  const ViewPlacement view = area_.View();
  VideoWidget::Frame frame;
  const bool have = area_.Current(frame);
  // Converted again only for a new frame or a new view: a repaint alone reuses the picture.
  if (pictureStale_) {
    pictureStale_ = false;
    const Rect& dest = view.dest;
    if (!have || dest.Empty()) {
      picture_ = QImage();
    } else {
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
  }
  area_.UpdateTicks();
  QPainter painter(&area_);
  const bool shows = have && !picture_.isNull() && area_.PictureShows();
  const QRect target(view.dest.left, view.dest.top, picture_.width(), picture_.height());
  // The key colour only where the picture leaves the area uncovered.
  const QRegion uncovered =
      shows ? QRegion(area_.rect()).subtracted(target) : QRegion(area_.rect());
  for (const QRect& part : uncovered) painter.fillRect(part, kKeyColour);
  if (shows) painter.drawImage(target.topLeft(), picture_);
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

// Zoom's rules (zooming in from a fitted view starts at the middle) and the navigator's picture
// and selection.
#include "app/zoom_navigator.h"

#include <QComboBox>
#include <QImage>

#include "app/instrument_texts.h"
#include "app/ui_basics.h"
#include "app/video/navigator_widget.h"
#include "app/video/video_widget.h"

namespace tessaro {

namespace texts = instrument_texts;

ZoomNavigator::ZoomNavigator(VideoWidget& area, NavigatorWidget& navigator,
                             const InspectedFrame& frame)
    : area_(area),
      navigator_(navigator),
      frame_(frame),
      combo_(WithControlId(new QComboBox, kZoomComboId)) {
  for (std::size_t i = 0; i < texts::kZoomChoices.size(); ++i) combo_->addItem(QString());
  // Over the OpenGL window the navigator must be a window of its own to be drawn on top.
  if (area_.Presentation() == VideoPresentation::kOpenGl)
    navigator_.setAttribute(Qt::WA_NativeWindow);
}

void ZoomNavigator::SetEnglish(bool english) {
  for (std::size_t i = 0; i < texts::kZoomChoices.size(); ++i) {
    combo_->setItemText(static_cast<int>(i), FromUtf8(Tr(texts::kZoomChoices[i], english)));
  }
  combo_->setToolTip(FromUtf8(Tr(texts::kZoomTip, english)));
}

ZoomMode ZoomNavigator::Zoom() const { return area_.Zoom(); }

void ZoomNavigator::SetZoom(ZoomMode mode) {
  if (combo_->currentIndex() != static_cast<int>(mode))
    combo_->setCurrentIndex(static_cast<int>(mode));
  // Zooming in from a fitted view starts at the middle of the frame.
  if (ZoomFactor(area_.Zoom()) == 0 && ZoomFactor(mode) != 0) {
    area_.SetCentre(FramePoint{area_.ShownWidth() / 2, area_.ShownHeight() / 2});
  }
  area_.SetZoom(mode);
  Update();
}

void ZoomNavigator::SetFullScreen(bool on) {
  fullScreen_ = on;
  Update();
}

Rect ZoomNavigator::NavigatorBounds() const {
  // The whole frame at the navigator's width, its aspect kept.
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (w <= 0 || h <= 0) return Rect{0, 0, navigator_.width(), navigator_.height()};
  return Rect{0, 0, navigator_.width(), navigator_.width() * h / w};
}

void ZoomNavigator::Update() {
  const bool zoomed = ZoomFactor(area_.Zoom()) != 0;
  navigator_.setVisible(zoomed && !fullScreen_);
  if (!zoomed || fullScreen_) return;
  navigator_.raise();
  const Rect bounds = NavigatorBounds();
  navigator_.SetBounds(bounds);
  // As high as the frame it shows: nothing of the window's background around it.
  if (navigator_.height() != bounds.Height())
    navigator_.resize(navigator_.width(), bounds.Height());
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (w <= 0 || h <= 0) return;
  const Rect source = area_.View().source;
  navigator_.SetSelection(Rect{source.left * bounds.Width() / w, source.top * bounds.Height() / h,
                               source.right * bounds.Width() / w,
                               source.bottom * bounds.Height() / h});
  // The whole frame, small: converted from the inspected copy at the tick's rate.
  if (frame_.width > 0 && bounds.Width() > 0 && bounds.Height() > 0) {
    QImage picture(bounds.Width(), bounds.Height(), QImage::Format_RGB32);
    if (thumbnailScaler_.Draw(frame_.bytes.data(), frame_.width, frame_.height, frame_.width * 2,
                              Rect{0, 0, frame_.width, frame_.height},
                              reinterpret_cast<std::uint32_t*>(picture.bits()),
                              static_cast<int>(picture.bytesPerLine()), picture.width(),
                              picture.height())) {
      navigator_.SetPicture(picture);
    }
  }
  navigator_.update();
}

bool ZoomNavigator::NavigatorMoved() {
  const Rect bounds = navigator_.Bounds();
  const Rect selection = navigator_.Selection();
  const int w = area_.ShownWidth(), h = area_.ShownHeight();
  if (bounds.Empty() || w <= 0 || h <= 0) return false;
  // The selection's centre in frame pixels; pushed against an edge, the view goes to that edge
  // (the view itself keeps inside the frame), so rounding never leaves a sliver unreachable.
  auto centre = [](int first, int end, int boundsFirst, int boundsEnd, int frame) {
    if (first <= boundsFirst) return 0;
    if (end >= boundsEnd) return frame;
    return (first + end - 2 * boundsFirst) * frame / (2 * (boundsEnd - boundsFirst));
  };
  area_.SetCentre(
      FramePoint{centre(selection.left, selection.right, bounds.left, bounds.right, w),
                 centre(selection.top, selection.bottom, bounds.top, bounds.bottom, h)});
  return true;
}

}  // namespace tessaro

// The pixel inspector's rules: follow the pointer, pin by a click, unpin by a click on the pin.
#include "app/pixel_inspector.h"

#include <QLabel>
#include <string>

#include "app/instrument_texts.h"
#include "app/ui_basics.h"
#include "app/video/video_widget.h"

namespace tessaro {

namespace texts = instrument_texts;

// Shows the values of one frame pixel in a label, either the one under the pointer or a pinned
// one. Pointer events and presses set pixel_ and pinned_, and each change ends in Show, which
// rebuilds the text from the frame. The area and the frame are kept by reference, so both must
// outlive the inspector, and the frame's current contents are read at each Show. Press remembers
// the two states before it, which the undo methods restore.
PixelInspector::PixelInspector(VideoWidget& area, const InspectedFrame& frame)
    : area_(area), frame_(frame), label_(WithControlId(new QLabel, kInspectorLabelId)) {
  label_->setMinimumWidth(380);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void PixelInspector::SetEnglish(bool english) {
  english_ = english;
  label_->setToolTip(FromUtf8(Tr(texts::kInspectorTip, english)));
  Show();
}

void PixelInspector::PointerMoved(QPoint at) {
  if (pinned_) return;
  pixel_ = FramePixelAt(area_.View(), at.x(), at.y());
  Show();
}

void PixelInspector::PointerLeft() {
  if (pinned_) return;
  pixel_.reset();
  Show();
}

void PixelInspector::PictureMoved() {
  if (pixel_ && !pinned_) pixel_.reset();  // the picture moved under the pointer
  Show();
}

// Returns false off the picture and leaves the pin and the undo states as they were.
bool PixelInspector::Press(QPoint at) {
  const std::optional<FramePoint> point = FramePixelAt(area_.View(), at.x(), at.y());
  if (!point) return false;
  // The older state must be saved first, or the lines below would overwrite it.
  pinnedBeforeEarlier_ = pinnedBeforePress_;
  pixelBeforeEarlier_ = pixelBeforePress_;
  pinnedBeforePress_ = pinned_;
  pixelBeforePress_ = pixel_;
  if (pinned_ && pixel_ == point) {
    pinned_ = false;  // a click on the pinned pixel lets it follow the pointer again
  } else {
    pinned_ = true;
    pixel_ = point;
  }
  ShowPin();
  return true;
}

void PixelInspector::UndoPress() {
  pinned_ = pinnedBeforePress_;
  pixel_ = pixelBeforePress_;
  ShowPin();
}

// With two presses counted, returns to the state before the first. If the first pinned a pixel and
// the second unpinned it, the pixel followed before is back, unpinned.
void PixelInspector::UndoDoubleClick(int presses) {
  pinned_ = presses >= 2 ? pinnedBeforeEarlier_ : pinnedBeforePress_;
  pixel_ = presses >= 2 ? pixelBeforeEarlier_ : pixelBeforePress_;
  ShowPin();
}

void PixelInspector::ShowPin() {
  // A pixel merely under the pointer is not marked in the picture.
  area_.SetPinnedPixel(pinned_ ? pixel_ : std::nullopt);
  Show();
}

PixelValues PixelInspector::Values() const {
  // Without a pixel or a frame the values are the defaults of PixelValues.
  if (!pixel_ || frame_.width <= 0) return {};
  return PixelAt(frame_.bytes.data(), frame_.width, frame_.height, pixel_->x, pixel_->y);
}

QString PixelInspector::Text() const {
  if (!pixel_) return FromUtf8(Tr(texts::kNoPixel, english_));
  const PixelValues p = Values();
  QString text = QString("(%1, %2)  Y %3 U %4 V %5  R %6 G %7 B %8")
                     .arg(pixel_->x)
                     .arg(pixel_->y)
                     .arg(p.y)
                     .arg(p.u)
                     .arg(p.v)
                     .arg(p.r)
                     .arg(p.g)
                     .arg(p.b);
  if (pinned_) text += "  [" + FromUtf8(Tr(texts::kPinned, english_)) + "]";
  // What the frame lacks of this row; which half, a packet does not say.
  if (frame_.width > 0 && pixel_->y >= 0 && pixel_->y < frame_.height) {
    const int missing = MissingHalves(frame_.received, pixel_->y);
    // 2 means the whole row is missing; any other positive count is reported as half a row.
    if (missing > 0) {
      text += "  " + FromUtf8(Substitute(
                         Tr(missing == 2 ? texts::kRowMissing : texts::kRowHalfMissing, english_),
                         std::to_string(pixel_->y)));
    }
  }
  return text;
}

void PixelInspector::Show() { label_->setText(Text()); }

}  // namespace tessaro

// The navigator window: paints the frame (or black) in its bounds with the selection outlined,
// moves the selection on a left release or drag.
#include "app/video/navigator_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessaro {

// Draws a small copy of the frame and lets the left button move the outlined selection over it.
// Dragging and releasing both pass the pointer position to MoveSelection, schedule a repaint and
// only then emit their signal, so a directly connected listener can read the updated Selection().
// SetBounds and SetPicture schedule a repaint themselves, while SetSelection only stores its
// value.
NavigatorWidget::NavigatorWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("smallWindow"));
  setProperty("controlId", kControlId);
}

void NavigatorWidget::SetBounds(const Rect& bounds) {
  bounds_ = bounds;
  update();
}

void NavigatorWidget::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void NavigatorWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect bounds(bounds_.left, bounds_.top, bounds_.Width(), bounds_.Height());
  painter.fillRect(bounds, Qt::black);
  if (!picture_.isNull()) painter.drawImage(bounds, picture_);
  // A selection equal to the bounds means the whole frame is shown, so it gets no outline.
  if (!selection_.Empty() && selection_ != bounds_) {
    painter.setPen(QPen(Qt::yellow, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the size given: a selection 40 wide
    // passes 39.
    painter.drawRect(selection_.left, selection_.top, selection_.Width() - 1,
                     selection_.Height() - 1);
  }
}

void NavigatorWidget::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    MoveSelection(selection_, bounds_, at.x(), at.y());
    update();
    emit selectionDragged();
  }
  QWidget::mouseMoveEvent(event);
}

void NavigatorWidget::mouseReleaseEvent(QMouseEvent* event) {
  // On a release, button() names the button let go; buttons() no longer includes it.
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    MoveSelection(selection_, bounds_, at.x(), at.y());
    update();
    emit videoPosition(0);
  }
  QWidget::mouseReleaseEvent(event);
}

void NavigatorWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) emit videoPosition(1);
  QWidget::mousePressEvent(event);
}

}  // namespace tessaro

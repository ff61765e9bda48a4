// The navigator window: paints its bounds black, moves the selection on a left release.
#include "video/navigator_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessaro {

// One rectangle, set through SetBounds, serves both the painting and the mouse handling, in the
// widget's own coordinates. A left release adjusts the selection against it before
// videoPosition(0) goes out; the right button emits videoPosition(1) already on press.
NavigatorWidget::NavigatorWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("smallWindow"));
  setProperty("controlId", kControlId);
}

void NavigatorWidget::SetBounds(const Rect& bounds) {
  bounds_ = bounds;
  // update() only queues the repaint, so several calls in a row cost one paintEvent.
  update();
}

void NavigatorWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(QRect(bounds_.left, bounds_.top, bounds_.Width(), bounds_.Height()),
                   Qt::black);
}

void NavigatorWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    MoveSelection(selection_, bounds_, at.x(), at.y());
    emit videoPosition(0);
  }
  QWidget::mouseReleaseEvent(event);
}

void NavigatorWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) emit videoPosition(1);
  QWidget::mousePressEvent(event);
}

}  // namespace tessaro

// The navigator window: paints its bounds black, moves the selection on a left release.
#include "video/wnd_small.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessaro {

CWndSmall::CWndSmall(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("smallWindow"));
  setProperty("controlId", kControlId);
}

// Only queues a repaint; the selection is left as it was until the next left release moves it
// within the new bounds.
void CWndSmall::SetBounds(const Rect& bounds) {
  bounds_ = bounds;
  update();
}

void CWndSmall::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(QRect(bounds_.left, bounds_.top, bounds_.Width(), bounds_.Height()),
                   Qt::black);
}

void CWndSmall::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    // Moved before the signal, which carries only 0 and no position, so a directly connected slot
    // that reads the selection finds the new one.
    MoveSelection(selection_, bounds_, at.x(), at.y());
    emit videoPosition(0);
  }
  QWidget::mouseReleaseEvent(event);
}

void CWndSmall::mousePressEvent(QMouseEvent* event) {
  // Sent on the press, not the release, and without touching the selection.
  if (event->button() == Qt::RightButton) emit videoPosition(1);
  QWidget::mousePressEvent(event);
}

}  // namespace tessaro

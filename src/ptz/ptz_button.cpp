// Press and release of a PTZ button, each turned into one command.
#include "ptz/ptz_button.h"

#include <QEvent>
#include <QMouseEvent>

namespace tessaro {

PtzButton::PtzButton(int controlId, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), controlId_(controlId), row_(FindPtzRowByButton(controlId)) {
  setObjectName(QString::number(controlId));
  setProperty("controlId", controlId);
  setAutoDefault(false);
}

void PtzButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && row_ != nullptr && !pressed_) {
    pressed_ = true;
    inPress_ = true;
    emit PtzCommand(row_->commandNumber, false);
    inPress_ = false;
    // A message box during the press may have taken the release; the stop still follows it.
    if (releasePending_) {
      releasePending_ = false;
      Release();
    }
  }
  QPushButton::mousePressEvent(event);
}

void PtzButton::mouseReleaseEvent(QMouseEvent* event) {
  // The button holds the mouse from the press on, so this comes also when the pointer has
  // left it.
  if (event->button() == Qt::LeftButton) Release();
  QPushButton::mouseReleaseEvent(event);
}

void PtzButton::hideEvent(QHideEvent* event) {
  Release();
  QPushButton::hideEvent(event);
}

void PtzButton::changeEvent(QEvent* event) {
  // Another window taking over (a message box) would swallow the release: stop the head.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Release();
  QPushButton::changeEvent(event);
}

void PtzButton::Release() {
  if (!pressed_) return;
  if (inPress_) {
    releasePending_ = true;
    return;
  }
  pressed_ = false;
  emit PtzCommand(row_->commandNumber, true);
}

}  // namespace tessaro

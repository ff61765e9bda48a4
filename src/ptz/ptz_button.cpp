// Press and release of a PTZ button, each turned into one command.
#include "ptz/ptz_button.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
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
    // After a message box Qt routes the release to no widget; the application still sees it.
    QCoreApplication::instance()->installEventFilter(this);
    inPress_ = true;
    emit PtzCommand(row_->commandNumber, false);
    inPress_ = false;
    // A message box during the press is modal: the release made while it was up reached no
    // window of ours, with or without a window manager. The button state tells.
    if (releasePending_ || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      releasePending_ = false;
      Release();
      event->accept();
      return;  // not drawn pressed: no release is coming to undo it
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

bool PtzButton::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Release();
  }
  return QPushButton::eventFilter(watched, event);
}

void PtzButton::Release() {
  if (!pressed_) return;
  if (inPress_) {
    releasePending_ = true;
    return;
  }
  pressed_ = false;
  QCoreApplication::instance()->removeEventFilter(this);
  setDown(false);
  emit PtzCommand(row_->commandNumber, true);
}

}  // namespace tessaro

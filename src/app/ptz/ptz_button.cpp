// Press and release of a PTZ button, each turned into one command.
#include "app/ptz/ptz_button.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include "app/ui_basics.h"

namespace tessaro {
namespace {

constexpr int kReleaseWatchMs = 20;

bool LeftButtonHeld() { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

}  // namespace

PtzButton::PtzButton(int controlId, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), controlId_(controlId), row_(FindPtzRowByButton(controlId)) {
  SetControlId(this, controlId);
  setAutoDefault(false);
  // A release made while a modal window is up (a message box of this press or of anything
  // else) reaches no widget of ours, and after such a window Qt routes it to none: with or
  // without a window manager, the button state is what tells that the operator let go.
  releaseWatch_.setInterval(kReleaseWatchMs);
  connect(&releaseWatch_, &QTimer::timeout, this, [this] {
    if (!LeftButtonHeld()) Release();
  });
}

void PtzButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && row_ != nullptr && !pressed_) {
    pressed_ = true;
    inPress_ = true;
    emit PtzCommand(row_->commandNumber, false);
    inPress_ = false;
    if (releasePending_ || !LeftButtonHeld()) {
      releasePending_ = false;
      Release();
      event->accept();
      return;  // not drawn pressed: no release is coming to undo it
    }
    releaseWatch_.start();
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

void PtzButton::Release() {
  if (!pressed_) return;
  if (inPress_) {
    releasePending_ = true;
    return;
  }
  pressed_ = false;
  releaseWatch_.stop();
  setDown(false);
  emit PtzCommand(row_->commandNumber, true);
}

}  // namespace tessaro

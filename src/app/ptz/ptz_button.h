// A PTZ push button: the press starts the head's motion, the release stops it.
#pragma once

#include <QPushButton>
#include <QTimer>

#include "ptz/pelco_table.h"

namespace tessaro {

class PtzButton : public QPushButton {
  Q_OBJECT

 public:
  // Finds its command number from its control id; an id without a row sends nothing.
  PtzButton(int controlId, const QString& caption, QWidget* parent = nullptr);

  int ControlId() const { return controlId_; }
  const PtzCommandRow* Row() const { return row_; }

 signals:
  // A press (released false) and, exactly once after it, its release (released true).
  void PtzCommand(int commandNumber, bool released);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Release();

  const int controlId_;
  const PtzCommandRow* const row_;
  bool pressed_ = false;         // a press was sent and its stop not yet
  bool inPress_ = false;         // the press is still being sent
  bool releasePending_ = false;  // the release came while the press was being sent
  QTimer releaseWatch_;          // looks at the mouse button while the stop is owed
};

}  // namespace tessaro

// An up-down control beside an edit box: two arrows (and the arrow keys) that propose a step.
#pragma once

#include <QWidget>

class QToolButton;

namespace tessaro {

class SpeedSpinBox : public QWidget {
  Q_OBJECT

 public:
  explicit SpeedSpinBox(QWidget* parent = nullptr);

  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  void SetBuddy(QWidget* buddy) { buddy_ = buddy; }
  QWidget* Buddy() const { return buddy_; }

  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }

 signals:
  // +1 for the up arrow, -1 for the down arrow.
  void DeltaPos(int step);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  QWidget* buddy_ = nullptr;
  int lower_ = 0;
  int upper_ = 100;
};

}  // namespace tessaro

// The up-down control: it only proposes steps; its owner decides what they change.
#include "app/ptz/speed_spin_box.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaro {

SpeedSpinBox::SpeedSpinBox(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    // Holding an arrow repeats its clicked signal, so the steps keep coming until it is let go.
    b->setAutoRepeat(true);
    // The arrows never take the keyboard, so the Up and Down keys reach keyPressEvent of this
    // widget.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { emit DeltaPos(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit DeltaPos(-1); });
}

void SpeedSpinBox::SetRange(int lower, int upper) {
  // The bounds are only stored; steps are sent without comparing them.
  lower_ = lower;
  upper_ = upper;
}

void SpeedSpinBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      emit DeltaPos(+1);
      // Returning without the base call keeps the key here. Other keys go to the base class, which
      // passes them on to the parent.
      return;
    case Qt::Key_Down:
      emit DeltaPos(-1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace tessaro

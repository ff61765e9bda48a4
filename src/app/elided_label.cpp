// The elided label's text for its width.
#include "app/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tessaro {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  Elide();
}

void ElidedLabel::SetPlainTip(const QString& tip) {
  tip_ = tip;
  Elide();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(full_) + 2 * margin() + 4, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  // Until it is laid out on the screen a label has no width of its own to fit.
  if (!isVisible()) {
    QLabel::setText(full_);
    setToolTip(tip_);
    return;
  }
  const QString shown = fontMetrics().elidedText(full_, mode_, contentsRect().width());
  QLabel::setText(shown);
  if (shown != full_) {
    setToolTip(tip_.isEmpty() ? full_ : full_ + "\n" + tip_);
  } else {
    setToolTip(tip_);
  }
}

}  // namespace tessaro

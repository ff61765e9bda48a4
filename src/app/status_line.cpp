// The status line and its message in the window's language.
#include "app/status_line.h"

#include <QResizeEvent>
#include <algorithm>

#include "app/ui_basics.h"

namespace tessaro {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);  // the window has its own
}

void StatusLine::Show(Message message) {
  message_ = std::move(message);
  full_ = message_ ? FromUtf8(message_(english_)) : QString();
  ShowElided();
}

void StatusLine::ShowElided() {
  // A long message ends in "…" and never widens the window; a path loses its middle instead, so
  // that its file name stays in sight.
  // Until it is laid out on the screen the line has no width of its own to fit.
  const int room = isVisible() ? contentsRect().width() - 12 : 1 << 20;
  const Qt::TextElideMode mode = full_.contains('/') ? Qt::ElideMiddle : Qt::ElideRight;
  const QString shown = fontMetrics().elidedText(full_, mode, std::max(room, 40));
  showMessage(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  ShowElided();
}

void StatusLine::showEvent(QShowEvent* event) {
  QStatusBar::showEvent(event);
  ShowElided();
}

void StatusLine::ShowText(std::string text) {
  Show([text = std::move(text)](bool) { return text; });
}

void StatusLine::Clear() { Show({}); }

void StatusLine::SetEnglish(bool english) {
  english_ = english;
  Refresh();
}

void StatusLine::Refresh() {
  if (!message_) return;
  full_ = FromUtf8(message_(english_));
  ShowElided();
}

}  // namespace tessaro

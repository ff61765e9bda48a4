// The status line and its message in the window's language.
#include "app/status_line.h"

#include "app/ui_basics.h"

namespace tessaro {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);  // the window has its own
}

void StatusLine::Show(Message message) {
  message_ = std::move(message);
  showMessage(message_ ? FromUtf8(message_(english_)) : QString());
}

void StatusLine::ShowText(std::string text) {
  Show([text = std::move(text)](bool) { return text; });
}

void StatusLine::Clear() { Show({}); }

void StatusLine::SetEnglish(bool english) {
  english_ = english;
  if (message_) showMessage(FromUtf8(message_(english_)));
}

}  // namespace tessaro

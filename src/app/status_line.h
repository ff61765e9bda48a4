// The status line under the window's controls: one message at a time, kept as words in both
// languages, so that a language switch says the same thing in the other.
#pragma once

#include <QStatusBar>
#include <functional>
#include <string>
#include <string_view>

namespace tessaro {

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  // A message in the language asked for.
  using Message = std::function<std::string(bool english)>;

  explicit StatusLine(QWidget* parent = nullptr);

  void Show(Message message);
  // A text that reads the same in both languages (a path, libpcap's words).
  void ShowText(std::string text);
  void Clear();
  void SetEnglish(bool english);
  QString Text() const { return currentMessage(); }

 private:
  Message message_;
  bool english_ = false;
};

}  // namespace tessaro

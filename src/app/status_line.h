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
  // Says the message again: one that reads a state shows it as it is now.
  void Refresh();
  // The whole message, also where the line shows it shortened (its tooltip then holds it all).
  QString Text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowElided();

  Message message_;
  QString full_;
  bool english_ = false;
};

}  // namespace tessaro

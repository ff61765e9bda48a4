// Message boxes and file dialogs of the program, with its title, owned by a parent window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "base/prompts.h"

namespace tessaro {

inline constexpr const char* kAppTitle = "Tessaro";

// Converts a filter of the "text|pattern|text|pattern||" form into Qt's "text (pattern);;..."
// form; a filter without '|' is taken as it is.
QString QtFileFilter(std::string_view filter);

class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  // The language of the prompts' own texts (the save dialog's refusal and question); Chinese
  // until told, as the window starts.
  void SetEnglish(bool english) { english_ = english; }

  void Message(std::string_view text, std::string_view detail = {}) override;
  std::optional<std::string> OpenFileName(std::string_view filter = {}) override;
  // The name is taken as typed: a name without a suffix gets the chosen filter's (else
  // `defaultExtension`'s); a device, FIFO, directory, socket or symbolic link, as typed or as
  // completed, is refused with a message and the dialog comes back; an existing file is
  // replaced only on a yes.
  std::optional<std::string> SaveFileName(std::string_view defaultExtension,
                                          std::string_view filter) override;
  // A question box with the two answers; true for `yes`. Escape and closing the box are `no`,
  // which is also the default button.
  bool Ask(std::string_view question, std::string_view yes, std::string_view no) override;

 private:
  QPointer<QWidget> parent_;
  bool english_ = false;
};

}  // namespace tessaro

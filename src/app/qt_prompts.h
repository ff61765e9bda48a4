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

  void Message(std::string_view text, std::string_view detail = {}) override;
  std::optional<std::string> OpenFileName(std::string_view filter = {}) override;
  std::optional<std::string> SaveFileName(std::string_view defaultExtension,
                                          std::string_view filter) override;
  // A question box with the two answers; true for `yes`. Escape and closing the box are `no`,
  // which is also the default button.
  bool Ask(std::string_view question, std::string_view yes, std::string_view no);

 private:
  QPointer<QWidget> parent_;
};

}  // namespace tessaro

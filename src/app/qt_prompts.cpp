// QMessageBox and QFileDialog behind the prompts interface.
#include "app/qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "base/ui_basics.h"

namespace tessaro {

QString QtFileFilter(std::string_view filter) {
  const QString text = FromUtf8(filter);
  if (!text.contains('|')) return text;
  const QStringList parts = text.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString label = parts[i].trimmed();
    const QString pattern = parts[i + 1].trimmed();
    if (label.isEmpty() && pattern.isEmpty()) continue;
    // The label may already name the pattern ("file(*.bmp)"); Qt reads the last parentheses.
    filters << (label.contains('(') ? label : label + " (" + pattern + ")");
  }
  return filters.join(";;");
}

void QtPrompts::Message(std::string_view text, std::string_view detail) {
  QMessageBox box(QMessageBox::NoIcon, kAppTitle, FromUtf8(text), QMessageBox::Ok, parent_);
  if (!detail.empty()) box.setInformativeText(FromUtf8(detail));
  box.exec();
}

bool QtPrompts::Ask(std::string_view question, std::string_view yes, std::string_view no) {
  QMessageBox box(QMessageBox::Question, kAppTitle, FromUtf8(question), QMessageBox::NoButton,
                  parent_);
  QPushButton* yesButton = box.addButton(FromUtf8(yes), QMessageBox::YesRole);
  QPushButton* noButton = box.addButton(FromUtf8(no), QMessageBox::NoRole);
  box.setDefaultButton(noButton);
  box.setEscapeButton(noButton);
  box.exec();
  return box.clickedButton() == yesButton;
}

std::optional<std::string> QtPrompts::OpenFileName(std::string_view filter) {
  const QString path = QFileDialog::getOpenFileName(parent_, kAppTitle, QString(),
                                                    QtFileFilter(filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> QtPrompts::SaveFileName(std::string_view defaultExtension,
                                                   std::string_view filter) {
  QFileDialog dialog(parent_, kAppTitle);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QString suffix = FromUtf8(defaultExtension);
  suffix.remove("*.");
  suffix.remove('.');
  dialog.setDefaultSuffix(suffix);
  const QString filters = QtFileFilter(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters.split(";;"));
  // Qt asks before overwriting an existing file unless told not to.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace tessaro

// QMessageBox and QFileDialog behind the prompts interface.
#include "app/qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "app/ui_basics.h"
#include "app/window_texts.h"
#include "base/file_io.h"
#include "base/phrase.h"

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
  const QString path =
      QFileDialog::getOpenFileName(parent_, kAppTitle, QString(), QtFileFilter(filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

namespace {

// The suffix of a filter's first pattern ("PNG (*.png)" gives "png"); empty when it has none.
QString FilterSuffix(const QString& filter) {
  const qsizetype star = filter.indexOf("*.");
  if (star < 0) return {};
  QString suffix;
  for (qsizetype i = star + 2;
       i < filter.size() && (filter[i].isLetterOrNumber() || filter[i] == '_'); ++i) {
    suffix += filter[i];
  }
  return suffix;
}

}  // namespace

std::optional<std::string> QtPrompts::SaveFileName(std::string_view defaultExtension,
                                                   std::string_view filter) {
  using namespace window_texts;
  QFileDialog dialog(parent_, kAppTitle);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The name is checked and completed here, as typed: the dialog's own suffix would be added
  // before any check ("/dev/full" became a new "/dev/full.pcap"), and its own question would be
  // about the name typed, not the one written.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QString fallback = FromUtf8(defaultExtension);
  fallback.remove("*.");
  fallback.remove('.');
  const QString filters = QtFileFilter(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters.split(";;"));
    // The filter of the default extension comes preselected (the format chosen last time).
    for (const QString& f : dialog.nameFilters()) {
      if (FilterSuffix(f) == fallback) {
        dialog.selectNameFilter(f);
        break;
      }
    }
  }
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const std::string typed = dialog.selectedFiles().first().toStdString();
    const QString chosen = FilterSuffix(dialog.selectedNameFilter());
    const SaveTarget target =
        ResolveSaveTarget(typed, (chosen.isEmpty() ? fallback : chosen).toStdString());
    if (!target.refusal.empty()) {
      Message(Substitute(Tr(kNotWritable, english_), target.path,
                         PathKindText(target.refusal, english_)));
    } else if (!target.exists || Ask(Substitute(Tr(kReplaceFile, english_), target.path),
                                     Tr(kReplaceYes, english_), Tr(kReplaceNo, english_))) {
      return target.path;
    }
    dialog.selectFile(QString::fromStdString(typed));  // back to the dialog with the name typed
  }
  return std::nullopt;
}

}  // namespace tessaro

// The register journal on screen: every write with its time and origin, filtered by bus and
// register, cleared, and exported as CSV or as a register table of one bus.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tessaro {

class JournalModel;
class Prompts;
class RegisterJournal;

inline constexpr int kJournalViewId = 1111;

class JournalView : public QWidget {
  Q_OBJECT

 public:
  explicit JournalView(Prompts& prompts, QWidget* parent = nullptr);

  // The journal to show (may be null: the view stays empty) and what the board is, for the
  // header of an exported table ("NT99141 version 3").
  void SetJournal(RegisterJournal* journal, std::function<std::string()> cameraText = {});
  void SetEnglish(bool english);

  // Takes up entries written since the last refresh (also done by a timer while shown).
  void Refresh();
  // Filters: bus -1 and register -1 show all.
  void SetFilter(int bus, int reg);

  void Clear();
  void ExportCsv();
  void ExportTable();

  QTableView* Table() const { return table_; }
  int VisibleRows() const;

 private:
  void ApplyTexts();
  void ApplyFilterControls();
  void FillBusChoices();
  bool WriteText(const std::string& path, const std::string& text);

  Prompts& prompts_;
  RegisterJournal* journal_ = nullptr;
  std::function<std::string()> cameraText_;
  bool english_ = false;
  JournalModel* model_;
  QTableView* table_;
  QComboBox* busFilter_;
  QLineEdit* registerFilter_;
  QPushButton* clear_;
  QPushButton* exportCsv_;
  QPushButton* exportTable_;
};

}  // namespace tessaro

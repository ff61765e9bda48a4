// The Debug dialog: sensor initialisation, test table, one register write, firmware upgrade.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/prompts.h"
#include "maint/debug_actions.h"
#include "maint/maintenance_control.h"
#include "maint/table_run.h"
#include "maint/upgrade_control.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tessaro {

class JournalView;
class RegisterJournal;

inline constexpr int kDebugDialogId = 129;
inline constexpr int kSetResultId = 1110;  // what "Set" sent, or why it sent nothing
inline constexpr int kUpgradeTimerId = 1002;
inline constexpr int kUpgradeTimerMs = 1000;
// The table files the Init buttons read, their choosers, and the stops of a running table.
inline constexpr int kNt99141TableEditId = 1112;
inline constexpr int kNt99141TableChooseId = 1113;
inline constexpr int kOv10633TableEditId = 1114;
inline constexpr int kOv10633TableChooseId = 1115;
inline constexpr int kInitStopId = 1116;
inline constexpr int kTestStopId = 1117;

class DebugDialog : public QDialog {
  Q_OBJECT

 public:
  // The maintenance buttons drive `maintenance` and the upgrade button `upgrades` (both the
  // bench session in the window; borrowed). The upgrade's stops a running job (also one an
  // earlier dialog started) before the next. Null: the buttons say that no adapter is open.
  DebugDialog(MaintenanceControl* maintenance, Prompts& prompts, QWidget* parent = nullptr,
              UpgradeControl* upgrades = nullptr);

  // The interface language of the window that opened the dialog (Chinese until told).
  void SetEnglish(bool english);
  // The journal it shows (the session's, where the dialog's writes are journalled); `cameraText`
  // names the board for exported tables. Without a journal the view stays empty.
  void SetJournal(RegisterJournal* journal, std::function<std::string()> cameraText = {});

  // Button handlers.
  void InitNt99141();
  void InitOv10633();
  void WriteTestTable();
  void WriteOneRegister();
  void StartUpgrade();
  // Asks a running table load to stop before its next write.
  void StopTable();
  // The progress display of timer 1002: progress, then completed, stopped or failed.
  void UpdateProgress();

  // The control with that id (edit, button, label, progress bar), for the handlers and tests.
  QWidget* Control(int controlId) const;
  // The job this dialog last started, or null.
  std::shared_ptr<UpgradeJob> Job() const { return job_; }
  bool UpgradeTimerActive() const { return upgradeTimer_.isActive(); }
  bool TableRunning() const { return tableRun_ != nullptr; }
  JournalView* Journal() const { return journalView_; }

 protected:
  // Closing the dialog stops a table still being written.
  void done(int result) override;

 private:
  void ApplyTexts();
  // Starts the load of `path` for `button` off this thread; the result label tells its end.
  void StartTable(TableButton button, const std::string& path);
  void ChooseTable(QLineEdit* edit);
  // Looks whether the running load has ended, and tells its outcome when it has.
  void PollTable();
  void ShowTableResults();

  MaintenanceControl* maintenance_;
  Prompts& prompts_;
  UpgradeControl* upgrades_;
  std::string upgradeRefusal_;  // why the last press started nothing, in English; empty if it did
  bool english_ = false;
  // The captions that follow the language: the buttons, by their ids, and the two labels.
  QLabel* addressLabel_;
  QLabel* valueLabel_;
  QGroupBox* sensorGroup_;
  QGroupBox* tableGroup_;
  QGroupBox* registerGroup_;
  QGroupBox* upgradeGroup_;
  QGroupBox* journalGroup_;
  QLabel* setResult_;
  SetRegisterOutcome lastSet_;
  bool setPressed_ = false;
  JournalView* journalView_;
  QLabel* initResult_;
  QLabel* testResult_;
  QLineEdit* addressEdit_;
  QLineEdit* valueEdit_;
  QLineEdit* ntTable_;
  QLineEdit* ovTable_;
  QPushButton* initStop_;
  QPushButton* testStop_;
  std::unique_ptr<TableRun> tableRun_;
  TableButton tableButton_ = TableButton::kTest;
  std::string tablePath_;  // the file of the running load
  // The last outcome of each result label, told again when the language changes.
  std::optional<TableOutcome> initOutcome_;
  std::optional<TableOutcome> testOutcome_;
  QTimer tableTimer_;
  QProgressBar* progress_;
  QLabel* progressText_;
  std::shared_ptr<UpgradeJob> job_;
  QTimer upgradeTimer_;
};

}  // namespace tessaro

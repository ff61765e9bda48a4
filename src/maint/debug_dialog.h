// The Debug dialog: sensor initialisation, test table, one register write, firmware upgrade.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "base/prompts.h"
#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "maint/upgrade_owner.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tessaro {

inline constexpr int kDebugDialogId = 129;
inline constexpr int kUpgradeTimerId = 1002;
inline constexpr int kUpgradeTimerMs = 1000;

class DebugDialog : public QDialog {
  Q_OBJECT

 public:
  // `captureHandle` is borrowed and may be null. Upgrades go through `owner`, which stops a
  // running job (also one an earlier dialog started) before the next. A null pacer waits for
  // real.
  DebugDialog(CaptureHandle* captureHandle, Prompts& prompts, QWidget* parent = nullptr,
            UpgradeOwner& owner = UpgradeOwner::Instance(), Pacer* pacer = nullptr);

  // Button handlers.
  void InitNt99141();
  void InitOv10633();
  void WriteTestTable();
  void WriteOneRegister();
  void StartUpgrade();
  // The progress display of timer 1002.
  void UpdateProgress();

  // The control with that id (edit, button, label, progress bar), for the handlers and tests.
  QWidget* Control(int controlId) const;
  // The job this dialog last started, or null.
  std::shared_ptr<UpgradeJob> Job() const { return job_; }
  bool UpgradeTimerActive() const { return upgradeTimer_.isActive(); }

 private:
  CaptureHandle* captureHandle_;
  Prompts& prompts_;
  UpgradeOwner& owner_;
  Pacer* pacer_;
  QLabel* initResult_;
  QLabel* testResult_;
  QLineEdit* addressEdit_;
  QLineEdit* valueEdit_;
  QProgressBar* progress_;
  QLabel* progressText_;
  std::shared_ptr<UpgradeJob> job_;
  QTimer upgradeTimer_;
};

}  // namespace tessaro

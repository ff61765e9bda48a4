// The window's sensor characterisation: the sweep (the simulated board's or a file), the dark
// frames (the iris closed, or the lens capped when asked), the steps and the report folder; the
// run on a worker of its own with a progress bar and Stop, and the report opened when it is done.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/prompts.h"
#include "base/result.h"
#include "session/characterisation_run.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tessaro {

class BenchSession;

inline constexpr int kCharacteriseDialogId = 1190;

class CharacteriseDialog : public QDialog {
  Q_OBJECT

 public:
  struct Hooks {
    // Shows the report page; default: the desktop's browser.
    std::function<void(const std::string& path)> openReport;
  };

  // `typeCode` names the sensor's bus; `region` is the measurements' region (none: the whole
  // picture). The session must outlive the dialog.
  CharacteriseDialog(BenchSession& session, int typeCode, std::optional<FrameRegion> region,
                     std::string reportFolder, bool english, Prompts& prompts, Hooks hooks,
                     QWidget* parent = nullptr);
  // Stops a run and waits for it: the registers are put back first.
  ~CharacteriseDialog() override;

  void Start();
  void Stop();
  bool Running() const { return worker_.joinable() && !finished_; }
  // Lets a test use a sweep file or fewer steps and frames.
  void SetSweepFile(const std::string& path);
  void SetSteps(int steps);
  void SetStackFrames(int frames) { stackFrames_ = frames; }

  QProgressBar* Progress() const { return progress_; }
  QString PhaseText() const;
  QString ResultText() const;
  QPushButton* StartButton() const { return start_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* OpenReportButton() const { return openReport_; }
  QComboBox* DarkChoice() const { return dark_; }
  const std::string& ReportPath() const { return reportPath_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ApplyTexts();
  void ShowProgress(const CharacterisationProgress& progress);
  void Finish(Result<CharacterisationOutcome> outcome);
  bool AskForCap(const std::string& request);
  void JoinWorker();

  BenchSession& session_;
  int typeCode_;
  std::optional<FrameRegion> region_;
  bool english_;
  Prompts& prompts_;
  Hooks hooks_;
  std::string sweepFile_;  // empty: the simulated board's
  int stackFrames_ = 16;
  std::string reportPath_;

  QComboBox* sweep_;
  QComboBox* dark_;
  QSpinBox* steps_;
  QLineEdit* folder_;
  QLabel* regionText_;
  QProgressBar* progress_;
  QLabel* phase_;
  QLabel* result_;
  QPushButton* start_;
  QPushButton* stop_;
  QPushButton* openReport_;
  QPushButton* close_;
  std::vector<QLabel*> labels_;

  CharacterisationProgress shownProgress_;
  std::string resultText_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{true};
  std::thread worker_;
  // Alive while the dialog is: a reply posted to a dialog already gone is dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tessaro

// The status group of the window: camera type, version, frame rate, PSNR and alarm, as the
// status and alarm ticks write them, and the Init button's busy state during Init.
#pragma once

#include <QGroupBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/control_registry.h"
#include "session/status_logic.h"

class QPushButton;

namespace tessaro {

class Prompts;

class StatusReadouts final : public StatusDisplay {
 public:
  // Builds the readouts into `controls`; the Init button and the prompts come from the window.
  StatusReadouts(ControlRegistry& controls, Prompts& prompts);

  QGroupBox* Box() const { return box_; }
  void SetInitButton(QPushButton* button) { initButton_ = button; }

  void ShowFrameRate(std::string_view text) override;
  void ShowVersion(std::string_view text) override;
  void ShowCameraType(std::string_view text) override;
  void BeginInit() override;
  void EndInit() override;
  void InitFailed(std::string_view detail) override;
  void InitDone(const TableOutcome& outcome, bool english) override;
  // Starts the Init's table off the window's thread; its end is told when it comes.
  void RunInit(const TableRun::Load& init, bool english) override;
  // Where what an Init wrote is said (the window's status line).
  void SetInitDoneHandler(std::function<void(const TableOutcome&)> done) {
    initDone_ = std::move(done);
  }
  bool InitRunning() const { return initRun_ != nullptr; }
  // Stops a running Init before its next write and waits for it: the link it writes to is about
  // to close. `tell`: its end is told as any other.
  void StopInit(bool tell);

  // The alarm tick: the state of `flags`, or an empty readout for a board gone silent.
  void AlarmTick(int flags, bool silent);

 private:
  void PollInit();

  ControlRegistry& controls_;
  Prompts& prompts_;
  QGroupBox* box_;
  QPushButton* initButton_ = nullptr;
  QString savedCaption_;
  int alarmOffShown_ = 0;
  std::function<void(const TableOutcome&)> initDone_;
  std::unique_ptr<TableRun> initRun_;
  bool initEnglish_ = false;
  QTimer initPoll_;
};

}  // namespace tessaro

// The status group of the window: camera type, version, frame rate, PSNR and alarm, as the
// status and alarm ticks write them, and the Init button's busy state during Init.
#pragma once

#include <QGroupBox>
#include <QString>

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

  // The alarm tick: the state of `flags`, or an empty readout for a board gone silent.
  void AlarmTick(int flags, bool silent);

 private:
  ControlRegistry& controls_;
  Prompts& prompts_;
  QGroupBox* box_;
  QPushButton* initButton_ = nullptr;
  QString savedCaption_;
  int alarmOffShown_ = 0;
};

}  // namespace tessaro

// The main window's link, status, image setting, language and snapshot handlers.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <vector>

#include "app/bmp_writer.h"
#include "app/language_table.h"
#include "app/tessaro_dlg.h"

namespace tessaro {

void CTessaroDlg::SyncStatusTimer() {
  if (session_->StatusTimerRunning()) {
    statusTimer_.start(kStatusTimerMs);
  } else {
    statusTimer_.stop();
  }
}

void CTessaroDlg::OnOpenDev() {
  const OpenDevOutcome outcome = session_->OnOpenDev(adapterCombo_->currentIndex());
  switch (outcome.kind) {
    case OpenDevOutcome::Kind::Nothing:
      return;
    case OpenDevOutcome::Kind::OpenFailed:
      prompts_->Message(kOpenDeviceFailedText, outcome.detail);
      return;
    case OpenDevOutcome::Kind::Opened:
    case OpenDevOutcome::Kind::Closed:
      SetControlText(kOpenDevButtonId, OpenDevText(session_->DeviceOpen(), englishUi_ != 0));
      SyncStatusTimer();
      return;
  }
}

void CTessaroDlg::OnVideo() { session_->OnVideo(); }

void CTessaroDlg::OnSetFps() {
  UpdateData(true);
  if (CCameraBase* driver = session_->Driver()) driver->SetFrameRate(static_cast<int>(fpsValue_));
}

void CTessaroDlg::OnSetPowerFrequency() {
  UpdateData(true);
  if (CCameraBase* driver = session_->Driver()) driver->SetPowerFrequency(powerFreqIndex_);
}

void CTessaroDlg::OnSetColorMode() {
  UpdateData(true);
  if (CCameraBase* driver = session_->Driver()) driver->SetColorMode(colorModeIndex_);
}

namespace {

// A slider, the driver operation it feeds and its readout.
struct SliderRole {
  int controlId;
  void (CCameraBase::*operation)(int);
  int readoutId;
};

constexpr SliderRole kSliderRoles[] = {
    {1020, &CCameraBase::SetBrightness, 1086}, {1021, &CCameraBase::SetContrast, 1087},
    {1022, &CCameraBase::SetSaturation, 1088}, {1023, &CCameraBase::SetSharpness, 1089},
    {1025, &CCameraBase::SetExposure, 1090},   {1019, &CCameraBase::SetWdr, 1091},
};

// Keys with which a slider moves; their release ends the action.
bool IsSliderKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CTessaroDlg::OnHScroll(int code, QSlider* slider) {
  if (videoPath_->status.flags.load() == 0 || code != kEndScroll || slider == nullptr) return;
  const int position = slider->value();
  char text[16];
  std::snprintf(text, sizeof text, "%d", position);
  const int controlId = slider->property(kControlIdProperty).toInt();
  for (const SliderRole& role : kSliderRoles) {
    if (role.controlId != controlId) continue;
    if (CCameraBase* driver = session_->Driver()) (driver->*role.operation)(position);
    SetControlText(role.readoutId, text);
    return;
  }
}

// A slider's action is over when the mouse button or the key that moved it is released. A key
// has moved the slider by its release; a mouse release or a wheel step is handled after the
// slider has taken the event, so the position read is the final one.
bool CTessaroDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* slider = qobject_cast<QSlider*>(watched);
  if (slider != nullptr) {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat() && IsSliderKey(key->key())) OnHScroll(kEndScroll, slider);
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Wheel) {
      QMetaObject::invokeMethod(
          this, [this, slider] { OnHScroll(kEndScroll, slider); }, Qt::QueuedConnection);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CTessaroDlg::OnLanguage() {
  englishUi_ = englishUi_ == 0 ? 1 : 0;
  ApplyLanguage();
}

void CTessaroDlg::ApplyLanguage() {
  const bool english = englishUi_ != 0;
  SetControlText(kOpenDevButtonId, OpenDevText(session_->DeviceOpen(), english));
  for (const LanguageRow& row : kLanguageTable) SetControlText(row.controlId, RowText(row, english));
  SetControlText(kLanguageButtonId, LanguageButtonText(english));
}

void CTessaroDlg::OnCapture() {
  if (session_->Handle() == nullptr) return;
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  videoPath_->CopyReadyFrame(copy, width, height);
  const std::optional<std::string> path = prompts_->SaveFileName("*.bmp", kCaptureFilter);
  if (!path) return;
  // A snapshot that could not be written is said so, rather than looking saved.
  if (WriteBmp(path->c_str(), copy.data(), width, height) != 0) {
    prompts_->Message(kSnapshotFailedText, "The file " + *path + " could not be written.");
  }
}

}  // namespace tessaro

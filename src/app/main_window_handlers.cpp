// The main window's link, status, image setting, language and snapshot handlers.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>

#include <cstdio>
#include <vector>

#include "video/bmp_writer.h"
#include "session/language_table.h"
#include "app/instrument_view.h"
#include "app/main_window.h"
#include "app/profile_dialog.h"
#include "base/phrase.h"
#include "session/window_texts.h"

namespace tessaro {

// Carries the user's actions on the window's buttons, sliders and language switch to the session
// and its SensorDriver, then brings the controls back in line with the result. Settings are read
// from the controls by UpdateData(true) before they are used, and each driver call is made under a
// journal origin naming the action behind it. A missing driver drops a single setting silently but
// makes a tuning profile fail with a message. Device and language changes end by refreshing the
// control states.
void MainWindow::SyncStatusTimer() {
  if (session_->StatusTimerRunning()) {
    statusTimer_.start(kStatusTimerMs);
  } else {
    statusTimer_.stop();
  }
}

void MainWindow::ToggleDevice() {
  // Closing ends the recording first: its tap goes with the handle.
  if (session_->DeviceOpen()) StopRecording();
  // The session decides between opening and closing. With no adapter in the list, Qt gives -1 as
  // the current index, and that is passed on as it is.
  const DeviceToggleOutcome outcome = session_->ToggleDevice(adapterCombo_->currentIndex());
  switch (outcome.kind) {
    case DeviceToggleOutcome::Kind::Nothing:
      return;
    case DeviceToggleOutcome::Kind::OpenFailed:
      prompts_->Message(kOpenDeviceFailedText, outcome.detail);
      return;
    case DeviceToggleOutcome::Kind::Opened:
    case DeviceToggleOutcome::Kind::Closed:
      // Opening and closing share this path because the text comes from the session's state after
      // the toggle, not from the outcome.
      SetControlText(kOpenDevButtonId, OpenDevText(session_->DeviceOpen(), englishUi_ != 0));
      SyncStatusTimer();
      UpdateControlStates();
      return;
  }
}

void MainWindow::StartVideo() { session_->StartVideo(); }

void MainWindow::ApplyFrameRate() {
  // Must come first: it brings fpsValue_ up to what the control shows.
  UpdateData(true);
  // A named local, so the origin lasts until the function returns and covers the driver call
  // below.
  RegisterJournal::OriginScope origin(&journal_, "FPS Set");
  if (SensorDriver* driver = session_->Driver()) driver->SetFrameRate(static_cast<int>(fpsValue_));
}

void MainWindow::ApplyPowerFrequency() {
  UpdateData(true);
  RegisterJournal::OriginScope origin(&journal_, "PowerFre Set");
  if (SensorDriver* driver = session_->Driver()) driver->SetPowerFrequency(powerFreqIndex_);
}

void MainWindow::ApplyColorMode() {
  UpdateData(true);
  RegisterJournal::OriginScope origin(&journal_, "Color Set");
  if (SensorDriver* driver = session_->Driver()) driver->SetColorMode(colorModeIndex_);
}

namespace {

// A slider, the driver operation it feeds, its readout and its name in the register journal.
struct SliderRole {
  int controlId;
  void (SensorDriver::*operation)(int);
  int readoutId;
  const char* journalOrigin;
};

// CurrentProfile and ApplyTuningProfile repeat these slider ids, so a new or renumbered slider
// must be changed there too.
constexpr SliderRole kSliderRoles[] = {
    {1020, &SensorDriver::SetBrightness, 1086, "Brightness slider"},
    {1021, &SensorDriver::SetContrast, 1087, "Contrast slider"},
    {1022, &SensorDriver::SetSaturation, 1088, "Saturation slider"},
    {1023, &SensorDriver::SetSharpness, 1089, "Sharpness slider"},
    {1025, &SensorDriver::SetExposure, 1090, "Exposure slider"},
    {1019, &SensorDriver::SetWdr, 1091, "WDR slider"},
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

// Sends a slider's final position once its action has ended, and does nothing while the video
// status flags are zero. For example, the slider 1021 released at 40 calls SetContrast(40) and
// writes "40" to readout 1087.
void MainWindow::ApplySlider(int code, QSlider* slider) {
  if (videoPath_->status.flags.load() == 0 || code != kEndScroll || slider == nullptr) return;
  const int position = slider->value();
  char text[16];
  std::snprintf(text, sizeof text, "%d", position);
  // A slider without this property yields 0, which matches no row, so nothing is sent.
  const int controlId = slider->property(kControlIdProperty).toInt();
  for (const SliderRole& role : kSliderRoles) {
    if (role.controlId != controlId) continue;
    RegisterJournal::OriginScope origin(&journal_, role.journalOrigin);
    // The readout below follows the slider even when there is no driver to take the value.
    if (SensorDriver* driver = session_->Driver()) (driver->*role.operation)(position);
    SetControlText(role.readoutId, text);
    return;
  }
}

// A slider's action is over when the mouse button or the key that moved it is released. A key
// has moved the slider by its release; a mouse release or a wheel step is handled after the
// slider has taken the event, so the position read is the final one.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* slider = qobject_cast<QSlider*>(watched);
  if (slider != nullptr) {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key produces auto-repeat releases as well; skipping them leaves one driver call for
      // the whole hold.
      if (!key->isAutoRepeat() && IsSliderKey(key->key())) ApplySlider(kEndScroll, slider);
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Wheel) {
      // With the window as context, Qt drops the queued call if the window is destroyed first. The
      // slider is captured as a plain pointer and must still exist when the call runs.
      QMetaObject::invokeMethod(
          this, [this, slider] { ApplySlider(kEndScroll, slider); }, Qt::QueuedConnection);
    }
  }
  // The event is only observed here; the base class decides whether it goes on to the slider.
  return QDialog::eventFilter(watched, event);
}

namespace {

inline constexpr Phrase kProfilesButton{"调校配置...", "Profiles..."};
inline constexpr Phrase kNoCameraForProfile{"未发送: 尚未识别摄像机 (请先打开设备并播放视频)",
                                            "Nothing sent: no camera identified yet (open the "
                                            "adapter and start the video first)"};

}  // namespace

// Takes the six slider positions as they stand on screen and the other three settings from the
// members UpdateData(true) has just filled. If that transfer is refused, the caller gets no
// profile rather than a partly stale one.
std::optional<TuningProfile> MainWindow::CurrentProfile() {
  auto Slider = [this](int controlId) { return qobject_cast<QSlider*>(Control(controlId)); };
  if (!UpdateData(true)) return std::nullopt;
  TuningProfile profile;
  profile.brightness = Slider(1020)->value();
  profile.contrast = Slider(1021)->value();
  profile.saturation = Slider(1022)->value();
  profile.sharpness = Slider(1023)->value();
  profile.exposure = Slider(1025)->value();
  profile.wdr = Slider(1019)->value();
  profile.frameRate = fpsValue_;
  profile.powerFrequency = powerFreqIndex_;
  profile.colorMode = colorModeIndex_;
  return profile;
}

// Sends the profile first and moves the controls afterwards, so without a driver the window keeps
// its old settings and the caller gets false.
bool MainWindow::ApplyTuningProfile(const TuningProfile& profile, std::string_view name) {
  SensorDriver* driver = session_->Driver();
  if (driver == nullptr) {
    prompts_->Message(Tr(kNoCameraForProfile, englishUi_ != 0));
    return false;
  }
  {
    // The inner block ends this origin as soon as the profile has been sent, before the controls
    // are touched.
    RegisterJournal::OriginScope origin(&journal_, "Profile " + std::string(name));
    ApplyProfile(*driver, profile);
  }
  const std::pair<int, int> positions[] = {
      {1020, profile.brightness}, {1021, profile.contrast}, {1022, profile.saturation},
      {1023, profile.sharpness},  {1025, profile.exposure}, {1019, profile.wdr}};
  for (const auto& [controlId, position] : positions) {
    // Setting the value raises no mouse, wheel or key event, so eventFilter does not send the
    // position a second time. The readout has to be written here for the same reason.
    qobject_cast<QSlider*>(Control(controlId))->setValue(position);
    for (const SliderRole& role : kSliderRoles) {
      if (role.controlId == controlId) SetControlText(role.readoutId, std::to_string(position));
    }
  }
  fpsValue_ = profile.frameRate;
  powerFreqIndex_ = profile.powerFrequency;
  colorModeIndex_ = profile.colorMode;
  // Needs the three members set above; it copies them out to their controls.
  UpdateData(false);
  return true;
}

// A folder given in the options wins. Otherwise it lies under the user's configuration folder,
// typically ~/.config/tessaro/profiles on Linux. Nothing here creates it.
std::string MainWindow::ProfileFolder() const {
  if (!options_.profileFolder.empty()) return options_.profileFolder;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/tessaro/profiles";
}

void MainWindow::OpenProfileDialog() {
  ProfileDialog::Hooks hooks;
  hooks.current = [this] { return CurrentProfile(); };
  hooks.apply = [this](const TuningProfile& profile, const std::string& name) {
    return ApplyTuningProfile(profile, name);
  };
  // Messages of the dialog belong to it, not to the window behind it.
  QtPrompts dialogPrompts;
  // Declared after dialogPrompts, so the dialog is destroyed first and never outlives the prompts
  // it refers to.
  ProfileDialog dialog(ProfileFolder(), englishUi_ != 0,
                       options_.prompts != nullptr ? *options_.prompts : dialogPrompts,
                       std::move(hooks), this);
  dialogPrompts.SetParent(&dialog);
  // Blocks until the dialog closes, which keeps the hooks and the local prompts alive for as long
  // as it is used.
  dialog.exec();
}

void MainWindow::ToggleLanguage() {
  englishUi_ = englishUi_ == 0 ? 1 : 0;
  ApplyLanguage();
}

void MainWindow::ApplyLanguage() {
  const bool english = englishUi_ != 0;
  session_->SetEnglish(english);
  ownPrompts_.SetEnglish(english);
  // This text depends on whether the device is open as well as on the language, so it is set apart
  // from the table rows.
  SetControlText(kOpenDevButtonId, OpenDevText(session_->DeviceOpen(), english));
  for (const LanguageRow& row : kLanguageTable) SetControlText(row.controlId, RowText(row, english));
  SetControlText(kLanguageButtonId, LanguageButtonText(english));
  SetControlText(kProfilesButtonId, Tr(kProfilesButton, english));
  if (instrument_ != nullptr) instrument_->SetEnglish(english);
  UpdateControlStates();
}

void MainWindow::CopySnapshotFrame(std::vector<std::uint8_t>& copy, int& width, int& height) const {
  // While frozen the snapshot is the picture on the screen.
  if (!instrument_->CopyFrozenFrame(copy, width, height)) videoPath_->CopyReadyFrame(copy, width, height);
}

// Copies the frame before asking for a file name, so the picture saved is the one at the click,
// however long the user takes to choose. Cancelling discards the copy.
void MainWindow::CaptureSnapshot() {
  if (session_->Handle() == nullptr) return;
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  CopySnapshotFrame(copy, width, height);
  const std::optional<std::string> path = prompts_->SaveFileName("*.bmp", kCaptureFilters);
  if (!path) return;
  // A snapshot that could not be written is said so, rather than looking saved.
  std::string why;
  if (WriteSnapshot(path->c_str(), copy.data(), width, height, &why) != 0) {
    prompts_->Message(kSnapshotFailedText,
                      Substitute(Tr(window_texts::kSnapshotNotWritten, englishUi_ != 0), *path,
                                 window_texts::PathKindText(why, englishUi_ != 0)));
    return;
  }
  // Reached only after a successful write, so a failed path is not remembered.
  RememberSnapshotPath(*path);
}

}  // namespace tessaro

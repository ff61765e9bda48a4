// The dialogs the main window opens (PTZ, Debug, tuning profiles, the characterisation), each
// driving the session like the rest of the window, and its message boxes its own.
#include <QDateTime>
#include <QStandardPaths>

#include "app/characterise_dialog.h"
#include "app/image_settings_panel.h"
#include "app/instrument_view.h"
#include "app/main_window.h"
#include "app/maint/debug_dialog.h"
#include "app/profile_dialog.h"
#include "app/ptz/ptz_dialog.h"
#include "app/window_texts.h"

namespace tessaro {

// A dialog's message boxes belong to the dialog, so that no window manager stacks them behind it.
void MainWindow::OpenPtzDialog() {
  QtPrompts dialogPrompts;
  PtzDialog dialog(session_.get(), options_.prompts ? *options_.prompts : dialogPrompts, this);
  dialog.SetEnglish(english_);
  dialogPrompts.SetParent(&dialog);
  dialog.exec();
}

void MainWindow::OpenDebugDialog() {
  QtPrompts dialogPrompts;
  // The writes and the upgrade are the session's: its guard, its journal, and the upgrade's
  // time-out and stop at Close hold whichever dialog started them.
  DebugDialog dialog(session_.get(), options_.prompts ? *options_.prompts : dialogPrompts, this,
                     session_.get());
  dialogPrompts.SetParent(&dialog);
  dialogPrompts.SetEnglish(english_);
  dialog.SetEnglish(english_);
  dialog.SetJournal(&session_->Journal(), [this] { return CameraText(); });
  dialog.exec();
}

bool MainWindow::ApplyTuningProfile(const TuningProfile& profile, std::string_view name) {
  if (Result<DriverReport> sent = session_->ApplyProfile(profile, name); !sent.Ok()) {
    if (sent.Kind() == FailureKind::kState) {
      prompts_->Message(Tr(window_texts::kNoCameraForProfile, english_));
    } else {
      prompts_->Message(Tr(window_texts::kProfileNotApplied, english_), sent.Reason());
    }
    return false;
  }
  imageSettings_->ShowProfile(profile);
  return true;
}

std::string MainWindow::ProfileFolder() const {
  if (!options_.profileFolder.empty()) return options_.profileFolder;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/tessaro/profiles";
}

void MainWindow::OpenProfileDialog() {
  ProfileDialog::Hooks hooks;
  hooks.current = [this] { return imageSettings_->CurrentProfile(); };
  hooks.apply = [this](const TuningProfile& profile, const std::string& name) {
    return ApplyTuningProfile(profile, name);
  };
  // Messages of the dialog belong to it, not to the window behind it.
  QtPrompts dialogPrompts;
  ProfileDialog dialog(ProfileFolder(), english_,
                       options_.prompts != nullptr ? *options_.prompts : dialogPrompts,
                       std::move(hooks), this);
  dialogPrompts.SetParent(&dialog);
  dialog.exec();
}

void MainWindow::OpenCharacteriseDialog() {
  if (characterise_ != nullptr) {
    characterise_->raise();
    characterise_->activateWindow();
    return;
  }
  std::string folder = options_.reportFolder;
  if (folder.empty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    folder.append("/tessaro-characterisation");
  }
  // One folder per run, named for its time.
  folder.append("/").append(
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString());
  const CameraState camera = session_->Camera();
  const int type = camera.identity.type >= 0 ? camera.identity.type : camera.lastType;
  CharacteriseDialog::Hooks hooks;
  hooks.openReport = options_.openReport;
  characterise_ = new CharacteriseDialog(*session_, type, instrument_->Region(), folder, english_,
                                         *prompts_, std::move(hooks), this);
  characterise_->setAttribute(Qt::WA_DeleteOnClose);
  connect(characterise_, &QObject::destroyed, this, [this] { characterise_ = nullptr; });
  characterise_->show();
}

}  // namespace tessaro

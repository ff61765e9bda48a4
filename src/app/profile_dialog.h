// Tuning profiles in the window: the image settings saved under a name in the profile folder,
// and a saved profile applied through the window (the same driver calls as its controls).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "base/prompts.h"
#include "camera/tuning_profile.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessaro {

class ProfileDialog : public QDialog {
  Q_OBJECT

 public:
  struct Hooks {
    // The window's settings now; nullopt when they cannot be taken (the window said why).
    std::function<std::optional<TuningProfile>()> current;
    // Applies a profile read whole; false when nothing could be sent (the window said why).
    std::function<bool(const TuningProfile& profile, const std::string& name)> apply;
  };

  ProfileDialog(std::string folder, bool english, Prompts& prompts, Hooks hooks,
                QWidget* parent = nullptr);

  // Lists the profiles in the folder, by name.
  void Refresh();
  // Saves the window's settings as `name`; false with a message when it could not, and false
  // when `name` exists and the operator did not say to replace it.
  bool Save(const std::string& name);
  // Reads `name` and applies it; a missing, malformed or out-of-range file is refused whole
  // with one message and nothing is sent.
  bool Apply(const std::string& name);

  QListWidget* List() const { return list_; }
  QLineEdit* NameEdit() const { return nameEdit_; }
  // The outcome of the last save or apply.
  QString StatusText() const;

 private:
  std::string PathOf(const std::string& name) const;

  std::string folder_;
  bool english_;
  Prompts& prompts_;
  Hooks hooks_;
  QListWidget* list_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tessaro

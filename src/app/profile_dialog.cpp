/*
 * Keeps named tuning profiles as files in one folder and moves settings between those files and
 * the window. The name field joins the parts: selecting a list entry copies its name there, and
 * both buttons read it from there, while a double click applies the entry directly. Save takes the
 * settings from one hook and writes them; Apply reads a file and hands the profile to the other
 * hook. Both check the name before making a path of it. The status line changes only on success,
 * so after a refusal it still shows the last thing that worked.
 */
#include "app/profile_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/ui_basics.h"
#include "base/phrase.h"

namespace tessaro {
namespace {

inline constexpr Phrase kTitle{"调校配置", "Tuning profiles"};
inline constexpr Phrase kNameLabel{"名称", "Name"};
inline constexpr Phrase kSave{"保存当前设置", "Save current settings"};
inline constexpr Phrase kApply{"应用", "Apply"};
inline constexpr Phrase kClose{"关闭", "Close"};
inline constexpr Phrase kBadName{"配置名称无效", "Not a usable profile name"};
inline constexpr Phrase kBadNameDetail{
    "请使用字母、数字、空格、'-'、'_' 或 '.', 不以 '.' 开头, 最多 100 个字符。",
    "Use letters, digits, spaces, '-', '_' or '.', not starting with '.', at most 100 "
    "characters."};
inline constexpr Phrase kSaveFailed{"配置未保存", "The profile was not saved"};
inline constexpr Phrase kApplyRefused{"配置未应用, 未发送任何设置",
                                      "The profile was not applied; nothing was sent"};
inline constexpr Phrase kReplaceQuestion{"配置 \"%1\" 已存在。要替换它吗?",
                                         "The profile \"%1\" already exists. Replace it?"};
inline constexpr Phrase kReplace{"替换", "Replace"};
inline constexpr Phrase kKeep{"取消", "Cancel"};
inline constexpr Phrase kSaved{"已保存 %1", "Saved %1"};
inline constexpr Phrase kApplied{"已应用 %1", "Applied %1"};

QString Text(const Phrase& phrase, bool english) { return FromUtf8(Tr(phrase, english)); }

}  // namespace

// The captions are written once, in the language given here; another language needs a new dialog.
ProfileDialog::ProfileDialog(std::string folder, bool english, Prompts& prompts, Hooks hooks,
                             QWidget* parent)
    : QDialog(parent),
      folder_(std::move(folder)),
      english_(english),
      prompts_(prompts),
      hooks_(std::move(hooks)) {
  setWindowTitle(Text(kTitle, english_));
  list_ = new QListWidget;
  // Object names stay the same in both languages, so a widget can be found by name whatever its
  // caption says.
  list_->setObjectName("profileList");
  nameEdit_ = new QLineEdit;
  nameEdit_->setObjectName("profileName");
  auto* save = new QPushButton(Text(kSave, english_));
  save->setObjectName("profileSave");
  auto* apply = new QPushButton(Text(kApply, english_));
  apply->setObjectName("profileApply");
  auto* close = new QPushButton(Text(kClose, english_));
  status_ = new QLabel;
  status_->setObjectName("profileStatus");
  auto* folderLabel = new QLabel(QString::fromStdString(folder_));
  folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(Text(kNameLabel, english_)));
  nameRow->addWidget(nameEdit_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save);
  buttons->addWidget(apply);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(folderLabel);
  layout->addWidget(list_, 1);
  layout->addLayout(nameRow);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  // This goes one way: typing a name does not move the selection in the list.
  connect(list_, &QListWidget::currentTextChanged, nameEdit_, &QLineEdit::setText);
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Apply(item->text().toStdString()); });
  connect(save, &QPushButton::clicked, this,
          [this] { Save(nameEdit_->text().trimmed().toStdString()); });
  connect(apply, &QPushButton::clicked, this,
          [this] { Apply(nameEdit_->text().trimmed().toStdString()); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  Refresh();
}

// The name must have passed IsValidProfileName, since joining an absolute path would discard the
// folder. The extension is appended as text, so "night.v2" keeps its ".v2", which replacing the
// extension would cut off.
std::string ProfileDialog::PathOf(const std::string& name) const {
  return (std::filesystem::path(folder_) / (name + std::string(kProfileExtension))).string();
}

void ProfileDialog::Refresh() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that does not exist yet gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != kProfileExtension) continue;
    // The stem drops only the last extension, which undoes PathOf: "night.v2" comes back whole.
    const std::string name = path.stem().string();
    // Files whose names Save and Apply would refuse are not offered.
    if (IsValidProfileName(name)) names.push_back(name);
  }
  // Directory order is unspecified. This sorts by character code, so "Zoom" comes before "arc".
  std::sort(names.begin(), names.end());
  list_->clear();
  for (const std::string& name : names) list_->addItem(QString::fromStdString(name));
}

bool ProfileDialog::Save(const std::string& name) {
  if (!IsValidProfileName(name)) {
    prompts_.Message(Tr(kBadName, english_), Tr(kBadNameDetail, english_));
    return false;
  }
  // A profile of that name is replaced only when the operator says so: the name field is filled
  // from the list, and Enter saves.
  std::error_code exists;
  // The operator is asked before the settings are taken or the folder is made, so declining leaves
  // everything as it was.
  if (std::filesystem::exists(PathOf(name), exists) &&
      !prompts_.Ask(Substitute(Tr(kReplaceQuestion, english_), name), Tr(kReplace, english_),
                    Tr(kKeep, english_))) {
    return false;
  }
  // An unset hook counts as having no settings. This comes before the folder is created, so a
  // refusal here leaves no empty folder behind.
  const std::optional<TuningProfile> profile = hooks_.current ? hooks_.current() : std::nullopt;
  if (!profile) return false;
  std::error_code made;
  // A folder that already exists is not an error, so this can run on every save.
  std::filesystem::create_directories(folder_, made);
  std::string error;
  // A folder that cannot be made skips the write; both failures leave their reason in error and
  // share the message at the end.
  if (made) {
    error = folder_ + ": " + made.message();
  } else if (SaveProfile(PathOf(name), *profile, name, error)) {
    status_->setText(Text(kSaved, english_).arg(QString::fromStdString(name)));
    // Reading the folder again brings a new name into the list at its sorted place.
    Refresh();
    return true;
  }
  prompts_.Message(Tr(kSaveFailed, english_), error);
  return false;
}

bool ProfileDialog::Apply(const std::string& name) {
  std::string error;
  std::optional<TuningProfile> profile;
  if (!IsValidProfileName(name)) {
    // A bad name leaves the profile empty, so it ends in the same single message as a file that
    // cannot be read.
    error = std::string(Tr(kBadName, english_));
  } else {
    profile = LoadProfile(PathOf(name), error);
  }
  if (!profile) {
    prompts_.Message(Tr(kApplyRefused, english_), error);
    return false;
  }
  // No message is given here, because the hook reports its own refusal and a second message would
  // repeat it.
  if (!hooks_.apply || !hooks_.apply(*profile, name)) return false;
  status_->setText(Text(kApplied, english_).arg(QString::fromStdString(name)));
  return true;
}

QString ProfileDialog::StatusText() const { return status_->text(); }

}  // namespace tessaro

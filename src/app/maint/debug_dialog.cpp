// The Debug dialog's controls and handlers; the work itself is in the debug actions and the
// upgrade job.
#include "app/maint/debug_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/maint/journal_view.h"
#include "app/ui_basics.h"
#include "base/hex_text.h"
#include "maint/debug_actions.h"
#include "maint/debug_texts.h"

namespace tessaro {
namespace {

QString Hex(unsigned value, int digits) { return FromUtf8(HexText(value, digits)); }

}  // namespace

DebugDialog::DebugDialog(MaintenanceControl* maintenance, Prompts& prompts, QWidget* parent,
                         UpgradeControl* upgrades)
    : QDialog(parent), maintenance_(maintenance), prompts_(prompts), upgrades_(upgrades) {
  setObjectName(QString::number(kDebugDialogId));

  auto button = [this](int id) {
    auto* b = WithControlId(new QPushButton(this), id);
    b->setAutoDefault(false);
    return b;
  };
  auto* nt = button(1077);
  auto* ov = button(1085);
  initResult_ = WithControlId(new QLabel(this), 1078);
  auto* test = button(1079);
  testResult_ = WithControlId(new QLabel(this), 1083);
  addressEdit_ = WithControlId(new QLineEdit(this), 1080);
  valueEdit_ = WithControlId(new QLineEdit(this), 1081);
  auto* set = button(1082);
  setResult_ = WithControlId(new QLabel(this), kSetResultId);
  auto* upgrade = button(1084);
  addressLabel_ = new QLabel(this);
  addressLabel_->setObjectName("addressLabel");
  valueLabel_ = new QLabel(this);
  valueLabel_->setObjectName("valueLabel");
  progress_ = WithControlId(new QProgressBar(this), 1107);
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progressText_ = WithControlId(new QLabel(this), 1108);
  journalView_ = new JournalView(prompts_, this);

  // Groups that say what each row is for.
  sensorGroup_ = new QGroupBox(this);
  auto* sensorRow = new QHBoxLayout(sensorGroup_);
  sensorRow->addWidget(nt);
  sensorRow->addWidget(ov);
  sensorRow->addWidget(initResult_, 1);
  tableGroup_ = new QGroupBox(this);
  auto* tableRow = new QHBoxLayout(tableGroup_);
  tableRow->addWidget(test);
  tableRow->addWidget(testResult_, 1);
  registerGroup_ = new QGroupBox(this);
  auto* registerGrid = new QGridLayout(registerGroup_);
  registerGrid->addWidget(addressLabel_, 0, 0);
  registerGrid->addWidget(addressEdit_, 0, 1);
  registerGrid->addWidget(valueLabel_, 0, 2);
  registerGrid->addWidget(valueEdit_, 0, 3);
  registerGrid->addWidget(set, 0, 4);
  registerGrid->addWidget(setResult_, 1, 0, 1, 5);
  upgradeGroup_ = new QGroupBox(this);
  auto* upgradeRow = new QHBoxLayout(upgradeGroup_);
  upgradeRow->addWidget(upgrade);
  upgradeRow->addWidget(progress_, 1);
  upgradeRow->addWidget(progressText_, 1);
  journalGroup_ = new QGroupBox(this);
  auto* journalBox = new QVBoxLayout(journalGroup_);
  journalBox->addWidget(journalView_);

  auto* layout = new QVBoxLayout(this);
  for (QGroupBox* group : {sensorGroup_, tableGroup_, registerGroup_, upgradeGroup_}) {
    layout->addWidget(group);
  }
  layout->addWidget(journalGroup_, 1);
  resize(640, 600);

  // The opening writes the default texts into their boxes.
  addressEdit_->setText("0x3109");
  valueEdit_->setText("0x84");

  connect(nt, &QPushButton::clicked, this, &DebugDialog::InitNt99141);
  connect(ov, &QPushButton::clicked, this, &DebugDialog::InitOv10633);
  connect(test, &QPushButton::clicked, this, &DebugDialog::WriteTestTable);
  connect(set, &QPushButton::clicked, this, &DebugDialog::WriteOneRegister);
  connect(upgrade, &QPushButton::clicked, this, &DebugDialog::StartUpgrade);
  upgradeTimer_.setInterval(kUpgradeTimerMs);
  connect(&upgradeTimer_, &QTimer::timeout, this, &DebugDialog::UpdateProgress);
  // An upgrade still sending (started from an earlier dialog) shows here as it goes on.
  if (upgrades_ != nullptr) {
    if (std::shared_ptr<UpgradeJob> running = upgrades_->CurrentUpgrade();
        running && running->Running()) {
      job_ = std::move(running);
      upgradeTimer_.start();
    }
  }
  ApplyTexts();
}

void DebugDialog::SetEnglish(bool english) {
  english_ = english;
  journalView_->SetEnglish(english);
  ApplyTexts();
}

void DebugDialog::SetJournal(RegisterJournal* journal, std::function<std::string()> cameraText) {
  journalView_->SetJournal(journal, std::move(cameraText));
}

void DebugDialog::ApplyTexts() {
  using namespace debug_texts;
  setWindowTitle(FromUtf8(Tr(kDialogTitle, english_)));
  const std::pair<int, const Phrase*> captions[] = {{1077, &kNt99141Init},
                                                    {1085, &kOv10633Init},
                                                    {1079, &kTestTableButton},
                                                    {1082, &kSetButton},
                                                    {1084, &kUpgradeButton}};
  for (const auto& [id, phrase] : captions) {
    qobject_cast<QPushButton*>(Control(id))->setText(FromUtf8(Tr(*phrase, english_)));
  }
  addressLabel_->setText(FromUtf8(Tr(kAddressLabel, english_)));
  valueLabel_->setText(FromUtf8(Tr(kValueLabel, english_)));
  sensorGroup_->setTitle(FromUtf8(Tr(kSensorGroup, english_)));
  tableGroup_->setTitle(FromUtf8(Tr(kTableGroup, english_)));
  registerGroup_->setTitle(FromUtf8(Tr(kRegisterGroup, english_)));
  upgradeGroup_->setTitle(FromUtf8(Tr(kUpgradeGroup, english_)));
  journalGroup_->setTitle(FromUtf8(Tr(kJournalGroup, english_)));
  if (setPressed_) {
    using Kind = SetRegisterOutcome::Kind;
    switch (lastSet_.kind) {
      case Kind::Sent:
        setResult_->setText(FromUtf8(Tr(kSent, english_))
                                .arg(Hex(lastSet_.write.bus, 2), Hex(lastSet_.write.reg, 4),
                                     Hex(lastSet_.write.value, 2)));
        break;
      case Kind::NoAdapter:
        setResult_->setText(FromUtf8(Tr(kNoAdapter, english_)));
        break;
      case Kind::BadAddress:
        setResult_->setText(FromUtf8(Tr(kBadAddress, english_)));
        break;
      case Kind::BadValue:
        setResult_->setText(FromUtf8(Tr(kBadValue, english_)));
        break;
      case Kind::Refused:
        setResult_->setText(FromUtf8(Substitute(Tr(kRefused, english_), lastSet_.reason)));
        break;
    }
  }
  if (job_) UpdateProgress();
  if (!upgradeRefusal_.empty()) {
    progressText_->setText(FromUtf8(Tr(kUpgradeFailedText, english_)) + ": " +
                           QString::fromStdString(upgradeRefusal_));
  }
}

QWidget* DebugDialog::Control(int controlId) const {
  return findChild<QWidget*>(QString::number(controlId));
}

void DebugDialog::InitNt99141() {
  initResult_->clear();
  if (InitSensor(SensorModel::Nt99141, maintenance_, prompts_, english_)) {
    initResult_->setText(FromUtf8(kDoneText));
  }
  journalView_->Refresh();
}

void DebugDialog::InitOv10633() {
  initResult_->clear();
  if (InitSensor(SensorModel::Ov10633, maintenance_, prompts_, english_)) {
    initResult_->setText(FromUtf8(kDoneText));
  }
  journalView_->Refresh();
}

void DebugDialog::WriteTestTable() {
  // An earlier "Done" stays after a failure.
  if (TestTable(maintenance_, prompts_, kTestTableFile)) {
    testResult_->setText(FromUtf8(kDoneText));
  }
  journalView_->Refresh();
}

void DebugDialog::WriteOneRegister() {
  lastSet_ = SetRegister(maintenance_, addressEdit_->text().toStdString(),
                         valueEdit_->text().toStdString());
  setPressed_ = true;
  ApplyTexts();
  journalView_->Refresh();
}

void DebugDialog::StartUpgrade() {
  // Any running upgrade ends before the file is chosen, whichever dialog started it.
  if (upgrades_ != nullptr) upgrades_->StopUpgrade();
  job_.reset();
  upgradeRefusal_.clear();
  const std::optional<std::string> path = prompts_.OpenFileName();
  if (!path) return;
  progress_->setRange(0, 100);
  Result<std::shared_ptr<UpgradeJob>> started =
      upgrades_ != nullptr
          ? upgrades_->StartUpgrade(*path)
          : Result<std::shared_ptr<UpgradeJob>>(Fail(FailureKind::kState, "no adapter is open"));
  if (!started.Ok()) {
    // Nothing was sent; the reason takes the progress text's place at once.
    upgradeTimer_.stop();
    upgradeRefusal_ = started.Reason();
    ApplyTexts();
    return;
  }
  job_ = std::move(started.Value());
  upgradeTimer_.start();  // restarts a running timer
}

void DebugDialog::UpdateProgress() {
  if (!job_) return;
  const int p = job_->Progress();
  if (p != kUpgradeFailed) progress_->setValue(p);
  const QString text = QString::fromStdString(UpgradeStatusText(*job_, english_));
  progressText_->setText(text);
  // Nothing changes after the end; the last text stays.
  if (!job_->Running()) upgradeTimer_.stop();
}

}  // namespace tessaro

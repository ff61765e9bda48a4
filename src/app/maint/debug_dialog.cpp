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
#include "maint/table_outcome.h"

namespace tessaro {
namespace {

// Builds a maintenance dialog, turns its presses into calls on the two borrowed control
// interfaces, and shows how they went. Table loads and firmware upgrades run on after their
// handler returns, so each has a timer: PollTable waits for the end of the table run, and
// UpdateProgress reads the upgrade job until it stops running. A register write instead gives its
// outcome at once. Outcomes are kept as data, not as label text, so that ApplyTexts and
// ShowTableResults can write them again in the other language. A non-null tableRun_ is the mark
// that a table load is in progress.
QString Hex(unsigned value, int digits) { return FromUtf8(HexText(value, digits)); }

// How often a running table load is looked at: its end shows without a noticeable wait.
constexpr int kTablePollMs = 30;

}  // namespace

// Needs `prompts` to outlive the dialog, as only a reference is kept. Either control pointer may
// be null; the handlers deal with that when pressed. The widgets, their layouts and the
// connections come first, because the ApplyTexts call at the end writes to nearly all of them.
DebugDialog::DebugDialog(MaintenanceControl* maintenance, Prompts& prompts, QWidget* parent,
                         UpgradeControl* upgrades)
    : QDialog(parent), maintenance_(maintenance), prompts_(prompts), upgrades_(upgrades) {
  // Object names are the decimal ids, which is how Control finds a widget.
  setObjectName(QString::number(kDebugDialogId));

  auto button = [this](int id) {
    auto* b = WithControlId(new QPushButton(this), id);
    // In a QDialog a push button is auto-default unless told otherwise, so Enter in one of the
    // edits could press a button and start a write.
    b->setAutoDefault(false);
    return b;
  };
  auto* nt = button(1077);
  auto* ov = button(1085);
  initResult_ = WithControlId(new QLabel(this), 1078);
  auto* test = button(1079);
  testResult_ = WithControlId(new QLabel(this), 1083);
  for (QLabel* result : {initResult_, testResult_}) result->setWordWrap(true);
  ntTable_ = WithControlId(new QLineEdit(this), kNt99141TableEditId);
  ovTable_ = WithControlId(new QLineEdit(this), kOv10633TableEditId);
  // The paths are set here and not in ApplyTexts, so a path the user typed or chose survives a
  // language switch.
  ntTable_->setText(QString::fromStdString(DefaultInitTable(SensorModel::Nt99141)));
  ovTable_->setText(QString::fromStdString(DefaultInitTable(SensorModel::Ov10633)));
  auto* ntChoose = button(kNt99141TableChooseId);
  auto* ovChoose = button(kOv10633TableChooseId);
  initStop_ = button(kInitStopId);
  testStop_ = button(kTestStopId);
  // StartTable turns on the one stop that fits its button, and PollTable turns both off again.
  for (QPushButton* stop : {initStop_, testStop_}) stop->setEnabled(false);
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
  // The bar shows no text of its own; progressText_ beside it tells the state in words.
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progressText_ = WithControlId(new QLabel(this), 1108);
  journalView_ = new JournalView(prompts_, this);

  // Groups that say what each row is for.
  sensorGroup_ = new QGroupBox(this);
  auto* sensorGrid = new QGridLayout(sensorGroup_);
  sensorGrid->addWidget(nt, 0, 0);
  sensorGrid->addWidget(ntTable_, 0, 1);
  sensorGrid->addWidget(ntChoose, 0, 2);
  sensorGrid->addWidget(ov, 1, 0);
  sensorGrid->addWidget(ovTable_, 1, 1);
  sensorGrid->addWidget(ovChoose, 1, 2);
  sensorGrid->addWidget(initResult_, 2, 0, 1, 2);
  sensorGrid->addWidget(initStop_, 2, 2);
  sensorGrid->setColumnStretch(1, 1);
  tableGroup_ = new QGroupBox(this);
  auto* tableRow = new QHBoxLayout(tableGroup_);
  tableRow->addWidget(test);
  tableRow->addWidget(testResult_, 1);
  tableRow->addWidget(testStop_);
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
  // Only the journal has a stretch factor here, so extra height of the dialog goes to it.
  layout->addWidget(journalGroup_, 1);
  resize(640, 600);

  // The opening writes the default texts into their boxes.
  addressEdit_->setText("0x3109");
  // Filled once only: ApplyTexts runs after every "Set", and defaults written there would wipe out
  // what the user had typed.
  valueEdit_->setText("0x84");

  connect(nt, &QPushButton::clicked, this, &DebugDialog::InitNt99141);
  connect(ov, &QPushButton::clicked, this, &DebugDialog::InitOv10633);
  connect(test, &QPushButton::clicked, this, &DebugDialog::WriteTestTable);
  connect(set, &QPushButton::clicked, this, &DebugDialog::WriteOneRegister);
  connect(ntChoose, &QPushButton::clicked, this, [this] { ChooseTable(ntTable_); });
  connect(ovChoose, &QPushButton::clicked, this, [this] { ChooseTable(ovTable_); });
  connect(initStop_, &QPushButton::clicked, this, &DebugDialog::StopTable);
  connect(testStop_, &QPushButton::clicked, this, &DebugDialog::StopTable);
  tableTimer_.setInterval(kTablePollMs);
  // The load runs off this thread, so its end is picked up by a timer tick here, where widgets may
  // be touched.
  connect(&tableTimer_, &QTimer::timeout, this, &DebugDialog::PollTable);
  connect(upgrade, &QPushButton::clicked, this, &DebugDialog::StartUpgrade);
  upgradeTimer_.setInterval(kUpgradeTimerMs);
  connect(&upgradeTimer_, &QTimer::timeout, this, &DebugDialog::UpdateProgress);
  // An upgrade still sending (started from an earlier dialog) shows here as it goes on.
  if (upgrades_ != nullptr) {
    if (std::shared_ptr<UpgradeJob> running = upgrades_->CurrentUpgrade();
        running && running->Running()) {
      // Sharing ownership keeps the job readable even if the session lets go of it. The ApplyTexts
      // call below then shows its progress at once instead of after the first tick.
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

// Rewrites every caption and result from stored state, so it can be called at any time after
// construction and as often as needed. It must leave the contents of the edits alone.
void DebugDialog::ApplyTexts() {
  using namespace debug_texts;
  setWindowTitle(FromUtf8(Tr(kDialogTitle, english_)));
  const std::pair<int, const Phrase*> captions[] = {{1077, &kNt99141Init},
                                                    {1085, &kOv10633Init},
                                                    {1079, &kTestTableButton},
                                                    {1082, &kSetButton},
                                                    {1084, &kUpgradeButton}};
  for (const auto& [id, phrase] : captions) {
    // The cast result is used unchecked: every id in the list must belong to a push button made in
    // the constructor.
    qobject_cast<QPushButton*>(Control(id))->setText(FromUtf8(Tr(*phrase, english_)));
  }
  for (QPushButton* choose : {qobject_cast<QPushButton*>(Control(kNt99141TableChooseId)),
                              qobject_cast<QPushButton*>(Control(kOv10633TableChooseId))}) {
    choose->setText(FromUtf8(Tr(kChooseTable, english_)));
  }
  ntTable_->setToolTip(FromUtf8(Substitute(Tr(kTableFileTip, english_), "NT99141")));
  ovTable_->setToolTip(FromUtf8(Substitute(Tr(kTableFileTip, english_), "OV10633")));
  for (QPushButton* stop : {initStop_, testStop_})
    stop->setText(FromUtf8(Tr(kTableStop, english_)));
  ShowTableResults();
  addressLabel_->setText(FromUtf8(Tr(kAddressLabel, english_)));
  valueLabel_->setText(FromUtf8(Tr(kValueLabel, english_)));
  sensorGroup_->setTitle(FromUtf8(Tr(kSensorGroup, english_)));
  tableGroup_->setTitle(FromUtf8(Tr(kTableGroup, english_)));
  registerGroup_->setTitle(FromUtf8(Tr(kRegisterGroup, english_)));
  upgradeGroup_->setTitle(FromUtf8(Tr(kUpgradeGroup, english_)));
  journalGroup_->setTitle(FromUtf8(Tr(kJournalGroup, english_)));
  // Until "Set" has been pressed once, lastSet_ holds no real outcome and the label stays empty.
  if (setPressed_) {
    using Kind = SetRegisterOutcome::Kind;
    switch (lastSet_.kind) {
      case Kind::Sent:
        // The values fill the phrase in the order bus, register, value; a translation has to
        // number its places to match.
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
  // At most one of this and the refusal below applies: StartUpgrade clears both, then sets either
  // job_ or upgradeRefusal_.
  if (job_) UpdateProgress();
  if (!upgradeRefusal_.empty()) {
    progressText_->setText(FromUtf8(Tr(kUpgradeFailedText, english_)) + ": " +
                           QString::fromStdString(upgradeRefusal_));
  }
}

QWidget* DebugDialog::Control(int controlId) const {
  // The search must go through all levels, since adding a widget to a group's layout makes the
  // group its parent. Gives null for an unknown id.
  return findChild<QWidget*>(QString::number(controlId));
}

void DebugDialog::InitNt99141() {
  StartTable(TableButton::kNt99141Init, ntTable_->text().toStdString());
}

void DebugDialog::InitOv10633() {
  StartTable(TableButton::kOv10633Init, ovTable_->text().toStdString());
}

void DebugDialog::WriteTestTable() { StartTable(TableButton::kTest, kTestTableFile); }

// Both Init buttons share one result label, outcome and stop; the test table has its own set.
void DebugDialog::StartTable(TableButton button, const std::string& path) {
  if (tableRun_) return;  // one table at a time: the buttons are off while one runs
  const bool init = button != TableButton::kTest;
  // A new press replaces its label's earlier result, whatever the new one will be.
  (init ? initOutcome_ : testOutcome_).reset();
  // Clears the label before the check below, so a press that is turned down leaves no older result
  // standing.
  ShowTableResults();
  // This has to turn down a null maintenance_, because the load below dereferences it.
  if (!TableCanStart(button, maintenance_, prompts_, english_)) return;
  tableButton_ = button;
  tablePath_ = path;
  // tableButton_ and tablePath_ are set first, as ShowTableResults reads both once tableRun_ is
  // non-null.
  tableRun_ = std::make_unique<TableRun>(TableLoad(button, *maintenance_, path));
  for (int id : {1077, 1085, 1079, kNt99141TableChooseId, kOv10633TableChooseId}) {
    Control(id)->setEnabled(false);
  }
  (init ? initStop_ : testStop_)->setEnabled(true);
  ShowTableResults();
  tableTimer_.start();
}

void DebugDialog::StopTable() {
  // Only a request: tableRun_ stays, and the start buttons stay off, until PollTable sees that the
  // run has ended.
  if (tableRun_) tableRun_->Stop();
}

void DebugDialog::PollTable() {
  if (!tableRun_ || tableRun_->Running()) return;
  tableTimer_.stop();
  // Taken before the reset, which destroys the run that holds it.
  const std::optional<TableOutcome> outcome = tableRun_->Outcome();
  // Must come before ShowTableResults, which would otherwise still write the running text.
  tableRun_.reset();
  for (int id : {1077, 1085, 1079, kNt99141TableChooseId, kOv10633TableChooseId}) {
    Control(id)->setEnabled(true);
  }
  for (QPushButton* stop : {initStop_, testStop_}) stop->setEnabled(false);
  if (outcome) {
    (tableButton_ == TableButton::kTest ? testOutcome_ : initOutcome_) = *outcome;
    ShowTableResults();
    journalView_->Refresh();
    // Comes last, so that buttons, label and journal are already up to date if the prompt waits
    // for the user.
    TellTableOutcome(tableButton_, *outcome, prompts_, english_);
  }
}

// The running text goes before a stored outcome. During an NT99141 load, for example, testRuns is
// false and initRuns true: the upper label names the file, while the test label keeps its last
// outcome or stays empty.
void DebugDialog::ShowTableResults() {
  using namespace debug_texts;
  const auto text = [this](const std::optional<TableOutcome>& outcome, bool running) {
    if (running) {
      return FromUtf8(Substitute(Tr(kTableRunning, english_), tablePath_));
    }
    return outcome ? FromUtf8(TableOutcomeText(*outcome, english_)) : QString();
  };
  const bool testRuns = tableRun_ != nullptr && tableButton_ == TableButton::kTest;
  const bool initRuns = tableRun_ != nullptr && !testRuns;
  initResult_->setText(text(initOutcome_, initRuns));
  testResult_->setText(text(testOutcome_, testRuns));
}

void DebugDialog::ChooseTable(QLineEdit* edit) {
  const std::optional<std::string> path =
      prompts_.OpenFileName(Tr(debug_texts::kTableFilter, english_));
  // A cancelled choice leaves the path as it was; choosing a file starts nothing.
  if (path) edit->setText(QString::fromStdString(*path));
}

// QDialog's accept and reject both end here, so one override covers each way of closing. An
// upgrade is not stopped; a later dialog on the same control picks it up in its constructor.
void DebugDialog::done(int result) {
  StopTable();
  QDialog::done(result);
}

void DebugDialog::WriteOneRegister() {
  // The edits' raw text is handed over; a bad address, a bad value or no adapter comes back as the
  // outcome's kind, which ApplyTexts puts into words.
  lastSet_ = SetRegister(maintenance_, addressEdit_->text().toStdString(),
                         valueEdit_->text().toStdString());
  setPressed_ = true;
  ApplyTexts();
  journalView_->Refresh();
}

void DebugDialog::StartUpgrade() {
  // Any running upgrade ends before the file is chosen, whichever dialog started it.
  std::shared_ptr<UpgradeJob> stopped = upgrades_ != nullptr ? upgrades_->CurrentUpgrade() : job_;
  // The job was fetched before this call, so its end can still be shown if no file is chosen.
  if (upgrades_ != nullptr) upgrades_->StopUpgrade();
  job_.reset();
  upgradeRefusal_.clear();
  const std::optional<std::string> path = prompts_.OpenFileName();
  if (!path) {
    // The stopped upgrade's end takes the place of its last progress.
    if (stopped) {
      // If the job is still winding down, the timer goes on and shows its end later.
      job_ = std::move(stopped);
      UpdateProgress();
    }
    return;
  }
  progress_->setRange(0, 100);
  Result<std::shared_ptr<UpgradeJob>> started =
      upgrades_ != nullptr
          ? upgrades_->StartUpgrade(*path)
          : Result<std::shared_ptr<UpgradeJob>>(Fail(FailureKind::kState, "no adapter is open"));
  if (!started.Ok()) {
    // Nothing was sent; the reason takes the progress text's place at once.
    upgradeTimer_.stop();
    // Set before ApplyTexts, which writes it. With null upgrades_, the text ends in ": no adapter
    // is open".
    upgradeRefusal_ = started.Reason();
    ApplyTexts();
    return;
  }
  job_ = std::move(started.Value());
  upgradeTimer_.start();  // restarts a running timer
}

void DebugDialog::UpdateProgress() {
  // The timer may still tick while StartUpgrade waits for a file with job_ empty.
  if (!job_) return;
  const int p = job_->Progress();
  // kUpgradeFailed is a marker and not a percentage, so the bar keeps its place: a failure after
  // 40 leaves it at 40 and only the text changes.
  if (p != kUpgradeFailed) progress_->setValue(p);
  const QString text = QString::fromStdString(UpgradeStatusText(*job_, english_));
  progressText_->setText(text);
  // Nothing changes after the end; the last text stays.
  if (!job_->Running()) upgradeTimer_.stop();
}

}  // namespace tessaro

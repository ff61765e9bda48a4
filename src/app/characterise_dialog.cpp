// The characterisation dialog: its controls, the worker that runs the sweep, and the report.
#include "app/characterise_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "app/quality_texts.h"
#include "app/ui_basics.h"
#include "base/file_io.h"
#include "camera/register_journal.h"
#include "quality/characterisation_report.h"
#include "session/bench_session.h"

namespace tessaro {

namespace texts = quality_texts;

// Runs a sensor characterisation on a worker thread and shows how it goes. Start copies the
// controls' values into a setup for the worker, which posts progress, questions and the outcome
// back as queued calls, so widgets are touched only on the window's thread. ShowProgress and
// Finish store what they get in members, and ApplyTexts writes the texts from those. The atomics
// stopRequested_ and finished_ are shared by both threads, and queued calls test alive_ before
// using the dialog. The worker must be joined before another is started or the dialog goes.
CharacteriseDialog::CharacteriseDialog(BenchSession& session, int typeCode,
                                       std::optional<FrameRegion> region, std::string reportFolder,
                                       bool english, Prompts& prompts, Hooks hooks, QWidget* parent)
    : QDialog(parent),
      session_(session),
      typeCode_(typeCode),
      region_(region),
      english_(english),
      prompts_(prompts),
      hooks_(std::move(hooks)) {
  SetControlId(this, kCharacteriseDialogId);
  // Filled in here so that the button and Finish can call the hook without testing it.
  if (!hooks_.openReport) {
    hooks_.openReport = [](const std::string& path) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(path)));
    };
  }
  sweep_ = new QComboBox;
  // Added without text, which ApplyTexts supplies; the code goes by index: 0 is the simulated
  // sweep, 1 a file.
  sweep_->addItem(QString());
  sweep_->addItem(QString());
  dark_ = new QComboBox;
  dark_->addItem(QString());
  dark_->addItem(QString());
  steps_ = new QSpinBox;
  // The spin box clamps to this range, so SetSteps(1) gives 3.
  steps_->setRange(3, 1000);
  steps_->setValue(kDefaultSweepSteps);
  folder_ = new QLineEdit(FromUtf8(reportFolder));
  regionText_ = new QLabel;
  progress_ = new QProgressBar;
  // An empty bar; a range of 0 to 0 would show Qt's busy animation instead.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  phase_ = new QLabel;
  result_ = new QLabel;
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  start_ = new QPushButton;
  stop_ = new QPushButton;
  openReport_ = new QPushButton;
  close_ = new QPushButton;
  stop_->setEnabled(false);
  openReport_->setEnabled(false);
  // Buttons in a QDialog are auto-default, so Enter in the folder field would otherwise press one
  // of them.
  for (QPushButton* b : {start_, stop_, openReport_, close_}) b->setAutoDefault(false);

  auto* form = new QFormLayout;
  // ApplyTexts sets these labels by the same indices, so the rows and its texts must stay in one
  // order.
  for (int i = 0; i < 4; ++i) labels_.push_back(new QLabel);
  form->addRow(labels_[0], sweep_);
  form->addRow(labels_[1], dark_);
  form->addRow(labels_[2], steps_);
  form->addRow(labels_[3], folder_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(openReport_);
  buttons->addWidget(close_);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(regionText_);
  column->addWidget(progress_);
  column->addWidget(phase_);
  column->addWidget(result_);
  column->addLayout(buttons);

  // Unlike currentIndexChanged, activated comes only from the user, so SetSweepFile can set the
  // index without opening the prompt. It also comes when the item is chosen again, which lets
  // another file be picked.
  connect(sweep_, &QComboBox::activated, this, [this](int index) {
    if (index == 1) {
      const std::optional<std::string> path =
          prompts_.OpenFileName(Tr(texts::kSweepFilter, english_));
      if (path) {
        SetSweepFile(*path);
      } else if (sweepFile_.empty()) {
        // Cancelled with no earlier file: back to the simulated sweep. With one, that file stays
        // chosen.
        sweep_->setCurrentIndex(0);
      }
    } else {
      // An empty path is what tells Start to use the simulated sweep.
      sweepFile_.clear();
    }
    ApplyTexts();
  });
  connect(start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { Stop(); });
  connect(openReport_, &QPushButton::clicked, this, [this] {
    if (!reportPath_.empty()) hooks_.openReport(reportPath_);
  });
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
  ApplyTexts();
}

CharacteriseDialog::~CharacteriseDialog() {
  // Set before joining, or closing would wait for the whole run. The join comes while the members
  // the worker uses still exist.
  stopRequested_ = true;
  JoinWorker();
}

// A thread that has ended stays joinable until joined, and assigning to or destroying a joinable
// std::thread ends the program.
void CharacteriseDialog::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CharacteriseDialog::SetSweepFile(const std::string& path) {
  sweepFile_ = path;
  sweep_->setCurrentIndex(path.empty() ? 0 : 1);
  ApplyTexts();
}

void CharacteriseDialog::SetSteps(int steps) { steps_->setValue(steps); }

void CharacteriseDialog::ApplyTexts() {
  const bool e = english_;
  setWindowTitle(FromUtf8(Tr(texts::kDialogTitle, e)));
  labels_[0]->setText(FromUtf8(Tr(texts::kSweep, e)));
  labels_[1]->setText(FromUtf8(Tr(texts::kDark, e)));
  labels_[2]->setText(FromUtf8(Tr(texts::kSteps, e)));
  labels_[3]->setText(FromUtf8(Tr(texts::kReportFolder, e)));
  sweep_->setItemText(0, FromUtf8(Tr(texts::kSimulatedSweep, e)));
  sweep_->setItemText(
      1, sweepFile_.empty() ? FromUtf8(Tr(texts::kSweepFile, e)) : FromUtf8(sweepFile_));
  dark_->setItemText(0, FromUtf8(Tr(texts::kDarkIris, e)));
  dark_->setItemText(1, FromUtf8(Tr(texts::kDarkAsk, e)));
  // A 640 by 480 region at 10,20 reads "640 x 480 @ 10,20".
  regionText_->setText(
      region_ ? FromUtf8(Substitute(
                    Tr(texts::kRegionOf, e),
                    std::to_string(region_->width) + " x " + std::to_string(region_->height) +
                        " @ " + std::to_string(region_->x) + "," + std::to_string(region_->y)))
              : FromUtf8(Tr(texts::kRegionWhole, e)));
  start_->setText(FromUtf8(Tr(texts::kStart, e)));
  stop_->setText(FromUtf8(Tr(texts::kStop, e)));
  openReport_->setText(FromUtf8(Tr(texts::kOpenReport, e)));
  close_->setText(FromUtf8(Tr(texts::kClose, e)));
  // Indexed by the phase's value, so the table must keep the enum's order. A total of 0 leaves the
  // line blank.
  const Phrase& phase = texts::kPhases[static_cast<std::size_t>(shownProgress_.phase)];
  phase_->setText(shownProgress_.total == 0
                      ? QString()
                      : FromUtf8(Substitute(Tr(phase, e), std::to_string(shownProgress_.step),
                                            std::to_string(shownProgress_.steps))));
  result_->setText(FromUtf8(resultText_));
}

QString CharacteriseDialog::PhaseText() const { return phase_->text(); }
QString CharacteriseDialog::ResultText() const { return result_->text(); }

// The refusals come before any control is locked, so a closed session or a bad sweep changes only
// the result text and leaves Start usable.
void CharacteriseDialog::Start() {
  if (Running()) return;
  JoinWorker();
  if (!session_.IsOpen()) {
    resultText_ = Tr(texts::kNotOpen, english_);
    ApplyTexts();
    return;
  }
  Result<SweepPlan> plan = LoadSweepPlan(sweepFile_.empty() ? "simulated" : sweepFile_);
  if (!plan.Ok()) {
    resultText_ = Substitute(Tr(texts::kFailed, english_), plan.Reason());
    ApplyTexts();
    return;
  }
  CharacterisationSetup setup;
  setup.plan = *plan;
  setup.stepCount = steps_->value();
  setup.bus = SensorBusForType(typeCode_);
  setup.dark = dark_->currentIndex() == 1 ? DarkMethod::kAsk : DarkMethod::kIris;
  setup.region = region_;
  setup.stackFrames = stackFrames_;
  std::weak_ptr<int> alive = alive_;
  setup.ask = [this](const std::string& request) { return AskForCap(request); };
  // Widget values are read here, on the window's thread, and go to the worker as copies.
  const std::string folder = folder_->text().toStdString();
  // A plan without a name is reported under its file's path.
  const std::string sweepName = plan->name.empty() ? sweepFile_ : plan->name;
  const std::string darkName = setup.dark == DarkMethod::kAsk ? "ask" : "iris";

  // Both flags are set before the thread exists: later, they could wipe out a Stop or the worker's
  // own finished_ = true.
  stopRequested_ = false;
  finished_ = false;
  resultText_.clear();
  reportPath_.clear();
  openReport_->setEnabled(false);
  start_->setEnabled(false);
  stop_->setEnabled(true);
  // Locked during the run; Finish reads the folder field again and must find the folder the report
  // went to.
  for (QWidget* w : std::initializer_list<QWidget*>{sweep_, dark_, steps_, folder_})
    w->setEnabled(false);
  ApplyTexts();
  worker_ = std::thread([this, setup, alive, folder, sweepName, darkName, english = english_] {
    const auto wall = std::chrono::system_clock::now();
    Result<CharacterisationOutcome> run = RunCharacterisation(
        session_, setup,
        [this, alive](const CharacterisationProgress& p) {
          // The progress is captured by value, as the queued call runs after this callback has
          // returned.
          QMetaObject::invokeMethod(
              this,
              [this, alive, p] {
                if (!alive.expired()) ShowProgress(p);
              },
              Qt::QueuedConnection);
        },
        [this] { return stopRequested_.load(); });
    // The report is written here, off the window's thread.
    std::string written;
    if (run.Ok()) {
      ReportInputs report = ReportOf(*run, sweepName, darkName, wall);
      report.english = english;  // the window's language when the run began
      // A report that cannot be written turns the run into a failure, so Finish shows the reason
      // and no path is set.
      if (Result<void> r = WriteCharacterisationReport(folder, report); !r.Ok()) run = r.Error();
    }
    // Running() is false from here on, but the thread stays joinable until Finish joins it.
    finished_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, alive, run = std::move(run), folder]() mutable {
          if (alive.expired()) return;
          // Set before Finish, which uses the path to enable the button and open the report.
          if (run.Ok()) reportPath_ = folder + "/report.html";
          Finish(std::move(run));
        },
        Qt::QueuedConnection);
  });
}

// Only asks: the run ends when the worker notices the flag, and Finish then unlocks the controls.
// Without a run it does no lasting harm, since Start clears the flag.
void CharacteriseDialog::Stop() {
  stopRequested_ = true;
  stop_->setEnabled(false);
}

bool CharacteriseDialog::AskForCap(const std::string& request) {
  // On the worker: the question goes to the window's thread, and the worker waits for the
  // answer while looking at Stop (a dialog that closes answers no).
  auto answer = std::make_shared<std::promise<bool>>();
  // The promise is shared because Stop can end the wait first; the queued call then still has a
  // promise to answer.
  std::future<bool> reply = answer->get_future();
  // A prefix test: "Cap the lens" matches at 0, "Uncap the lens" does not. The request only picks
  // the kind of prompt; the words shown come from the dialog's own texts.
  const bool capping = request.rfind("Cap", 0) == 0;
  std::weak_ptr<int> alive = alive_;
  QMetaObject::invokeMethod(
      this,
      [this, alive, answer, capping] {
        if (alive.expired()) {
          answer->set_value(false);
          return;
        }
        const bool e = english_;
        if (capping) {
          answer->set_value(
              prompts_.Ask(Tr(texts::kCapTheLens, e), Tr(texts::kOk, e), Tr(texts::kCancel, e)));
        } else {
          // A notice rather than a question, so it answers yes once Message returns.
          prompts_.Message(Tr(texts::kUncapTheLens, e));
          answer->set_value(true);
        }
      },
      Qt::QueuedConnection);
  // Waits in slices of 50 ms, so a Stop is noticed even while the prompt is unanswered.
  while (reply.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stopRequested_) return false;
  }
  return reply.get();
}

void CharacteriseDialog::ShowProgress(const CharacterisationProgress& progress) {
  shownProgress_ = progress;
  // At least 1, so that a total of 0 does not start the busy animation.
  progress_->setRange(0, std::max(progress.total, 1));
  progress_->setValue(progress.done);
  ApplyTexts();
}

void CharacteriseDialog::Finish(Result<CharacterisationOutcome> outcome) {
  // The worker posts this call as its last act, so the join is short.
  JoinWorker();
  start_->setEnabled(true);
  stop_->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{sweep_, dark_, steps_, folder_})
    w->setEnabled(true);
  if (!outcome.Ok()) {
    resultText_ = Substitute(Tr(texts::kFailed, english_), outcome.Reason());
  } else if (!outcome->figures.ok) {
    // The run completed without usable figures; its report was still written and is opened below.
    resultText_ = Substitute(Tr(texts::kNoFigures, english_), outcome->figures.problem,
                             folder_->text().toStdString());
  } else {
    char gain[32];
    // Four decimals, so 2.5 reads "2.5000".
    std::snprintf(gain, sizeof gain, "%.4f", outcome->figures.systemGain);
    resultText_ = Substitute(Tr(texts::kFinished, english_), std::string(gain),
                             folder_->text().toStdString());
  }
  openReport_->setEnabled(!reportPath_.empty());
  ApplyTexts();
  if (!reportPath_.empty()) hooks_.openReport(reportPath_);
}

// Closing does not wait for the worker; Finish or the destructor joins it.
void CharacteriseDialog::closeEvent(QCloseEvent* event) {
  Stop();
  QDialog::closeEvent(event);
}

// Escape and the Close button both come this way, so either one stops the run.
void CharacteriseDialog::reject() {
  Stop();
  QDialog::reject();
}

}  // namespace tessaro

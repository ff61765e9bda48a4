// The status readouts and the Init button's busy state.
#include "app/status_readouts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "base/prompts.h"

namespace tessaro {
namespace {

// Builds the status group and carries an Init from its start to its end. The readouts are looked
// up by id in the control registry at each write, and a missing one is skipped. RunInit starts the
// table run and a poll timer; PollInit notices that the run is over, and StopInit collects its
// outcome. BeginInit has to come before RunInit, since it does nothing once a run exists.
void SetLabel(QLabel* label, std::string_view text) {
  if (label != nullptr) label->setText(FromUtf8(text));
}

}  // namespace

StatusReadouts::StatusReadouts(ControlRegistry& controls, Prompts& prompts)
    : controls_(controls), prompts_(prompts) {
  // Often enough that an Init's end shows without a noticeable wait.
  initPoll_.setInterval(30);
  auto label = [&](int id, const char* text, bool sunken = false) {
    // An id of -1 keeps a label out of the registry, as for the "PSNR:" caption, so it cannot be
    // looked up later.
    auto* l = id != -1 ? controls.Add(id, new QLabel(QString::fromUtf8(text)))
                       : new QLabel(QString::fromUtf8(text));
    if (sunken) {
      l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      l->setMinimumWidth(110);
    }
    return l;
  };
  // Labels first as the template orders them, then their readouts.
  QLabel* frameRate = label(kFrameRateReadoutId, "", true);
  QLabel* camType = label(kCameraTypeReadoutId, "", true);
  QLabel* camTypeLabel = label(kCameraTypeLabelId, "CamType:");
  QLabel* fpsLabel = label(kFrameRateLabelId, "FPS:");
  QLabel* camVerLabel = label(kVersionLabelId, "CamVer");
  QLabel* camVer = label(kVersionReadoutId, "", true);
  QLabel* psnrLabel = label(-1, "PSNR:");
  QLabel* psnr = label(kPsnrReadoutId, "");
  QLabel* alarmLabel = label(kAlarmLabelId, "Alarm:");
  QLabel* alarm = label(kAlarmReadoutId, "");
  alarm->setMinimumWidth(80);

  auto* grid = new QGridLayout;
  // The grid has its own order: the frame rate readout, made first, lands in row 2, column 1.
  const std::array<std::array<QWidget*, 2>, 5> rows{{
      {camTypeLabel, camType},
      {camVerLabel, camVer},
      {fpsLabel, frameRate},
      {psnrLabel, psnr},
      {alarmLabel, alarm},
  }};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 2; ++c) grid->addWidget(rows[r][c], r, c);
  }
  box_ = new QGroupBox;
  // The box is the connection's context, so it must exist by now, and its destruction ends the
  // calls to PollInit.
  QObject::connect(&initPoll_, &QTimer::timeout, box_, [this] { PollInit(); });
  box_->setLayout(grid);
}

void StatusReadouts::ShowFrameRate(std::string_view text) {
  SetLabel(controls_.As<QLabel>(kFrameRateReadoutId), text);
}

void StatusReadouts::ShowVersion(std::string_view text) {
  SetLabel(controls_.As<QLabel>(kVersionReadoutId), text);
}

void StatusReadouts::ShowCameraType(std::string_view text) {
  SetLabel(controls_.As<QLabel>(kCameraTypeReadoutId), text);
}

void StatusReadouts::BeginInit() {
  if (initButton_ == nullptr || initRun_) return;  // one Init runs already: its caption is kept
  // Taken before the busy text replaces it, as EndInit puts back exactly this caption.
  savedCaption_ = initButton_->text();
  initButton_->setText(FromUtf8(kInitBusyText));
  initButton_->setEnabled(false);
}

void StatusReadouts::EndInit() {
  if (initButton_ == nullptr) return;
  initButton_->setText(savedCaption_);
  initButton_->setEnabled(true);
}

void StatusReadouts::InitFailed(std::string_view detail) {
  prompts_.Message(kInitFailedText, detail);
}

void StatusReadouts::InitDone(const TableOutcome& outcome, bool) {
  if (initDone_) initDone_(outcome);
}

void StatusReadouts::RunInit(const TableRun::Load& init, bool english) {
  if (initRun_) return;  // one at a time: the button is off while one runs
  // The end is told in the language of the start, even if the window switches in between.
  initEnglish_ = english;
  initRun_ = std::make_unique<TableRun>(init);
  initPoll_.start();
}

void StatusReadouts::PollInit() {
  if (initRun_ && !initRun_->Running()) StopInit(true);
}

void StatusReadouts::StopInit(bool tell) {
  if (!initRun_) return;
  initPoll_.stop();
  initRun_->Stop();
  const TableOutcome outcome = initRun_->Wait();
  // Cleared before the end is told, so that code reached from there sees no Init running and can
  // start another.
  initRun_.reset();
  if (tell) {
    TellInitEnd(*this, outcome, initEnglish_);
  } else {
    // An end that is not told still has to give the button back.
    EndInit();
  }
}

void StatusReadouts::AlarmTick(int flags, bool silent) {
  // The qualifier picks the free function; the bare name would find this method. No result leaves
  // the readout as it is, while an empty text clears it.
  if (auto text = tessaro::AlarmTick(flags, alarmOffShown_, silent)) {
    SetLabel(controls_.As<QLabel>(kAlarmReadoutId), *text);
  }
}

}  // namespace tessaro

// The player bar's controls and their calls on the session's player.
#include "app/player_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

#include "app/ui_basics.h"
#include "base/phrase.h"
#include "link/capture_replay.h"
#include "session/bench_session.h"

namespace tessaro {
namespace {

constexpr Phrase kPlay{"播放", "Play"};
constexpr Phrase kPause{"暂停", "Pause"};
constexpr Phrase kStepBackTip{"后退一帧", "One frame back"};
constexpr Phrase kStepForwardTip{"前进一帧", "One frame forward"};
constexpr Phrase kFrameTip{"跳到此帧", "Go to this frame"};
constexpr Phrase kLoop{"循环", "Loop"};
constexpr Phrase kAsFast{"最快", "as fast as it reads"};
// %1 the frame (from 1), %2 the frames, %3 the capture time.
constexpr Phrase kPosition{"帧 %1 / %2  %3", "frame %1 / %2  %3"};
constexpr Phrase kAtEnd{" (结束)", " (end)"};

// The bar polls the player ten times a second, so what it shows can be up to 100 ms behind.
constexpr int kRefreshMs = 100;

}  // namespace

PlayerBar::PlayerBar(BenchSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      play_(new QPushButton),
      back_(new QPushButton(QString::fromUtf8("◀|"))),
      forward_(new QPushButton(QString::fromUtf8("|▶"))),
      slider_(new QSlider(Qt::Horizontal)),
      frameBox_(new QSpinBox),
      speed_(new QComboBox),
      loop_(new QCheckBox),
      position_(new QLabel) {
  // Auto-default buttons in a dialog can be pressed by Enter, which the frame number box needs for
  // itself.
  for (QPushButton* b : {play_, back_, forward_}) b->setAutoDefault(false);
  frameBox_->setKeyboardTracking(false);  // a typed number goes on Enter
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(play_);
  row->addWidget(back_);
  row->addWidget(forward_);
  row->addWidget(slider_, 1);
  row->addWidget(frameBox_);
  row->addWidget(speed_);
  row->addWidget(loop_);
  row->addWidget(position_);
  // The box gets one empty entry per speed, so an entry's index is also its index into
  // kReplaySpeeds. ApplyTexts fills in the words.
  for (double speed : kReplaySpeeds) {
    (void)speed;
    speed_->addItem(QString());
  }
  connect(play_, &QPushButton::clicked, this, [this] { TogglePlaying(); });
  connect(back_, &QPushButton::clicked, this, [this] { StepFrames(-1); });
  connect(forward_, &QPushButton::clicked, this, [this] { StepFrames(1); });
  // Update moves the slider too, and that raises the same signal. Without the showing_ check each
  // refresh would seek the player.
  connect(slider_, &QSlider::valueChanged, this, [this](int frame) {
    if (!showing_) SeekTo(frame);
  });
  // The box counts frames from 1 and the player from 0, so typing 12 seeks to frame 11.
  connect(frameBox_, &QSpinBox::valueChanged, this, [this](int number) {
    if (!showing_) SeekTo(number - 1);
  });
  // Qt raises activated only for the operator's choice, not for setCurrentIndex, so this one needs
  // no showing_ check.
  connect(speed_, &QComboBox::activated, this, [this](int index) { ChooseSpeed(index); });
  connect(loop_, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) SetLoop(on);
  });
  connect(&timer_, &QTimer::timeout, this, [this] { Update(); });
  ApplyTexts();
  // The timer is not started here: the bar stays hidden until someone calls Update while a player
  // exists.
  hide();
}

// Null means there is nothing to drive. Callers keep the returned pointer for the whole call, so
// the player cannot go away under them.
std::shared_ptr<CaptureReplay> PlayerBar::Replay() const {
  return session_.IsOpen() ? session_.Replay() : nullptr;
}

void PlayerBar::TogglePlaying() {
  if (auto replay = Replay()) {
    // The player's own state decides, since the button's caption may be one refresh old.
    if (replay->Position().playing) {
      replay->Pause();
    } else {
      replay->Play();
    }
  }
  Update();
}

void PlayerBar::StepFrames(int delta) {
  if (auto replay = Replay()) replay->Step(delta);
  Update();
}

void PlayerBar::SeekTo(int frame) {
  if (auto replay = Replay()) (void)replay->Seek(frame);  // the controls hold only frames it has
  Update();
}

void PlayerBar::ChooseSpeed(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kReplaySpeeds))) return;
  // The result is dropped because Update selects the speed the player then reports.
  if (auto replay = Replay()) (void)replay->SetSpeed(kReplaySpeeds[index]);
  Update();
}

void PlayerBar::SetLoop(bool on) {
  if (auto replay = Replay()) replay->SetLoop(on);
  Update();
}

QString PlayerBar::PositionText() const { return position_->text(); }

void PlayerBar::SetEnglish(bool english) {
  english_ = english;
  ApplyTexts();
  // The play caption and the position text depend on the player's state, so Update writes them and
  // ApplyTexts does not.
  Update();
}

void PlayerBar::ApplyTexts() {
  back_->setToolTip(FromUtf8(Tr(kStepBackTip, english_)));
  forward_->setToolTip(FromUtf8(Tr(kStepForwardTip, english_)));
  frameBox_->setToolTip(FromUtf8(Tr(kFrameTip, english_)));
  loop_->setText(FromUtf8(Tr(kLoop, english_)));
  for (int i = 0; i < speed_->count(); ++i) {
    const double speed = kReplaySpeeds[i];
    // A speed of 0.5 reads "×0.5"; the special value gets words because it is no factor.
    speed_->setItemText(i, speed == kAsFastAsItReads ? FromUtf8(Tr(kAsFast, english_))
                                                     : QString::fromUtf8("×%1").arg(speed));
  }
}

void PlayerBar::Update() {
  const std::shared_ptr<CaptureReplay> replay = Replay();
  setVisible(replay != nullptr);
  if (!replay) {
    // With no player there is nothing to poll, and only another call of Update starts the timer
    // again.
    timer_.stop();
    return;
  }
  // Starting a running timer would restart its interval, so frequent calls could keep putting off
  // the next tick.
  if (!timer_.isActive()) timer_.start(kRefreshMs);
  const ReplayPosition at = replay->Position();
  // Set before the ranges, because a narrower range can move a value and raise its signal as well.
  showing_ = true;
  // With 340 frames the slider runs 0 to 339 and the box 1 to 340; with none, the limits stay at 0
  // and 1.
  const int last = std::max(at.frames - 1, 0);
  slider_->setRange(0, last);
  frameBox_->setRange(1, std::max(at.frames, 1));
  // A slider being dragged and a box being typed in keep the operator's value. A negative frame
  // means none is shown yet, and both stay as they are.
  if (at.frame >= 0 && !slider_->isSliderDown()) slider_->setValue(at.frame);
  if (at.frame >= 0 && !frameBox_->hasFocus()) frameBox_->setValue(at.frame + 1);
  for (int i = 0; i < speed_->count(); ++i) {
    // Exact comparison works for speeds set from this same table; a speed outside it leaves the
    // selection alone.
    if (kReplaySpeeds[i] == at.speed) speed_->setCurrentIndex(i);
  }
  loop_->setChecked(at.loop);
  showing_ = false;
  // The caption names what the next click does, not the present state.
  play_->setText(FromUtf8(Tr(at.playing ? kPause : kPlay, english_)));
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time).count());
  // Frame 11 of 340 reads "frame 12 / 340" and its local time; frame -1 reads as 0 with "-" for
  // the time.
  QString text = FromUtf8(Substitute(
      Tr(kPosition, english_), std::to_string(at.frame + 1), std::to_string(at.frames),
      at.frame >= 0 ? when.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString() : std::string("-")));
  if (at.atEnd) text += FromUtf8(Tr(kAtEnd, english_));
  position_->setText(text);
}

}  // namespace tessaro

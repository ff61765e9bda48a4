// Playing a recording back in the window: the player bar's step and seek land on the frame the
// file holds there, a pause holds it, the speed and loop reach the player, the end holds its
// frame, and nothing is sent while the file plays.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <mutex>

#include "app/main_window_fixture.h"
#include "app/player_bar.h"
#include "app/window_texts.h"
#include "link/capture_replay.h"
#include "support/capture_frames.h"

namespace tessaro {
namespace {

// The last frame the session showed.
class LastShown final : public ShownFrameTap {
 public:
  void FrameShown(const ShownFrame& frame) override {
    std::lock_guard lock(lock_);
    const std::size_t size = static_cast<std::size_t>(frame.geometry.width) *
                             static_cast<std::size_t>(frame.geometry.height) * 2;
    bytes_.assign(frame.pixels, frame.pixels + size);
    ++count_;
  }
  int Count() const {
    std::lock_guard lock(lock_);
    return count_;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::uint8_t> bytes_;
  int count_ = 0;
};

class WindowPlayerTest : public MainWindowTest {
 protected:
  // Records the simulated board's stream for at least `frames` frames, then closes.
  void RecordBoard(const fs::path& path, int frames) {
    OpenAndIdentify();
    ASSERT_TRUE(window_->Session().StartRecording(path.string()).Ok());
    const std::uint64_t start = window_->Session().Stats().framesCompleted;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window_->Session().Stats().framesCompleted >=
                 start + static_cast<std::uint64_t>(frames);
        },
        10'000));
    ASSERT_TRUE(window_->Session().StopRecording().Ok());
    window_->ToggleDevice();
    ASSERT_FALSE(window_->Session().IsOpen());
  }

  static std::vector<std::vector<std::uint8_t>> FramesOf(const fs::path& path) {
    std::string error;
    auto frames = testing::WholeFramesOf(path.string(), &error);
    EXPECT_TRUE(error.empty()) << error;
    return frames;
  }

  // Plays `path` in the window, paused, with `shown_` on its frames.
  void PlayInTheWindow(const fs::path& path) {
    prompts_.fileAnswers = {path.string()};
    window_->OpenRecording();
    ASSERT_TRUE(window_->Session().ReadOnly()) << window_->StatusLine().toStdString();
    replay_ = window_->Session().Replay();
    ASSERT_NE(replay_, nullptr);
    window_->Session().AddFrameTap(&shown_);
    if (replay_->Position().playing) window_->Player()->TogglePlaying();
    ASSERT_TRUE(QTest::qWaitFor([&] { return replay_->Holding(); }, 5000));
  }

  // Moves with `move` and gives the frame the window then shows.
  std::vector<std::uint8_t> ShownAfter(const std::function<void()>& move, int frame) {
    const int before = shown_.Count();
    move();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return replay_->Position().frame == frame && shown_.Count() > before; }, 5000))
        << "at frame " << replay_->Position().frame;
    return shown_.Bytes();
  }

  void TearDown() override {
    if (window_) window_->Session().RemoveFrameTap(&shown_);
    MainWindowTest::TearDown();
  }

  LastShown shown_;
  std::shared_ptr<CaptureReplay> replay_;
};

// Catches a step or seek of the window's player that shows another frame than the file holds at
// that place (or half of two): slider, frame number and both steps land on its bytes, and the
// bar says which frame and when it was captured.
TEST_F(WindowPlayerTest, StepAndSeekShowTheFilesFrames) {
  const fs::path file = dir_ / "bench.pcap";
  RecordBoard(file, 8);
  const auto frames = FramesOf(file);
  ASSERT_GE(frames.size(), 6u);
  PlayInTheWindow(file);
  PlayerBar* bar = window_->Player();
  EXPECT_TRUE(bar->isVisibleTo(window_.get()));
  ASSERT_EQ(replay_->Position().frames, static_cast<int>(frames.size()));

  EXPECT_EQ(ShownAfter([&] { bar->SeekTo(3); }, 3), frames[3]);
  EXPECT_EQ(ShownAfter([&] { bar->StepFrames(1); }, 4), frames[4]);
  EXPECT_EQ(ShownAfter([&] { bar->StepFrames(-2); }, 2), frames[2]);
  EXPECT_EQ(ShownAfter([&] { bar->Slider()->setValue(5); }, 5), frames[5]);
  // Back to the first whole frame: the part of a frame the recording began with is none.
  EXPECT_EQ(ShownAfter([&] { bar->StepFrames(-9); }, 0), frames[0]);
  EXPECT_EQ(ShownAfter(
                [&] {
                  QSpinBox* box = bar->FrameBox();
                  box->setFocus();
                  box->selectAll();
                  QTest::keyClicks(box, "2");
                  QTest::keyClick(box, Qt::Key_Return);
                },
                1),
            frames[1]);
  bar->Update();
  EXPECT_TRUE(bar->PositionText().startsWith(Q("帧 2 / " + std::to_string(frames.size()) + "  ")))
      << bar->PositionText().toStdString();

  // Paused, it holds that frame.
  const int count = shown_.Count();
  EXPECT_FALSE(QTest::qWaitFor([&] { return replay_->Position().frame != 1; }, 300));
  EXPECT_EQ(window_->Session().Condition().state, LinkState::kReplayHeld);
  EXPECT_TRUE(window_->NoSignalText().isEmpty()) << "a held frame is no lost signal";
  EXPECT_LE(shown_.Count(), count + 1);
}

// Catches a speed, a loop or an end the player never hears of: the bar's speed and loop reach it,
// played to its end it holds the last frame and says so, and looping it starts again.
TEST_F(WindowPlayerTest, SpeedLoopAndTheEnd) {
  const fs::path file = dir_ / "bench.pcap";
  RecordBoard(file, 6);
  PlayInTheWindow(file);
  PlayerBar* bar = window_->Player();
  EXPECT_EQ(replay_->Position().speed, 1.0);  // the window plays at the capture's pace
  bar->ChooseSpeed(4);                        // x4
  EXPECT_EQ(replay_->Position().speed, 4.0);
  EXPECT_EQ(bar->SpeedBox()->currentText(), Q("×4"));
  bar->TogglePlaying();
  ASSERT_TRUE(QTest::qWaitFor([&] { return replay_->Position().atEnd; }, 10'000));
  bar->Update();
  EXPECT_EQ(replay_->Position().frame, replay_->Position().frames - 1);
  EXPECT_TRUE(bar->PositionText().endsWith(Q(" (结束)"))) << bar->PositionText().toStdString();
  EXPECT_EQ(bar->PlayButton()->text(), Q("播放"));

  bar->SetLoop(true);
  bar->TogglePlaying();
  const std::uint64_t completed = window_->Session().Stats().framesCompleted;
  const int frames = replay_->Position().frames;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window_->Session().Stats().framesCompleted >
               completed + static_cast<std::uint64_t>(frames) + 1;
      },
      10'000));
  EXPECT_FALSE(replay_->Position().atEnd);
}

// Catches a control that sends (or seems to) while a file plays: Init, PTZ, Debug, Profiles, the
// sliders, their boxes and the Set buttons are greyed with the reason, and working them sends
// nothing and journals nothing.
TEST_F(WindowPlayerTest, NothingIsSentWhileAFilePlays) {
  const fs::path file = dir_ / "bench.pcap";
  RecordBoard(file, 4);
  const std::size_t journalled = window_->Journal().Entries().size();
  PlayInTheWindow(file);
  window_->HandleTimer(kStatusTimerId);
  const QString reason = Q(Tr(window_texts::kReplayNoSending, false));
  for (int id :
       {kInitButtonId, kPtzButtonId, kDebugButtonId, kProfilesButtonId, kFpsSetId, kPowerSetId,
        kColorSetId, kBrightnessSliderId, kContrastSliderId, kFirstSliderReadoutId}) {
    QWidget* control = window_->Control(id);
    EXPECT_FALSE(control->isEnabled()) << id;
    EXPECT_EQ(control->toolTip(), reason) << id;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->click();
  }
  window_->ImageSettings()->ApplyFrameRate();
  Slider(kBrightnessSliderId)->setValue(40);
  window_->ImageSettings()->ApplySlider(kEndScroll, Slider(kBrightnessSliderId));
  window_->RequestInit();
  window_->HandleTimer(kStatusTimerId);
  EXPECT_EQ(replay_->SendAttempts(), 0);
  EXPECT_EQ(window_->Journal().Entries().size(), journalled);
}

}  // namespace
}  // namespace tessaro

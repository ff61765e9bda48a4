// The window through a bench engineer's day: controls that say why they cannot send, slider
// values that show and can be typed, a status line and a picture that tell the link's state as
// it is now, and texts that never widen the window.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/health_bar.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/status_line.h"
#include "session/picture_meter.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

QSpinBox* SpinBox(MainWindow& window, int id) {
  return qobject_cast<QSpinBox*>(window.Control(id));
}

// Catches a slider whose readout stays empty until first moved, or whose value can only be
// dragged: each readout shows its slider's value from the start, and a value typed there goes
// to the camera once, as the slider's own end of action would send it.
TEST_F(MainWindowTest, SliderValuesShowAndCanBeTyped) {
  for (int id = kFirstSliderReadoutId; id <= kFirstSliderReadoutId + 5; ++id) {
    ASSERT_NE(SpinBox(*window_, id), nullptr) << id;
    EXPECT_EQ(Text(id), id == 1090 ? "0" : "128") << id;  // exposure starts at 0
  }
  OpenAndIdentify();
  QSpinBox* brightness = SpinBox(*window_, 1086);
  const std::size_t before = BoardWrites().size();
  brightness->setFocus();
  brightness->selectAll();
  QTest::keyClicks(brightness, "200");
  EXPECT_EQ(BoardWrites().size(), before);  // nothing while typing
  QTest::keyClick(brightness, Qt::Key_Return);
  EXPECT_EQ(Slider(1020)->value(), 200);
  const auto expected = ExpectedWrites([](SensorDriver& d) { d.SetBrightness(200); });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  auto writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);

  // The slider's own move shows in the box.
  Slider(1021)->setValue(77);
  EXPECT_EQ(Text(1087), "77");
}

// Catches a control that shows a value and sends nothing without a word: a setting the camera's
// driver has not (WDR on the NT99141, every slider on the Sony 138) is greyed with the reason,
// and with status flags 0 the slider box says why settings are held back.
TEST_F(MainWindowTest, ControlsTheDriverCannotApplyAreGreyedWithTheReason) {
  OpenAndIdentify();
  window_->HandleTimer(kStatusTimerId);
  QSlider* wdr = Slider(kWdrSliderId);
  EXPECT_FALSE(wdr->isEnabled());
  EXPECT_EQ(wdr->toolTip(), Q("NT99141 的驱动没有此设置: 不会发送"));
  EXPECT_FALSE(SpinBox(*window_, 1091)->isEnabled());
  EXPECT_TRUE(Slider(kBrightnessSliderId)->isEnabled());
  EXPECT_TRUE(window_->Control(kFpsSetId)->isEnabled());

  Sim()->SetType(kTypeSony138);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Session().Camera().lastType == 8; }, 5000));
  window_->HandleTimer(kStatusTimerId);
  for (int id : {kBrightnessSliderId, kContrastSliderId, kSaturationSliderId, kSharpnessSliderId,
                 kExposureSliderId, kWdrSliderId}) {
    EXPECT_FALSE(Slider(id)->isEnabled()) << id;
    EXPECT_TRUE(Slider(id)->toolTip().startsWith(Q("SONY138")))
        << Slider(id)->toolTip().toStdString();
  }
  window_->ToggleLanguage();
  EXPECT_EQ(Slider(kBrightnessSliderId)->toolTip(),
            "The driver for SONY138 has no such setting: nothing would be sent");

  Sim()->SetType(kTypeNT99141);
  Sim()->SetFlags(0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const CameraState c = window_->Session().Camera();
        return c.lastType == kTypeNT99141 && c.flags == 0;
      },
      5000));
  window_->HandleTimer(kStatusTimerId);
  QSlider* brightness = Slider(kBrightnessSliderId);
  EXPECT_FALSE(brightness->isEnabled());
  EXPECT_TRUE(brightness->toolTip().startsWith("The camera's status flags are 0"));
  const auto hints = window_->ImageSettings()->SliderBox()->findChildren<QLabel*>();
  const bool said = std::any_of(hints.begin(), hints.end(), [](QLabel* l) {
    return l->isVisibleTo(l->window()) && l->text().startsWith("The camera's status flags are 0");
  });
  EXPECT_TRUE(said);

  Sim()->SetFlags(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Session().Camera().flags != 0; }, 5000));
  window_->HandleTimer(kStatusTimerId);
  EXPECT_TRUE(brightness->isEnabled());
  EXPECT_TRUE(brightness->toolTip().isEmpty());
}

// Catches a status line that stays at "1 秒未收到摄像机视频" while the health row counts on:
// both read the session's condition as it is, and the status line counts with each tick.
TEST_F(MainWindowTest, StatusLineAndHealthRowCountTheSameSilence) {
  OpenAndIdentify();
  Sim()->Stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->StatusLine().contains(Q("秒未收到")); }, 5000))
      << window_->StatusLine().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Condition().silentSeconds >= 3; }, 6000));
  window_->HandleTimer(kStatusTimerId);
  window_->Instruments()->HealthTick();
  const QString health = window_->Instruments()->Health()->Condition()->FullText();
  EXPECT_EQ(window_->StatusLine(), health);
  EXPECT_FALSE(window_->StatusLine().startsWith(Q("1 秒"))) << health.toStdString();
}

// Catches a frozen last frame that looks live, measured on and on, after the board stopped: the
// picture is marked with the time the frames stopped, the measurements pause, and both come
// back with the frames.
TEST_F(MainWindowTest, APictureThatStoppedIsMarkedAndNotMeasured) {
  OpenAndIdentify();
  window_->Instruments()->SetMeasureShown(true);
  PictureMeter& meter = window_->Instruments()->Meter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return meter.Counts().measurements > 0; }, 5000));
  window_->HandleTimer(kAlarmTimerId);
  EXPECT_TRUE(window_->NoSignalText().isEmpty());

  Sim()->Stop();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window_->HandleTimer(kAlarmTimerId);
        return !window_->NoSignalText().isEmpty();
      },
      5000));
  EXPECT_TRUE(window_->NoSignalText().startsWith(Q("无信号 (自 ")))
      << window_->NoSignalText().toStdString();
  const std::uint64_t measured = meter.Counts().measurements;
  QTest::qWait(400);  // several meter periods
  EXPECT_EQ(meter.Counts().measurements, measured);

  ASSERT_EQ(Sim()->Start(), 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window_->HandleTimer(kAlarmTimerId);
        return window_->NoSignalText().isEmpty();
      },
      5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return meter.Counts().measurements > measured; }, 5000));
}

// Catches a long text that widens the window for good (its Exit button off the screen): the
// status line and the health row's condition elide, with the whole text as their tooltip.
TEST_F(MainWindowTest, LongTextsNeverWidenTheWindow) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  QTest::qWait(50);
  const int width = window_->width();
  const std::string longText = "/home/bench/" + std::string(600, 'x') + "/snapshot-name.png";
  auto* status = window_->findChild<tessaro::StatusLine*>();
  ASSERT_NE(status, nullptr);
  status->ShowText(longText);
  HealthReadout readout = window_->Instruments()->Health()->Shown();
  readout.state = HealthState::Good;
  readout.link.state = LinkState::kCaptureError;
  readout.link.reason = std::string(600, 'y');
  readout.adapter = "w1host";
  window_->Instruments()->Health()->Show(readout);
  QTest::qWait(100);
  EXPECT_EQ(window_->width(), width);
  QWidget* exitButton = window_->Control(kExitButtonId);
  EXPECT_LE(exitButton->mapTo(window_.get(), QPoint(exitButton->width(), 0)).x(), width);
  EXPECT_EQ(window_->StatusLine(), Q(longText));
  EXPECT_EQ(status->toolTip(), Q(longText));
  EXPECT_TRUE(status->currentMessage().endsWith("snapshot-name.png"));  // the middle goes
  ElidedLabel* condition = window_->Instruments()->Health()->Condition();
  EXPECT_TRUE(condition->toolTip().contains(Q(readout.link.reason)));
  EXPECT_LT(condition->text().size(), condition->toolTip().size());
}

}  // namespace
}  // namespace tessaro

// The window through a bench engineer's day: controls that say why they cannot send, slider
// values that show and can be typed, a status line and a picture that tell the link's state as
// it is now, and texts that never widen the window.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "app/health_bar.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/maint/debug_dialog.h"
#include "app/recording_controls.h"
#include "app/status_line.h"
#include "session/picture_meter.h"
#include "support/gated_pacer.h"
#include "support/veth_pair.h"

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

// Catches an Init that says nothing of what it wrote (nothing at all for a table whose first line
// is no entry), a chosen table file that is not the one read, and one written on the window's
// thread: the tick that starts it comes back at
// once with the button busy, and closing the adapter stops it before its next write, saying how
// many went out.
TEST_F(MainWindowTest, InitSaysWhatWentOutAndRunsOffTheWindowThread) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  struct BackTo {
    fs::path folder;
    ~BackTo() { fs::current_path(folder); }
  } back{cwd};
  testing::GatedPacer gate;
  MainWindowOptions options = MakeOptions();
  options.pacer = &gate;
  window_ = std::make_unique<MainWindow>(std::move(options));
  OpenAndIdentify();
  const auto init = [&] {
    window_->RequestInit();
    window_->HandleTimer(kStatusTimerId);
  };
  const auto initWrites = [&] {
    std::size_t n = 0;
    for (const JournalEntry& e : window_->Journal().Entries()) {
      n += window_->Journal().OriginText(e.origin) == "Init Cam (NT99141)" ? 1 : 0;
    }
    return n;
  };
  { std::ofstream(dir_ / kNt99141TableFile) << "{0x3021,0x12},\n{0x3022,0x34},\n"; }
  init();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->StatusLine() == Q("初始化前端: 完成 (写入 2 次)"); }, 5000))
      << window_->StatusLine().toStdString();
  EXPECT_EQ(initWrites(), 2u);

  // A table file of the user's choosing for this camera type, named in the button's tooltip.
  const fs::path chosen = dir_ / "bench.txt";
  { std::ofstream(chosen) << "{0x3023,0x01},\n{0x3024,0x02},\n{0x3025,0x03},\n"; }
  prompts_.fileAnswers = {chosen.string()};
  const std::size_t boardBefore = BoardWrites().size();
  window_->ChooseInitTable();
  EXPECT_EQ(window_->Control(kInitButtonId)->toolTip(),
            Q("NT99141 的初始化读取 ") + Q(chosen.string()));
  init();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->StatusLine() == Q("初始化前端: 完成 (写入 3 次)"); }, 5000))
      << window_->StatusLine().toStdString();
  ASSERT_TRUE(WaitForWrites(boardBefore + 3));
  EXPECT_EQ(BoardWrites().back(), (RegisterWrite{0x54, 0x3025, 0x03}));
  EXPECT_EQ(initWrites(), 5u);
  window_->Session().SetInitTableFile(window_->Session().Camera().lastType, "");

  { std::ofstream(dir_ / kNt99141TableFile) << "NT99141\n{0x3021,0x12},\n"; }
  init();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window_->StatusLine() == Q("初始化前端: 写入 0 次: 第 1 行不是寄存器条目"); },
      5000))
      << window_->StatusLine().toStdString();
  window_->ToggleLanguage();
  EXPECT_EQ(window_->StatusLine(), "Init Cam: 0 writes: line 1 is not a register entry");
  EXPECT_EQ(initWrites(), 5u);
  EXPECT_TRUE(prompts_.messages.empty());

  {
    std::ofstream table(dir_ / kNt99141TableFile);
    for (int i = 0; i < 2000; ++i) table << "{0x3021,0x12},\n";
  }
  gate.Close();
  const int pausesBefore = gate.Pauses();
  init();
  auto* button = qobject_cast<QPushButton*>(window_->Control(kInitButtonId));
  EXPECT_EQ(button->text(), "Init...");
  EXPECT_FALSE(button->isEnabled());
  // The window goes on while the Init waits at the gate before its first write.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Pauses() > pausesBefore; }, 5000));
  // The gate opens once closing has stopped the video, just before it stops the Init.
  std::thread opener([&] {
    while (window_->Session().Video().Started()) std::this_thread::sleep_for(1ms);
    gate.Open();
  });
  window_->ToggleDevice();
  opener.join();
  const std::size_t sent = initWrites() - 5;
  EXPECT_GE(sent, 1u);
  EXPECT_LT(sent, 2000u);
  EXPECT_EQ(window_->StatusLine().toStdString(),
            "Init Cam: Stopped (" + std::to_string(sent) + (sent == 1 ? " write)" : " writes)"));
  EXPECT_EQ(button->text(), "Init Cam");
  EXPECT_TRUE(button->isEnabled());
}

// Catches the session's reason shown bare in the Chinese window: a video that cannot start, and
// a setting or a profile that cannot be sent, say so in our own sentence first, with the reason
// after it, and follow a switch.
TEST_F(MainWindowTest, ARefusedSettingIsSaidInTheWindowsLanguage) {
  auto carrier = std::make_shared<std::atomic<bool>>(true);
  MainWindowOptions options = MakeOptions();
  options.sessionOptions = [carrier](SessionOptions& session) {
    session.interfaceLink = [carrier](const std::string&) {
      InterfaceFacts facts;
      facts.up = true;
      facts.carrier = carrier->load();
      return facts;
    };
  };
  window_ = std::make_unique<MainWindow>(std::move(options));
  window_->StartVideo();  // no adapter open yet
  EXPECT_TRUE(window_->StatusLine().startsWith(Q("视频未能启动: ")))
      << window_->StatusLine().toStdString();
  OpenAndIdentify();
  carrier->store(false);
  SpinBox(*window_, 1086)->setValue(90);  // the brightness, typed
  const QString chinese = window_->StatusLine();
  EXPECT_TRUE(chinese.startsWith(Q("设置未发送: "))) << chinese.toStdString();
  EXPECT_GT(chinese.size(), Q("设置未发送: ").size());
  window_->ToggleLanguage();
  EXPECT_EQ(window_->StatusLine(),
            "The setting was not sent: " + chinese.mid(Q("设置未发送: ").size()));
  // A profile that cannot be sent: our sentence as the message, the link's reason its detail.
  EXPECT_FALSE(window_->ApplyTuningProfile(TuningProfile{}, "day"));
  ASSERT_FALSE(prompts_.messages.empty());
  EXPECT_EQ(prompts_.messages.back(), "The profile was not applied");
  EXPECT_FALSE(prompts_.details.back().empty());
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

// Catches a recording that fills the disk (60 MB/s at 720p) without a sign: the status line
// shows the free space while it runs, and below the margin the recording stops whole, saying
// why.
TEST_F(MainWindowTest, RecordingStopsWholeBeforeTheDiskIsFull) {
  OpenAndIdentify();
  const fs::path capture = dir_ / "day.pcap";
  prompts_.fileAnswers = {capture.string()};
  window_->Recorder()->ToggleRecording();
  ASSERT_TRUE(window_->Session().Recording().active) << window_->StatusLine().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->StatusLine().contains(Q("磁盘剩余")); }, 5000))
      << window_->StatusLine().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Recording().bytes > 100'000; }, 5000));

  // As a disk with less free than the margin: the margin above what this one has.
  window_->Recorder()->SetFreeSpaceMargin(fs::space(dir_).available + (1ULL << 40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Session().Recording().active; }, 5000));
  EXPECT_TRUE(window_->StatusLine().startsWith(Q("录制已停止, 磁盘剩余 ")))
      << window_->StatusLine().toStdString();
  EXPECT_TRUE(window_->StatusLine().contains(Q(capture.string())));
  ASSERT_TRUE(fs::exists(capture));  // whole under its name
  EXPECT_GT(fs::file_size(capture), 100'000u);
}

// Catches an upgrade that goes on unseen once the Debug dialog is closed: its progress and a
// Stop are in the status line while it sends, the reopened dialog shows it going on, and Stop
// ends it.
TEST_F(MainWindowTest, ARunningUpgradeShowsAfterItsDialogClosed) {
  CloseProbe probe;
  auto job = OpenWithUpgrade(probe, true);
  ASSERT_TRUE(job && job->Running());
  window_->HandleTimer(kAlarmTimerId);
  EXPECT_TRUE(window_->UpgradeIndicator()->isVisibleTo(window_.get()));
  EXPECT_TRUE(window_->UpgradeIndicator()->format().startsWith(Q("升级中 ")));
  EXPECT_TRUE(window_->UpgradeStopButton()->isVisibleTo(window_.get()));

  bool sameJob = false;
  int shown = -1;
  QTimer::singleShot(100, window_.get(), [&] {
    auto* debug = qobject_cast<DebugDialog*>(QApplication::activeModalWidget());
    if (debug == nullptr) return;
    sameJob = debug->Job() == job;
    debug->UpdateProgress();
    shown = qobject_cast<QProgressBar*>(debug->Control(1107))->value();
    debug->reject();
  });
  window_->OpenDebugDialog();
  EXPECT_TRUE(sameJob);
  EXPECT_GT(shown, 0) << "the reopened dialog's bar starts empty";

  window_->UpgradeStopButton()->click();
  EXPECT_FALSE(job->Running());
  window_->HandleTimer(kAlarmTimerId);
  EXPECT_FALSE(window_->UpgradeIndicator()->isVisibleTo(window_.get()));
  window_.reset();  // its handle reports to the probe as it closes
}

// Catches an adapter list that still says "w1host — 已连接" after the adapter was deleted: the
// list follows the adapters once a second, and a deleted one is marked removed.
TEST_F(MainWindowTest, ADeletedAdapterIsMarkedInTheList) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  MainWindowOptions options = MakeOptions();
  options.devices.reset();  // libpcap's own list
  window_ = std::make_unique<MainWindow>(std::move(options));
  const int index = window_->Session().Adapters().IndexOf(veth->NearEnd());
  ASSERT_GE(index, 0);
  auto* combo = qobject_cast<QComboBox*>(window_->Control(kAdapterComboId));
  EXPECT_FALSE(combo->itemText(index).contains(Q("已移除")));
  veth.reset();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        window_->HandleTimer(kAlarmTimerId);
        return combo->itemText(index).endsWith(Q(" — 已移除"));
      },
      5000))
      << combo->itemText(index).toStdString();
}

// Catches English left in the Chinese window: Qt's own dialogs (file dialogs, standard buttons)
// speak Chinese through Qt's translations while the window does, English after the switch; the
// simulated board is listed in the window's language.
TEST_F(MainWindowTest, QtsOwnTextsFollowTheWindowsLanguage) {
  const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
  EXPECT_NE(lookIn, "Look in:") << "install qt6-translations-l10n";
  auto* combo = qobject_cast<QComboBox*>(window_->Control(kAdapterComboId));
  EXPECT_EQ(combo->itemText(combo->count() - 1), Q("模拟摄像机板"));
  window_->ToggleLanguage();
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  EXPECT_EQ(combo->itemText(combo->count() - 1), "simulated camera board");
  window_->ToggleLanguage();
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
}

}  // namespace
}  // namespace tessaro

// The bench's daily events as the window meets them: a board that goes silent or never answers
// an upgrade, a board that reboots as another camera, each said in the window's language.
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <csignal>

#include "app/health_bar.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/maint/debug_dialog.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

class WindowEventsTest : public MainWindowTest {
 protected:
  // A window whose board answers upgrades only when `acknowledging`, with a short time-out.
  void Rebuild(bool acknowledging) {
    window_.reset();
    MainWindowOptions options = MakeOptions();
    options.simConfig.faults.noAck = !acknowledging;
    options.sessionOptions = [](SessionOptions& session) { session.ackTimeout = 500ms; };
    window_ = std::make_unique<MainWindow>(std::move(options));
  }

  // Opens the Debug dialog, starts an upgrade of `bytes` from it and gives the progress text
  // once the upgrade has ended; `during` runs while it sends.
  QString UpgradeFromTheDebugDialog(std::size_t bytes, const std::function<void()>& during = {}) {
    const fs::path image = dir_ / "image.bin";
    { std::ofstream(image, std::ios::binary) << std::string(bytes, 'Z'); }
    prompts_.fileAnswers = {image.string()};
    QString text;
    QTimer::singleShot(100, [&] {
      auto* debug = qobject_cast<DebugDialog*>(QApplication::activeModalWidget());
      if (debug == nullptr) return;
      qobject_cast<QPushButton*>(debug->Control(1084))->click();
      if (debug->Job() != nullptr) {
        if (during) during();
        (void)QTest::qWaitFor([&] { return !debug->Job()->Running(); }, 10'000);
        debug->UpdateProgress();
      }
      text = qobject_cast<QLabel*>(debug->Control(1108))->text();
      debug->reject();
    });
    window_->OpenDebugDialog();
    return text;
  }
};

// Catches the window's upgrade waiting for good on a board that takes the frames but never
// answers (it stayed at its last percentage): it fails within the time-out, naming the frame,
// in the Debug dialog and in the status line, in the window's language.
TEST_F(WindowEventsTest, UpgradeOnASilentBoardFailsWithinTheTimeOut) {
  Rebuild(false);
  OpenAndIdentify();
  const auto start = std::chrono::steady_clock::now();
  const QString text = UpgradeFromTheDebugDialog(6400);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(text, Q("升级失败: 第 1 个起始帧 (共 3 个) 0.5 秒无应答"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window_->StatusLine().startsWith(Q("升级失败")); }, 3000))
      << window_->StatusLine().toStdString();
  window_->ToggleLanguage();
  EXPECT_EQ(window_->StatusLine(),
            "Upgrade failed: no acknowledgement for start frame 1 of 3 for 0.5 s");
}

// Catches an upgrade that hangs when the board dies half-way: the block it waits for is named.
TEST_F(WindowEventsTest, UpgradeStopsWhenTheBoardDiesHalfWay) {
  Rebuild(true);
  OpenAndIdentify();
  const QString text = UpgradeFromTheDebugDialog(64 * 400, [&] {
    auto job = window_->Session().CurrentUpgrade();
    (void)QTest::qWaitFor([&] { return job->Progress() >= 10; }, 10'000);
    Sim()->Stop();  // the power goes
  });
  EXPECT_TRUE(text.startsWith(Q("升级失败: 第 "))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(Q(" 块 (共 400 块) 0.5 秒无应答"))) << text.toStdString();
}

// Catches the old camera's driver kept for a board that rebooted as another camera (Brightness
// went to the NT99141's bus 0x54 on an OV10633), and a change the window does not say.
TEST_F(WindowEventsTest, ARebootedBoardGetsItsOwnDriver) {
  OpenAndIdentify();
  QSlider* brightness = Slider(1020);
  brightness->setValue(90);
  window_->ImageSettings()->ApplySlider(kEndScroll, brightness);
  ASSERT_TRUE(WaitForWrites(1));
  EXPECT_EQ(BoardWrites().back().bus, 0x54);

  Sim()->SetType(kTypeOV);
  Sim()->SetVersion(4);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->StatusLine().startsWith(Q("摄像机已更换")); }, 5000))
      << window_->StatusLine().toStdString();
  EXPECT_EQ(window_->StatusLine(), Q("摄像机已更换: NT99141 v1 → OV v4"));
  const std::size_t before = BoardWrites().size();
  brightness->setValue(100);
  window_->ImageSettings()->ApplySlider(kEndScroll, brightness);
  ASSERT_TRUE(WaitForWrites(before + 1));
  EXPECT_EQ(BoardWrites().back().bus, 0x60);
  window_->HandleTimer(kStatusTimerId);
  EXPECT_EQ(Text(kCameraTypeReadoutId), "OV");
}

// Catches a board that went silent shown as if it still sent: the health row says for how long
// nothing came, the readouts show the board as unknown, and the video resumes by itself.
TEST_F(WindowEventsTest, ASilentBoardIsSaidAndComesBack) {
  OpenAndIdentify();
  Sim()->Stop();
  QLabel* condition = window_->Instruments()->Health()->Condition();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window_->Instruments()->HealthTick();
        return condition->text().contains(Q("秒未收到摄像机视频"));
      },
      15'000))
      << condition->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Session().Camera().known; }, 15'000));
  window_->HandleTimer(kStatusTimerId);
  window_->HandleTimer(kAlarmTimerId);
  EXPECT_EQ(Text(kCameraTypeReadoutId), "err");
  EXPECT_EQ(Text(kVersionReadoutId), "Version -1");
  EXPECT_EQ(Text(kAlarmReadoutId), "");

  const std::uint64_t frames = window_->Session().Stats().framesCompleted;
  ASSERT_EQ(Sim()->Start(), 1);
  // The frames are counted as they come; the board is known once the session's next look saw
  // them, which a starved monitor thread takes a while to make.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window_->Session().Stats().framesCompleted > frames + 2 &&
               window_->Session().Camera().known;
      },
      15'000));
  window_->HandleTimer(kStatusTimerId);
  window_->HandleTimer(kAlarmTimerId);
  EXPECT_EQ(Text(kCameraTypeReadoutId), "NT99141");
  EXPECT_EQ(Text(kAlarmReadoutId), "Alarm Off");
}

// Catches a window recording whose writes fail (a full disk) that goes on counting in the status
// line until Stop: it ends at once, the status line says why, and the button offers Record again.
TEST_F(WindowEventsTest, ARecordingOnAFullDiskEndsAtOnceAndSaysWhy) {
  OpenAndIdentify();
  QPushButton* record = nullptr;
  for (QPushButton* b : window_->findChildren<QPushButton*>()) {
    if (b->text() == Q("录制")) record = b;
  }
  ASSERT_NE(record, nullptr);
  const fs::path capture = dir_ / "stream.pcap";
  prompts_.fileAnswers = {capture.string()};
  // As a full disk would, for this process only: writes beyond 300 kB fail.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 300'000;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  record->click();
  const bool started = window_->Session().Recording().active;
  const bool ended =
      started && QTest::qWaitFor([&] { return record->text() == Q("录制"); }, 10'000);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(started) << window_->StatusLine().toStdString();
  ASSERT_TRUE(ended) << window_->StatusLine().toStdString();
  EXPECT_FALSE(window_->Session().Recording().active);
  EXPECT_TRUE(window_->StatusLine().startsWith(Q("录制失败: ")))
      << window_->StatusLine().toStdString();
  EXPECT_TRUE(
      window_->StatusLine().contains(Q("File too large; nothing written to " + capture.string())))
      << window_->StatusLine().toStdString();
  EXPECT_FALSE(fs::exists(capture));
}

}  // namespace
}  // namespace tessaro

// The main window driven as the operator drives it, against the simulated board over the
// in-process link, with the renderer's memory backend and a fake sound output.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/language_table.h"
#include "app/main_window_fixture.h"
#include "app/maint/debug_dialog.h"
#include "app/ptz/ptz_dialog.h"
#include "app/video/navigator_widget.h"
#include "app/video/video_widget.h"
#include "app/window_texts.h"

namespace tessaro {
namespace {

// The window's first-row, group-box and status controls, in template order.
constexpr int kTemplateControls[] = {
    1003, 1000, 1001, 1002, 1005, 1106, 1004, 1009, 1102, 1104, 1103, 1010, 1093, 1011,
    1012, 1094, 1014, 1013, 1015, 1095, 1016, 1017, 1018, 1096, 1019, 1020, 1097, 1021,
    1098, 1022, 1099, 1023, 1100, 1024, 1037, 1039, 1041, 1042, 1105, 1064, 1065, 1076,
    1025, 1101, 1086, 1087, 1088, 1089, 1090, 1091, 1092, 1107, 1108};

// Without a Simplified Chinese font every Chinese text would render as boxes.
TEST(Fonts, SimplifiedChineseFontIsInstalled) {
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "install a CJK font (fonts-wqy-zenhei)";
}

// A missing control, a wrong start value or a texts table not applied at start.
TEST_F(MainWindowTest, StartUpState) {
  for (int id : kTemplateControls) {
    QWidget* w = window_->Control(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->property(kControlIdProperty).toInt(), id);
  }
  EXPECT_EQ(Text(1001), "打开设备");
  EXPECT_EQ(Text(1108), "English");
  EXPECT_EQ(Text(1002), "播放视频");
  EXPECT_EQ(Text(1011), "30");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(window_->Control(1013))->isChecked());
  EXPECT_TRUE(qobject_cast<QRadioButton*>(window_->Control(1016))->isChecked());
  EXPECT_FALSE(qobject_cast<QRadioButton*>(window_->Control(1015))->isChecked());
  EXPECT_EQ(Text(1013), "50HZ");
  EXPECT_EQ(Text(1039), "Overlay");
  EXPECT_TRUE(Text(1064).isEmpty());
  EXPECT_EQ(Text(1086), "128");  // the readouts show their sliders' values from the start
  EXPECT_TRUE(QRegularExpression("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} \\d{1,2} "
                                 "\\d\\d:\\d\\d:\\d\\d \\d{4}$")
                  .match(Text(1107))
                  .hasMatch())
      << Text(1107).toStdString();
  for (int id : {1019, 1020, 1021, 1022, 1023}) {
    EXPECT_EQ(Slider(id)->minimum(), 0);
    EXPECT_EQ(Slider(id)->maximum(), 255);
    EXPECT_EQ(Slider(id)->pageStep(), 20);
    EXPECT_EQ(Slider(id)->value(), 128);
  }
  EXPECT_EQ(Slider(1025)->maximum(), 100);
  EXPECT_EQ(Slider(1025)->value(), 0);
  auto* combo = qobject_cast<QComboBox*>(window_->Control(1000));
  ASSERT_GE(combo->count(), 1);
  EXPECT_EQ(combo->itemText(combo->count() - 1), Q(Tr(window_texts::kSimulatedBoard, false)));
  EXPECT_TRUE(window_->Navigator()->isHidden());
  EXPECT_TRUE(window_->AlarmTimerActive());
  EXPECT_FALSE(window_->StatusTimerActive());
  ASSERT_NE(window_->VideoRenderer(), nullptr);
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 0);
}

// The tab order follows the template order of the controls that take focus (a spin box's own
// field is part of it).
TEST_F(MainWindowTest, TabOrderFollowsTemplate) {
  std::vector<QWidget*> focusable;
  for (int id : kTemplateControls) {
    QWidget* w = window_->Control(id);
    if (w->focusPolicy() & Qt::TabFocus) focusable.push_back(w);
  }
  ASSERT_GT(focusable.size(), 20u);
  for (std::size_t i = 1; i < focusable.size(); ++i) {
    QWidget* next = focusable[i - 1]->nextInFocusChain();
    while (next != focusable[i] && !focusable[i]->isAncestorOf(next) &&
           (!(next->focusPolicy() & Qt::TabFocus) || focusable[i - 1]->isAncestorOf(next)))
      next = next->nextInFocusChain();
    EXPECT_TRUE(next == focusable[i] || focusable[i]->isAncestorOf(next))
        << "after control " << focusable[i - 1]->property(kControlIdProperty).toInt();
  }
}

// Every row of the language table in both directions, the language button, and the OpenDev
// text by link state; status texts are not touched by a switch.
TEST_F(MainWindowTest, LanguageSwitchBothWays) {
  OpenAndIdentify();
  const QString typeText = Text(kCameraTypeReadoutId);
  EXPECT_EQ(Text(1001), "关闭");
  for (bool english : {true, false}) {
    window_->ToggleLanguage();
    EXPECT_EQ(window_->EnglishUi(), english);
    for (const LanguageRow& row : kLanguageTable) {
      EXPECT_EQ(Text(row.controlId), Q(english ? row.english : row.chinese)) << row.controlId;
    }
    EXPECT_EQ(Text(1108), english ? "Chinese" : "English");
    EXPECT_EQ(Text(1001), english ? "Close" : "关闭");
    EXPECT_EQ(Text(1013), "50HZ");
    EXPECT_EQ(Text(1039), "Overlay");
    EXPECT_EQ(Text(kCameraTypeReadoutId), typeText);
  }
  window_->ToggleLanguage();
  window_->ToggleDevice();  // close, in English
  EXPECT_EQ(Text(1001), "Open Device");
  EXPECT_EQ(Text(1097), "Brighteness");
  EXPECT_EQ(Text(1018), "Color");
}

// Open → the status tick shows type, version and a frame rate; the status timer runs only
// while the link is open; the alarm readout follows the board's flags.
TEST_F(MainWindowTest, StatusAndAlarmOnTheSimulatedBoard) {
  OpenAndIdentify();
  EXPECT_TRUE(window_->StatusTimerActive());
  VideoPath& video = window_->Session().Video();
  const int ticked = video.lastFrameCount.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return video.frameCount.load() >= ticked + 3; }, 5000));
  window_->HandleTimer(kStatusTimerId);
  EXPECT_EQ(Text(kCameraTypeReadoutId), "NT99141");
  EXPECT_EQ(Text(kVersionReadoutId), "Version 1");
  int perSecond = 0, total = 0;
  ASSERT_EQ(std::sscanf(Text(kFrameRateReadoutId).toStdString().c_str(), "%d/s Total %dFrames",
                        &perSecond, &total),
            2);
  EXPECT_GT(perSecond, 0);

  // The board's default flags have bit 1 set: the alarm timer shows "Alarm Off", then
  // "Alarm On" once the bit clears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(kAlarmReadoutId) == "Alarm Off"; }, 2000));
  Sim()->SetFlags(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(kAlarmReadoutId) == "Alarm On"; }, 2000));

  window_->ToggleDevice();
  EXPECT_FALSE(window_->StatusTimerActive());
  EXPECT_FALSE(window_->Session().HasDriver());
  EXPECT_EQ(Text(kCameraTypeReadoutId), "NT99141");  // readouts keep their last values
}

// One key press, one channel click and one drag each send exactly one value, the final one, at
// their end; the readout shows it.
TEST_F(MainWindowTest, SlidersSendOneValuePerFinishedAction) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  QSlider* brightness = Slider(1020);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

  std::size_t before = BoardWrites().size();
  brightness->setFocus();
  QTest::keyClick(brightness, Qt::Key_Right);
  auto expected = ExpectedWrites([](SensorDriver& d) { d.SetBrightness(129); });
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  auto writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
  EXPECT_EQ(Text(1086), "129");

  // Page Up three times: three finished actions, three values (149, 169, 189).
  before = BoardWrites().size();
  for (int i = 0; i < 3; ++i) QTest::keyClick(brightness, Qt::Key_PageUp);
  expected = ExpectedWrites([](SensorDriver& d) {
    d.SetBrightness(149);
    d.SetBrightness(169);
    d.SetBrightness(189);
  });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
  EXPECT_EQ(Text(1086), "189");

  // A drag of the handle with several moves sends only the value at the release.
  QSlider* contrast = Slider(1021);
  before = BoardWrites().size();
  const QPoint handle = contrast->rect().center();
  QTest::mousePress(contrast, Qt::LeftButton, Qt::NoModifier, handle);
  for (int dx = 5; dx <= 30; dx += 5) {
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(dx, 0)),
                     contrast->mapToGlobal(QPointF(handle + QPoint(dx, 0))), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(contrast, &move);
  }
  const int dragged = contrast->value();
  EXPECT_GT(dragged, 128);
  QTest::qWait(50);
  EXPECT_EQ(BoardWrites().size(), before);  // nothing while dragging
  QTest::mouseRelease(contrast, Qt::LeftButton, Qt::NoModifier, handle + QPoint(30, 0));
  expected = ExpectedWrites([&](SensorDriver& d) { d.SetContrast(contrast->value()); });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
  EXPECT_EQ(Text(1087), QString::number(contrast->value()));
}

// While the board's flags are 0 the sliders send nothing (they are greyed, and a key on one
// does nothing) and the readouts keep their values.
TEST_F(MainWindowTest, SlidersSilentWhileFlagsAreZero) {
  OpenAndIdentify();
  Sim()->SetFlags(0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Video().status.flags.load() == 0; }, 5000));
  window_->HandleTimer(kStatusTimerId);
  const std::size_t before = BoardWrites().size();
  for (int id : {1019, 1020, 1021, 1022, 1023, 1025}) {
    Slider(id)->setFocus();
    QTest::keyClick(Slider(id), Qt::Key_Right);
  }
  QTest::qWait(200);
  EXPECT_EQ(BoardWrites().size(), before);
  for (int id = 1086; id <= 1091; ++id) EXPECT_EQ(Text(id), id == 1090 ? "0" : "128") << id;
}

// Set with 25 sends 25; with letters the message appears and the previous value is sent; the
// radio buttons alone send nothing, their Set does.
TEST_F(MainWindowTest, SetButtonsValidateAndSend) {
  OpenAndIdentify();
  auto* fpsEdit = qobject_cast<QLineEdit*>(window_->Control(1011));
  std::size_t before = BoardWrites().size();
  fpsEdit->setText("25");
  qobject_cast<QPushButton*>(window_->Control(1012))->click();
  auto expected = ExpectedWrites([](SensorDriver& d) { d.SetFrameRate(25); });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  auto writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
  EXPECT_TRUE(prompts_.messages.empty());

  for (const char* bad : {"abc", "", "-3"}) {
    before = BoardWrites().size();
    fpsEdit->setText(bad);
    qobject_cast<QPushButton*>(window_->Control(1012))->click();
    EXPECT_EQ(prompts_.messages.back(), "Please enter a positive integer.") << bad;
    EXPECT_EQ(window_->ImageSettings()->FpsValue(), 25u);
    // Nothing goes out: not the value held from before, which the box no longer shows.
    QTest::qWait(100);
    EXPECT_EQ(BoardWrites().size(), before) << bad;
  }

  fpsEdit->setText("30");
  before = BoardWrites().size();
  qobject_cast<QRadioButton*>(window_->Control(1015))->click();
  QTest::qWait(100);
  EXPECT_EQ(BoardWrites().size(), before);
  qobject_cast<QPushButton*>(window_->Control(1014))->click();
  EXPECT_EQ(window_->ImageSettings()->PowerFrequencyIndex(), 1);
  expected = ExpectedWrites([](SensorDriver& d) { d.SetPowerFrequency(1); });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
}

// Exit with letters in the frame rate box asks for a positive integer and stays open; with a
// number it closes.
TEST_F(MainWindowTest, ExitValidatesTheFrameRate) {
  SKIP_WITHOUT_DISPLAY();
  window_->show();
  auto* fpsEdit = qobject_cast<QLineEdit*>(window_->Control(1011));
  fpsEdit->setText("12x");
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"Please enter a positive integer."});
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->AlarmTimerActive());

  fpsEdit->setText("15");
  qobject_cast<QPushButton*>(window_->Control(1106))->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Accepted);
  EXPECT_EQ(window_->ImageSettings()->FpsValue(), 15u);
  EXPECT_FALSE(window_->AlarmTimerActive());  // torn down
  EXPECT_TRUE(questions_.empty());            // no upgrade, no question
}

// Catches a keystroke that ends the whole program (and the journal, the reference, the region
// with it): Enter in the frame rate box sends that rate and nothing else, Escape and Enter
// elsewhere do nothing; the window's close button still ends it, without validating.
TEST_F(MainWindowTest, KeysNeverEndTheWindow) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* fpsEdit = qobject_cast<QLineEdit*>(window_->Control(1011));
  const std::size_t before = BoardWrites().size();
  fpsEdit->setText("12");
  fpsEdit->setFocus();
  QTest::keyClick(fpsEdit, Qt::Key_Return);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->ImageSettings()->FpsValue(), 12u);
  const auto expected = ExpectedWrites([](SensorDriver& d) { d.SetFrameRate(12); });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  const auto writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);

  fpsEdit->setText("letters");
  QTest::keyClick(fpsEdit, Qt::Key_Enter);  // refused as its Set refuses it
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"Please enter a positive integer."});
  window_->Control(kAudioCheckId)->setFocus();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(window_.get(), key);
    QTest::keyClick(window_->Control(kAudioCheckId), key);
  }
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->AlarmTimerActive());
  EXPECT_TRUE(window_->Session().IsOpen());

  window_->close();  // the title bar's close button
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
  EXPECT_EQ(prompts_.messages.size(), 1u);
  EXPECT_TRUE(questions_.empty());
}

// Entering and leaving full screen puts the window and the video area back exactly; the small
// window stays hidden; a double click on the video area is the request. Without a window
// manager (bare Xvfb) the window itself must cover the screen, not only the video area in it.
TEST_F(MainWindowTest, FullScreenEnterAndLeaveRestoreGeometry) {
  SKIP_WITHOUT_DISPLAY();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // The window takes that place, widened to what its controls need.
  window_->setGeometry(40, 30, 900, 700);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->geometry().topLeft() == QPoint(40, 30); }, 2000));
  QTest::qWait(50);
  const QRect dialogRect = window_->geometry();
  const QRect videoRect = window_->VideoWindow()->geometry();

  QTest::mouseDClick(window_->VideoWindow(), Qt::LeftButton);
  EXPECT_TRUE(window_->FullScreenOn());
  const QRect screen = window_->screen()->geometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == screen; }, 2000))
      << "window at " << window_->geometry().x() << "," << window_->geometry().y() << " "
      << window_->width() << "x" << window_->height();
  EXPECT_EQ(window_->VideoWindow()->size(), screen.size());
  EXPECT_EQ(window_->VideoWindow()->mapTo(window_.get(), QPoint(0, 0)), QPoint(0, 0));
  EXPECT_TRUE(window_->Navigator()->isHidden());

  QTest::mouseDClick(window_->VideoWindow(), Qt::LeftButton);
  EXPECT_FALSE(window_->FullScreenOn());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == dialogRect; }, 2000));
  EXPECT_EQ(window_->VideoWindow()->geometry(), videoRect);
  EXPECT_TRUE(window_->Navigator()->isHidden());
}

// Escape in full screen leaves full screen and keeps the window open; the next double click
// enters full screen again (the video area's request flag follows), and Escape out of full
// screen does nothing.
TEST_F(MainWindowTest, EscapeLeavesFullScreenFirst) {
  SKIP_WITHOUT_DISPLAY();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->setGeometry(40, 30, 900, 700);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->geometry().topLeft() == QPoint(40, 30); }, 2000));
  QTest::qWait(50);
  const QRect dialogRect = window_->geometry();
  ASSERT_NE(dialogRect, window_->screen()->geometry());
  const QRect screen = window_->screen()->geometry();

  for (int round = 0; round < 2; ++round) {
    QTest::mouseDClick(window_->VideoWindow(), Qt::LeftButton);
    ASSERT_TRUE(window_->FullScreenOn()) << "round " << round;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == screen; }, 2000));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->FullScreenOn());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == dialogRect; }, 2000));
  }
  EXPECT_TRUE(window_->AlarmTimerActive());

  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->FullScreenOn());
  EXPECT_EQ(window_->geometry(), dialogRect);
  EXPECT_TRUE(prompts_.messages.empty());
}

// In full screen the status tick leaves the readouts alone; afterwards it writes them again.
TEST_F(MainWindowTest, FullScreenFreezesStatusTexts) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  window_->HandleTimer(kStatusTimerId);
  window_->SetFullScreen(1);
  Sim()->SetVersion(7);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Video().status.version.load() == 7; }, 5000));
  window_->HandleTimer(kStatusTimerId);
  EXPECT_EQ(Text(kVersionReadoutId), "Version 1");
  window_->SetFullScreen(0);
  window_->HandleTimer(kStatusTimerId);
  EXPECT_EQ(Text(kVersionReadoutId), "Version 7");
}

// Overlay twice returns caption and renderer to blit mode; Audio calls Play and Stop of the
// player with or without an open adapter.
TEST_F(MainWindowTest, OverlayAndAudioToggles) {
  DeviceCaps caps;
  caps.overlay = true;
  caps.overlayStretch = true;
  backend_->SetCaps(caps);
  auto* overlay = qobject_cast<QPushButton*>(window_->Control(1039));
  overlay->click();
  EXPECT_EQ(overlay->text(), "!Overlay");
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 1);
  overlay->click();
  EXPECT_EQ(overlay->text(), "Overlay");
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 0);

  auto* audio = qobject_cast<QCheckBox*>(window_->Control(1041));
  audio->click();
  {
    std::lock_guard lock(sound_->mutex);
    EXPECT_TRUE(sound_->playing);
  }
  audio->click();
  {
    std::lock_guard lock(sound_->mutex);
    EXPECT_FALSE(sound_->playing);
  }
}

// Init through the button: "Init Failed" without the table file, the button restored.
TEST_F(MainWindowTest, InitWithoutTableFileFails) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  OpenAndIdentify();
  const QString caption = Text(1092);
  qobject_cast<QPushButton*>(window_->Control(1092))->click();
  window_->HandleTimer(kStatusTimerId);
  // The Init runs off the window's thread: its end comes a little later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts_.messages.empty(); }, 5000));
  fs::current_path(cwd);
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"Init Failed"});
  EXPECT_EQ(Text(1092), caption);
  EXPECT_TRUE(window_->Control(1092)->isEnabled());
}

// Capture writes the ready frame as a BMP; a path that cannot be written is reported, in the
// window's language, and leaves nothing; with the adapter closed Capture asks nothing.
TEST_F(MainWindowTest, CaptureWritesOrReports) {
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  EXPECT_EQ(prompts_.fileDialogs, 0);

  OpenAndIdentify();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Video().frameCount.load() >= 2; }, 5000));
  const fs::path good = dir_ / "snap.bmp";
  const fs::path bad = dir_ / "missing" / "snap.bmp";
  prompts_.fileAnswers = {good.string(), bad.string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  ASSERT_TRUE(fs::exists(good));
  EXPECT_EQ(fs::file_size(good), 2'764'854u);
  EXPECT_TRUE(prompts_.messages.empty());
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"Snapshot Failed"});
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // The detail line is in the window's language, what stands in the way too.
  EXPECT_EQ(prompts_.details.at(0).rfind("文件 " + bad.string() + " 无法写入: ", 0), 0u)
      << prompts_.details[0];
  prompts_.fileAnswers = {dir_.string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  EXPECT_EQ(prompts_.details.at(1), "文件 " + dir_.string() + " 无法写入: 是目录。");
  window_->ToggleLanguage();
  prompts_.fileAnswers = {dir_.string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  EXPECT_EQ(prompts_.details.at(2),
            "The file " + dir_.string() + " could not be written: is a directory.");
}

// A failed open shows "Open Device Failed", keeps the caption and the closed state, and the next
// press tries again.
TEST_F(MainWindowTest, FailedOpenKeepsTheLinkClosed) {
  MainWindowOptions options = MakeOptions();
  options.devices = std::vector<DeviceInfo>{DeviceInfo{"tessaro-no-such-if0", "", false}};
  window_ = std::make_unique<MainWindow>(std::move(options));
  auto* combo = qobject_cast<QComboBox*>(window_->Control(1000));
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentIndex(), 0);
  for (std::size_t press = 1; press <= 2; ++press) {
    window_->ToggleDevice();
    ASSERT_EQ(prompts_.messages.size(), press);
    EXPECT_EQ(prompts_.messages.back(), "Open Device Failed");
    EXPECT_EQ(Text(1001), "打开设备");
    EXPECT_FALSE(window_->Session().IsOpen());
    EXPECT_FALSE(window_->StatusTimerActive());
  }
  window_->StartVideo();  // nothing to start on a closed link
  EXPECT_FALSE(window_->Session().Video().Started());
}

// PTZ and Debug open modally over the window with the open capture handle: a PTZ press reaches
// the board as a Pelco-D message.
TEST_F(MainWindowTest, PtzAndDebugOpenWithTheHandle) {
  OpenAndIdentify();
  bool sawPtz = false;
  QTimer::singleShot(100, [&] {
    auto* ptz = qobject_cast<PtzDialog*>(QApplication::activeModalWidget());
    if (ptz != nullptr) {
      sawPtz = ptz->parentWidget() == window_.get();
      ptz->SendPtzCommand(21, false);  // tilt up, pressed
      ptz->reject();
    }
  });
  window_->OpenPtzDialog();
  EXPECT_TRUE(sawPtz);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Sim()->Commands().PelcoMessages().empty(); }, 5000));

  bool sawDebug = false;
  QTimer::singleShot(100, [&] {
    auto* debug = qobject_cast<DebugDialog*>(QApplication::activeModalWidget());
    if (debug != nullptr) {
      sawDebug = debug->parentWidget() == window_.get();
      debug->reject();
    }
  });
  window_->OpenDebugDialog();
  EXPECT_TRUE(sawDebug);
}

// The window's context menu offers the about item, which opens the about box modally.
TEST_F(MainWindowTest, ContextMenuOpensAboutBox) {
  QString itemText;
  bool sawAbout = false;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || menu->actions().isEmpty()) return;
    itemText = menu->actions().first()->text();
    QTimer::singleShot(100, [&] {
      if (auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
        sawAbout = true;
        about->accept();
      }
    });
    menu->actions().first()->trigger();
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
  QApplication::sendEvent(window_.get(), &event);
  EXPECT_EQ(itemText, "关于 Tessaro(&A)...");
  EXPECT_TRUE(sawAbout);
}

// The about box carries its caption, version text and OK button.
TEST(AboutBox, Texts) {
  AboutDialog about;
  EXPECT_EQ(about.windowTitle(), "关于 Tessaro");
  auto* version = about.findChild<QLabel*>("aboutVersion");
  auto* ok = about.findChild<QPushButton*>("aboutOk");
  ASSERT_NE(version, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(version->text(), "Tessaro 1.0 版");
  EXPECT_EQ(ok->text(), "确定");
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// The window's filters come in the "text|pattern||" form; Qt's dialog needs "text (pattern)".
TEST(QtFileFilter, ConvertsPipeSeparatedFilters) {
  EXPECT_EQ(QtFileFilter("file(*.bmp) | *.bmp||"), "file(*.bmp)");
  EXPECT_EQ(QtFileFilter("Images|*.bmp|All files|*||"), "Images (*.bmp);;All files (*)");
  EXPECT_EQ(QtFileFilter("Text (*.txt)"), "Text (*.txt)");
  EXPECT_EQ(QtFileFilter(""), "");
}

}  // namespace
}  // namespace tessaro

// The window's everyday comforts: remembered choices, shortcuts, snapshots written at once,
// reasons on controls that cannot act, readouts sized for both languages, the adapter list.
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cstdio>

#include "app/instrument_view.h"
#include "app/language_table.h"
#include "app/main_window_fixture.h"
#include "app/maint/debug_dialog.h"
#include "app/ptz/ptz_dialog.h"
#include "app/video/video_widget.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "camera/nt99141_driver.h"
#include "session/status_logic.h"
#include "support/veth_pair.h"

namespace tessaro {
namespace {

class WindowComfortsTest : public MainWindowTest {
 protected:
  // Two made-up adapters before the simulated board, and settings kept in the test's folder.
  MainWindowOptions WithSettings(std::vector<DeviceInfo> devices = {{"tsx-a", "", false},
                                                                    {"tsx-b", "", false}}) {
    MainWindowOptions options = MakeOptions();
    options.devices = std::move(devices);
    options.settingsFile = SettingsFile();
    return options;
  }
  QString SettingsFile() const {
    return QString::fromStdString((dir_ / "conf" / "tessaro.conf").string());
  }
  QComboBox* Adapters() const { return qobject_cast<QComboBox*>(window_->Control(1000)); }
  QCheckBox* Audio() const { return qobject_cast<QCheckBox*>(window_->Control(1041)); }
};

// A choice that is not saved or not restored, an adapter that is gone but still selected, or a
// first start that differs from a window without settings.
TEST_F(WindowComfortsTest, SettingsSurviveARestartAndAFirstStartIsUnchanged) {
  window_ = std::make_unique<MainWindow>(WithSettings());
  const QSize firstSize = window_->size();
  EXPECT_EQ(firstSize, QSize(960, 760));
  EXPECT_FALSE(window_->EnglishUi());
  EXPECT_EQ(Text(1002), "播放视频");
  EXPECT_EQ(Adapters()->currentIndex(), 0);
  EXPECT_EQ(Text(1039), "Overlay");
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 0);
  EXPECT_FALSE(Audio()->isChecked());

  ASSERT_TRUE(window_->SelectAdapter("tsx-b"));
  window_->ToggleLanguage();
  window_->ToggleOverlay();
  Audio()->click();
  window_->Instruments()->SetZoom(ZoomMode::kTwo);
  window_->Instruments()->SetMarks(true);
  window_->Instruments()->SetScopesShown(true);
  window_->Instruments()->SetMeasureShown(true);
  window_->Instruments()->SetRegion(FrameRegion{16, 8, 100, 50});
  window_->setGeometry(40, 50, 1300, 950);
  window_.reset();  // the window's end saves
  ASSERT_TRUE(fs::exists(SettingsFile().toStdString()));

  window_ = std::make_unique<MainWindow>(WithSettings());
  EXPECT_TRUE(window_->EnglishUi());
  EXPECT_EQ(Text(1002), "Video");
  EXPECT_EQ(Adapters()->currentIndex(), 1);
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 1);
  EXPECT_EQ(Text(1039), "!Overlay");
  EXPECT_TRUE(Audio()->isChecked());
  {
    std::lock_guard lock(sound_->mutex);
    EXPECT_TRUE(sound_->playing) << "the remembered Audio choice plays, as a press of the box does";
  }
  // As saved, where the screen holds it (the offscreen platform's is smaller).
  EXPECT_EQ(window_->size(), FitOnScreen(QRect(40, 50, 1300, 950), AvailableScreenAreas())
                                 .size()
                                 .expandedTo(window_->minimumSize()));
  EXPECT_EQ(window_->Instruments()->Zoom(), ZoomMode::kTwo);
  EXPECT_TRUE(window_->Instruments()->Marks());
  EXPECT_TRUE(window_->Instruments()->ScopesShown());
  EXPECT_TRUE(window_->Instruments()->MeasureShown());
  EXPECT_EQ(window_->Instruments()->Region(), (FrameRegion{16, 8, 100, 50}));
  EXPECT_EQ(window_->Instruments()->Meter().Region(), (FrameRegion{16, 8, 100, 50}));
  window_.reset();

  // The remembered adapter is no longer there: the first entry, as at a first start.
  window_ = std::make_unique<MainWindow>(WithSettings({{"tsx-a", "", false}}));
  EXPECT_EQ(Adapters()->currentIndex(), 0);
  window_.reset();

  // Forgotten settings (what --reset-settings does) start as the first time.
  QSettings(SettingsFile(), QSettings::IniFormat).clear();
  window_ = std::make_unique<MainWindow>(WithSettings());
  EXPECT_FALSE(window_->EnglishUi());
  EXPECT_EQ(window_->VideoRenderer()->Overlay(), 0);
  EXPECT_FALSE(Audio()->isChecked());
  EXPECT_EQ(window_->size(), firstSize);
  EXPECT_EQ(window_->Instruments()->Zoom(), ZoomMode::kFit);
  EXPECT_FALSE(window_->Instruments()->Marks());
  EXPECT_FALSE(window_->Instruments()->ScopesShown());
  EXPECT_FALSE(window_->Instruments()->MeasureShown());
  EXPECT_FALSE(window_->Instruments()->Region().has_value());
}

// Catches a remembered size that makes a window larger than the screen (Exit off screen, or
// gigabytes for a 99999 x 99999 one) and is saved back so, and an unusable settings path the
// window takes without a word.
TEST_F(WindowComfortsTest, RememberedPlaceFitsTheScreenAndAnUnusableFileIsSaidSo) {
  fs::create_directories(dir_ / "conf");
  std::ofstream(SettingsFile().toStdString())
      << "[window]\ngeometry=@Rect(40 50 99999 99999)\nenglish=xx\n";
  window_ = std::make_unique<MainWindow>(WithSettings());
  // No larger than the screen, unless the screen is smaller than the window can be (the
  // offscreen platform's), and not off it.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize least = window_->minimumSizeHint();
  EXPECT_LE(window_->width(), std::max(screen.width(), least.width()));
  EXPECT_LE(window_->height(), std::max(screen.height(), least.height()));
  EXPECT_GE(window_->x(), screen.x());
  EXPECT_GE(window_->y(), screen.y());
  EXPECT_FALSE(window_->EnglishUi());
  EXPECT_TRUE(window_->StatusLine().isEmpty());
  window_.reset();
  QSettings saved(SettingsFile(), QSettings::IniFormat);
  EXPECT_LE(saved.value("window/geometry").toRect().width(),
            std::max(screen.width(), least.width()));

  // A folder where the file should be: said once in the status line; the defaults, and nothing
  // written into the folder at the end.
  fs::remove(SettingsFile().toStdString());
  fs::create_directory(SettingsFile().toStdString());
  window_ = std::make_unique<MainWindow>(WithSettings());
  EXPECT_EQ(window_->StatusLine(), QString::fromUtf8("设置文件 ") + SettingsFile() +
                                       QString::fromUtf8(" 无法使用 (是目录), 使用默认设置"));
  EXPECT_FALSE(window_->EnglishUi());
  EXPECT_EQ(window_->size(), QSize(960, 760));
  window_.reset();
  EXPECT_TRUE(fs::is_empty(SettingsFile().toStdString()));
}

// Without a settings file (as every other test runs) the window neither reads nor writes one.
TEST_F(WindowComfortsTest, NoSettingsFileWritesNothing) {
  MainWindowOptions options = WithSettings();
  options.settingsFile.clear();
  window_ = std::make_unique<MainWindow>(std::move(options));
  window_->ToggleLanguage();
  window_.reset();
  EXPECT_FALSE(fs::exists(dir_ / "conf"));
}

// Files of `folder` whose names match `pattern`.
std::vector<fs::path> FilesMatching(const fs::path& folder, const QRegularExpression& pattern) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (pattern.match(QString::fromStdString(entry.path().filename().string())).hasMatch()) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Pixels whose colour differs between two pictures of one size (QImage's == also compares what
// the file formats record besides the pixels).
int DifferentPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return count;
}

// Each shortcut on the shown, active window: F11 in and out of full screen (the video area's
// flag in step), Ctrl+S a snapshot at once; the tooltips name them.
TEST_F(WindowComfortsTest, ShortcutsWorkAndTooltipsNameThem) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_TRUE(window_->VideoWindow()->toolTip().contains("F11"));
  EXPECT_TRUE(window_->Control(1004)->toolTip().contains("Ctrl+S"));

  QTest::keyClick(window_.get(), Qt::Key_F11);
  ASSERT_TRUE(window_->FullScreenOn());
  EXPECT_EQ(window_->VideoWindow()->FullScreen(), 1);
  QTest::keyClick(window_.get(), Qt::Key_F11);
  EXPECT_FALSE(window_->FullScreenOn());
  EXPECT_EQ(window_->VideoWindow()->FullScreen(), 0) << "the next double click would not go in";

  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);  // a first start's snapshot folder is the working folder
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
  fs::current_path(cwd);
  const auto written =
      FilesMatching(dir_, QRegularExpression(R"(^tessaro-\d{8}-\d{6}-\d{3}\.bmp$)"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(fs::file_size(written[0]), 2'764'854u);
  EXPECT_TRUE(window_->StatusLine().contains(QString::fromStdString(written[0].string())))
      << window_->StatusLine().toStdString();
}

// Capture keeps its dialog and offers PNG; its folder and format are what Ctrl+S then uses,
// with a timestamped name, and remembered for the next start. The PNG has the BMP's pixels.
TEST_F(WindowComfortsTest, SnapshotsAtOnceFollowTheCaptureDialog) {
  window_ = std::make_unique<MainWindow>(WithSettings());
  OpenAndIdentify();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Video().frameCount.load() >= 2; }, 5000));
  const fs::path folder = dir_ / "shots";
  fs::create_directories(folder);
  prompts_.fileAnswers = {(folder / "chosen.png").string(), (dir_ / "chosen.bmp").string()};
  // (the second answer is for the Capture below)
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  ASSERT_TRUE(fs::exists(folder / "chosen.png"));
  EXPECT_EQ(window_->SnapshotFolder(), QString::fromStdString(folder.string()));
  EXPECT_EQ(window_->SnapshotFileFormat(), SnapshotFormat::Png);

  // The board's picture carries its audio and may lose half lines: one frame held for both.
  window_->Session().Video().Stop();
  window_->SnapshotNow();
  const auto written =
      FilesMatching(folder, QRegularExpression(R"(^tessaro-\d{8}-\d{6}-\d{3}\.png$)"));
  ASSERT_EQ(written.size(), 1u) << window_->StatusLine().toStdString();
  EXPECT_EQ(window_->StatusLine(), QString::fromStdString("已保存快照: " + written[0].string()));
  EXPECT_EQ(prompts_.fileDialogs, 1) << "Ctrl+S asks nothing";
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  const QImage bmp(QString::fromStdString((dir_ / "chosen.bmp").string()), "BMP");
  const QImage png(QString::fromStdString(written[0].string()), "PNG");
  ASSERT_FALSE(bmp.isNull());
  ASSERT_FALSE(png.isNull());
  ASSERT_EQ(png.size(), bmp.size());
  EXPECT_EQ(DifferentPixels(png, bmp), 0);
  EXPECT_EQ(window_->SnapshotFolder(), QString::fromStdString(dir_.string()));
  EXPECT_EQ(window_->SnapshotFileFormat(), SnapshotFormat::Bmp);

  // A folder that has gone since: nothing written, the reason in the status line.
  const fs::path gone = dir_ / "gone";
  fs::create_directories(gone);
  prompts_.fileAnswers = {(gone / "last.bmp").string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  fs::remove_all(gone);
  window_->SnapshotNow();
  EXPECT_TRUE(window_->StatusLine().startsWith("快照未保存"))
      << window_->StatusLine().toStdString();
  EXPECT_FALSE(fs::exists(gone));

  window_.reset();
  window_ = std::make_unique<MainWindow>(WithSettings());
  EXPECT_EQ(window_->SnapshotFolder(), QString::fromStdString(gone.string()));
  EXPECT_EQ(window_->SnapshotFileFormat(), SnapshotFormat::Bmp);
}

// Video, Capture and PTZ cannot act without an open adapter: disabled, with the reason as their
// tooltip in the interface language, and enabled again once it is open; Ctrl+S says why.
TEST_F(WindowComfortsTest, ControlsThatCannotActSayWhy) {
  for (bool english : {false, true}) {
    if (window_->EnglishUi() != english) window_->ToggleLanguage();
    const QString reason =
        english ? "No adapter is open: press Open Device first" : "未打开设备: 请先打开设备";
    for (int id : {1002, 1004, 1042}) {
      EXPECT_FALSE(window_->Control(id)->isEnabled()) << id;
      EXPECT_EQ(window_->Control(id)->toolTip(), reason) << id;
    }
    window_->SnapshotNow();
    EXPECT_TRUE(window_->StatusLine().contains(reason)) << window_->StatusLine().toStdString();
  }
  OpenAndIdentify();
  for (int id : {1002, 1004, 1042}) EXPECT_TRUE(window_->Control(id)->isEnabled()) << id;
  window_->ToggleDevice();  // closed again
  for (int id : {1002, 1004, 1042}) EXPECT_FALSE(window_->Control(id)->isEnabled()) << id;
}

// Without a sound output the Audio box says so (caption and tooltip, both languages) and cannot
// be ticked; a remembered Audio choice does not tick it either.
TEST_F(WindowComfortsTest, AudioBoxSaysThereIsNoSoundOutput) {
  {
    std::lock_guard lock(sound_->mutex);
    sound_->failOpen = true;
  }
  window_ = std::make_unique<MainWindow>(WithSettings());
  EXPECT_FALSE(Audio()->isEnabled());
  EXPECT_EQ(Audio()->text(), "音频 (无声音输出)");
  EXPECT_TRUE(Audio()->toolTip().startsWith("没有声音输出设备"));
  window_->ToggleLanguage();
  EXPECT_EQ(Audio()->text(), "Audio (no sound output)");
  EXPECT_TRUE(Audio()->toolTip().startsWith("There is no sound output"));
}

// The readouts show their longest texts whole in both languages, and a language switch leaves
// the window's size alone (it used to widen it for good).
TEST_F(WindowComfortsTest, ReadoutsFitAndLanguageSwitchKeepsTheSize) {
  SKIP_WITHOUT_DISPLAY();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const QSize shown = window_->size();
  struct Readout {
    int id;
    std::string text;
  };
  const Readout longest[] = {
      {kFrameRateReadoutId, FrameRateText(INT_MAX, INT_MAX - 999)},
      {kCameraTypeReadoutId, "NT99141"},
      {kVersionReadoutId, VersionText(255)},
      {kAlarmReadoutId, std::string(kAlarmOffText)},
  };
  for (bool english : {false, true, false}) {
    if (window_->EnglishUi() != english) window_->ToggleLanguage();
    QTest::qWait(50);  // the layout settles
    EXPECT_EQ(window_->size(), shown) << (english ? "English" : "Chinese");
    for (const Readout& r : longest) {
      auto* label = qobject_cast<QLabel*>(window_->Control(r.id));
      label->setText(Q(r.text));
      QCoreApplication::processEvents();
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      EXPECT_GE(label->contentsRect().width(), needed)
          << r.text << " clipped in " << (english ? "English" : "Chinese");
    }
  }
}

// "Init Failed" names the missing table file and the folder it was looked for in, in the
// interface language; the title stays "Init Failed".
TEST_F(WindowComfortsTest, InitFailedNamesTheFileAndTheFolder) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  OpenAndIdentify();
  for (bool english : {false, true}) {
    if (window_->EnglishUi() != english) window_->ToggleLanguage();
    const std::size_t told = prompts_.messages.size();
    window_->RequestInit();
    window_->HandleTimer(kStatusTimerId);
    // The Init runs off the window's thread: its end comes a little later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts_.messages.size() > told; }, 5000));
  }
  fs::current_path(cwd);
  ASSERT_EQ(prompts_.messages, (std::vector<std::string>{"Init Failed", "Init Failed"}));
  for (const std::string& detail : prompts_.details) {
    EXPECT_NE(detail.find(kNt99141TableFile), std::string::npos) << detail;
    EXPECT_NE(detail.find(dir_.string()), std::string::npos) << detail;
    EXPECT_NE(detail.find("No such file"), std::string::npos) << detail;
  }
  EXPECT_EQ(prompts_.details[0].rfind("无法读取寄存器表文件", 0), 0u) << prompts_.details[0];
  EXPECT_EQ(prompts_.details[1].rfind("The register table file", 0), 0u) << prompts_.details[1];
}

// The list marks each adapter's state and shows its MAC address as the tooltip; the simulated
// board keeps its plain label.
TEST_F(WindowComfortsTest, AdapterListMarksStateAndMac) {
  std::vector<DeviceInfo> devices(3);
  devices[0] = {"tsx-up", "", false, true, true, true, 1, "02:00:00:00:00:01"};
  devices[1] = {"tsx-nolink", "", false, true, true, false, 1, "02:00:00:00:00:02"};
  devices[2] = {"tsx-down", "", false, true, false, false, 1, ""};
  window_ = std::make_unique<MainWindow>(WithSettings(devices));
  window_->ToggleLanguage();
  QComboBox* combo = Adapters();
  ASSERT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(0), "tsx-up — link up");
  EXPECT_EQ(combo->itemText(1), "tsx-nolink — no link");
  EXPECT_EQ(combo->itemText(2), "tsx-down — down");
  EXPECT_EQ(combo->itemText(3), Q(kSimulatedAdapterLabel));
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), "MAC address: 02:00:00:00:00:01");
  EXPECT_FALSE(combo->itemData(2, Qt::ToolTipRole).isValid());
  EXPECT_EQ(combo->currentIndex(), 0) << "the first entry stays selected";
}

// Rescan finds an adapter that appeared after the start and keeps the selection; it waits while
// an adapter is open.
TEST_F(WindowComfortsTest, RescanFindsANewAdapter) {
  MainWindowOptions options = MakeOptions();
  options.devices.reset();  // libpcap's own list
  window_ = std::make_unique<MainWindow>(std::move(options));
  ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  EXPECT_EQ(window_->Session().Adapters().IndexOf(veth->NearEnd()), -1);
  window_->RescanAdapters();
  const int index = window_->Session().Adapters().IndexOf(veth->NearEnd());
  ASSERT_GE(index, 0);
  EXPECT_TRUE(Adapters()->itemText(index).startsWith(QString::fromStdString(veth->NearEnd())));
  EXPECT_TRUE(Adapters()->itemData(index, Qt::ToolTipRole).toString().contains("MAC"));
  EXPECT_EQ(Adapters()->currentText(), Q(Tr(window_texts::kSimulatedBoard, false)));

  window_->ToggleDevice();
  ASSERT_TRUE(window_->Session().IsOpen());
  auto* rescan = window_->findChild<QToolButton*>();
  ASSERT_NE(rescan, nullptr);
  EXPECT_FALSE(rescan->isEnabled());
}

// Where the message box raised inside a dialog belonged.
struct BoxOwner {
  bool boxShown = false;
  bool ownedByDialog = false;  // its parent is the dialog that raised it
  std::string parentClass;
};

// Opens a dialog, runs `raise` in it, closes the message box that raises and then the dialog.
BoxOwner OwnerOfBoxFrom(const std::function<void()>& openDialog,
                        const std::function<void(QDialog&)>& raise) {
  BoxOwner owner;
  QDialog* dialog = nullptr;
  bool raised = false;
  QTimer poll;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      owner.boxShown = true;
      owner.ownedByDialog = box->parentWidget() != nullptr && box->parentWidget() == dialog;
      if (box->parentWidget() != nullptr)
        owner.parentClass = box->parentWidget()->metaObject()->className();
      box->done(QMessageBox::Ok);
    } else if (dialog == nullptr && qobject_cast<QDialog*>(modal) != nullptr) {
      dialog = qobject_cast<QDialog*>(modal);
      QTimer::singleShot(0, dialog, [&] {
        raise(*dialog);
        raised = true;
      });
    } else if ((raised || std::chrono::steady_clock::now() > deadline) && modal != nullptr) {
      qobject_cast<QDialog*>(modal)->reject();
    }
  });
  poll.start(20);
  openDialog();
  return owner;
}

// The PTZ and Debug dialogs' message boxes belong to the dialog, not to the main window that
// some window managers would then stack them under.
TEST_F(WindowComfortsTest, DialogMessageBoxesBelongToTheDialog) {
  MainWindowOptions options = MakeOptions();
  options.prompts = nullptr;  // the window's own message boxes
  window_ = std::make_unique<MainWindow>(std::move(options));
  const BoxOwner ptz = OwnerOfBoxFrom([&] { window_->OpenPtzDialog(); },
                                      [](QDialog& d) {
                                        auto& dialog = static_cast<PtzDialog&>(d);
                                        dialog.SpeedEdit()->setText("abc");
                                        dialog.SendPtzCommand(1, false);
                                      });
  EXPECT_TRUE(ptz.boxShown);
  EXPECT_TRUE(ptz.ownedByDialog) << ptz.parentClass;
  const BoxOwner debug =
      OwnerOfBoxFrom([&] { window_->OpenDebugDialog(); },
                     [](QDialog& d) { static_cast<DebugDialog&>(d).InitNt99141(); });
  EXPECT_TRUE(debug.boxShown);
  EXPECT_TRUE(debug.ownedByDialog) << debug.parentClass;
}

// The window's button with that caption, or null.
QPushButton* ButtonCaptioned(QWidget& window, const QString& caption) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

// What `tessaro-cli watch -i file:PATH --json` prints, and its exit status.
std::pair<std::string, int> Replay(const fs::path& capture) {
  const std::string command =
      std::string(TESSARO_CLI_BINARY) + " watch -i file:" + capture.string() + " --json 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Frames completed in the last line of a watch's JSON output, or -1.
long LastFrames(const std::string& output) {
  const std::size_t at = output.rfind("\"frames\":");
  return at == std::string::npos ? -1 : std::stol(output.substr(at + 9));
}

// Record writes the stream to a capture file that tessaro-cli replays as the board's video; the
// status line shows the file, the time and the size; Close ends it with the whole file and no
// temporary left; a target the command line refuses is refused here too and left as it is.
TEST_F(WindowComfortsTest, RecordStartStopThenReplay) {
  auto* record = ButtonCaptioned(*window_, "录制");
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->isEnabled()) << "nothing to record without an open adapter";
  OpenAndIdentify();
  EXPECT_TRUE(record->isEnabled());
  EXPECT_TRUE(record->toolTip().contains("Ctrl+R"));

  const fs::path folder = dir_ / "a-folder";
  const fs::path capture = dir_ / "stream.pcap";
  fs::create_directories(folder);
  prompts_.fileAnswers = {folder.string(), capture.string()};
  record->click();
  EXPECT_FALSE(window_->Session().Recording().active);
  EXPECT_TRUE(window_->StatusLine().startsWith("录制失败")) << window_->StatusLine().toStdString();
  EXPECT_TRUE(window_->StatusLine().contains("is a directory"));
  EXPECT_TRUE(fs::is_directory(folder));

  record->click();
  ASSERT_TRUE(window_->Session().Recording().active) << window_->StatusLine().toStdString();
  EXPECT_EQ(record->text(), "停止录制");
  const QString recording = Q("正在录制到 " + capture.string() + ": 0:0");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window_->StatusLine().startsWith(recording) &&
               window_->StatusLine().contains(Q(" MB (磁盘剩余 "));
      },
      10000))
      << window_->StatusLine().toStdString();
  window_->ToggleDevice();  // Close ends the recording with the whole file
  EXPECT_FALSE(window_->Session().Recording().active);
  EXPECT_EQ(record->text(), "录制");
  EXPECT_TRUE(window_->StatusLine().startsWith(Q("已录制 " + capture.string())))
      << window_->StatusLine().toStdString();
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tessaro-"))
        << "temporary left: " << entry.path();
  }

  const auto [output, status] = Replay(capture);
  EXPECT_EQ(status, 0) << output;
  EXPECT_GT(LastFrames(output), 0) << output;
}

// Ctrl+R records at once under a timestamped name in the snapshot folder, and the window's end
// stops it with a file that replays.
TEST_F(WindowComfortsTest, RecordNowStopsAtTheWindowsEnd) {
  SKIP_WITHOUT_DISPLAY();
  OpenAndIdentify();
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  fs::current_path(cwd);
  ASSERT_TRUE(window_->Session().Recording().active) << window_->StatusLine().toStdString();
  // The recording starts mid-frame: only after more than two frames' bytes (a 720p frame is about
  // 1.7 MB on the wire) does it surely hold a whole one.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->Session().Recording().bytes > 4'000'000; }, 10000));
  window_.reset();
  const auto written =
      FilesMatching(dir_, QRegularExpression(R"(^tessaro-\d{8}-\d{6}-\d{3}\.pcap$)"));
  ASSERT_EQ(written.size(), 1u);
  const auto [output, status] = Replay(written[0]);
  EXPECT_EQ(status, 0) << output;
  EXPECT_GT(LastFrames(output), 0) << output;
}

}  // namespace
}  // namespace tessaro

// The Debug dialog under the offscreen platform: its controls, "Set", the Init and test buttons,
// and the upgrade button with its progress display.
#include "app/maint/debug_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/maint/journal_view.h"
#include "camera/register_journal.h"
#include "maint/acking_link.h"
#include "maint/fake_prompts.h"
#include "maint/sim_bench.h"
#include "maint/upgrade_runner.h"
#include "maint/work_dir.h"
#include "support/gated_pacer.h"
#include "support/link_session.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

using testing::AckingLink;
using testing::FakePrompts;
using testing::GatedPacer;
using testing::LinkSession;
using testing::RecordingLink;
using testing::ScopedWorkDir;

QString TextOf(const DebugDialog& d, int id) {
  QWidget* w = d.Control(id);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  return "<no control>";
}

void Click(const DebugDialog& d, int id) { QTest::mouseClick(d.Control(id), Qt::LeftButton); }

void WaitUntilEnded(const UpgradeJob& job) {
  for (int i = 0; i < 5000 && job.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Catches a missing control, a wrong id or text, wrong default texts, and a caption that does not
// follow the window's language (each keeps the dialog's own text in its language).
TEST(DebugDialog, OpensWithControlsAndDefaultsInEitherLanguage) {
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{});
  DebugDialog dialog(nullptr, prompts, nullptr, &owner);
  struct Texts {
    const char* title;
    const char* address;
    const char* value;
    std::vector<std::pair<int, const char*>> controls;
  };
  const Texts chinese{"调试",
                      "地址",
                      "值",
                      {{1077, "NT99141 初始化"},
                       {1085, "OV10633 初始化"},
                       {1079, "测试(text.txt)"},
                       {1082, "设置"},
                       {1084, "升级摄像机程序"}}};
  const Texts english{"Debug",
                      "Addr",
                      "Value",
                      {{1077, "NT99141 Init"},
                       {1085, "OV10633 Init"},
                       {1079, "test(text.txt)"},
                       {1082, "Set"},
                       {1084, "Upgrade camera program"}}};
  for (const bool inEnglish : {false, true, false}) {
    SCOPED_TRACE(inEnglish ? "English" : "Chinese");
    dialog.SetEnglish(inEnglish);
    const Texts& t = inEnglish ? english : chinese;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(t.title));
    EXPECT_EQ(dialog.findChild<QLabel*>("addressLabel")->text(), QString::fromUtf8(t.address));
    EXPECT_EQ(dialog.findChild<QLabel*>("valueLabel")->text(), QString::fromUtf8(t.value));
    for (const auto& [id, text] : t.controls)
      EXPECT_EQ(TextOf(dialog, id), QString::fromUtf8(text)) << id;
    const std::pair<int, const char*> fixed[] = {
        {1078, ""},     {1083, ""}, {1080, "0x3109"},
        {1081, "0x84"}, {1108, ""},  // no stray "Static" before the first upgrade
    };
    for (const auto& [id, text] : fixed)
      EXPECT_EQ(TextOf(dialog, id), QString::fromUtf8(text)) << id;
  }
  EXPECT_NE(qobject_cast<QProgressBar*>(dialog.Control(1107)), nullptr);
  EXPECT_EQ(dialog.Job(), nullptr);
}

// Catches "Set" reading the boxes wrongly or writing with another bus address than 0x60.
TEST(DebugDialog, SetSendsTheTypedRegister) {
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{&link, nullptr, {}, kDefaultAckTimeout, {}});
  LinkSession session(link, &link, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.show();
  Click(dialog, 1082);
  auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(frames[0].begin() + 15, frames[0].begin() + 19),
            (std::vector<std::uint8_t>{0x60, 0x31, 0x09, 0x84}));

  struct Case {
    const char* address;
    const char* value;
    std::vector<RegisterWrite> writes;
  } cases[] = {
      {"3109", "0x84", {{0x60, 0x0C25, 0x84}}},
      {"0x13109", "300", {{0x60, 0x3109, 0x2C}}},
      {" 0x3109xyz", "0x1FF", {{0x60, 0x3109, 0xFF}}},
      {"", "0x84", {}},
      {"0x3109", "zz", {}},
  };
  auto* address = qobject_cast<QLineEdit*>(dialog.Control(1080));
  auto* value = qobject_cast<QLineEdit*>(dialog.Control(1081));
  for (const auto& c : cases) {
    link.Clear();
    address->setText(c.address);
    value->setText(c.value);
    Click(dialog, 1082);
    EXPECT_EQ(link.Writes(), c.writes) << c.address << " " << c.value;
  }
  EXPECT_TRUE(prompts.messages.empty());
}

// Runs the event loop until `done` or 10 s; false at the deadline.
template <typename Done>
bool ProcessUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Presses a table button and waits for its load, which runs off the window's thread, to end.
void PressAndWait(DebugDialog& d, int id) {
  Click(d, id);
  ASSERT_TRUE(ProcessUntil([&d] { return !d.TableRunning(); }));
}

// Catches Init attempted without an adapter, a result not replaced at the next press, a table
// whose first line is no entry said to be "Done", a count of writes that is not what went out,
// a result that does not follow the language, and a chosen table file that is not the one read.
TEST(DebugDialog, InitAndTestButtonsSayWhatWentOut) {
  ScopedWorkDir dir;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{});
  {
    DebugDialog closed(nullptr, prompts, nullptr, &owner);
    closed.show();
    Click(closed, 1077);
    Click(closed, 1085);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Init Faild, Open Net Device first",
                                                          "Init Faild, Open Net Device first"}));
    EXPECT_EQ(TextOf(closed, 1078), "");
    EXPECT_FALSE(closed.TableRunning());
  }

  RecordingLink link;
  LinkSession session(link, &link, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.show();
  // The default table is the model's file in the working directory.
  EXPECT_EQ(TextOf(dialog, kNt99141TableEditId).toStdString(),
            (std::filesystem::current_path() / "NT99141_Setting.txt").string());
  dir.Write("NT99141_Setting.txt", "{0x3060,0x01},\n{0x3061,0x02},\n");
  dir.Write("text.txt", "{0x3109,0x84},\n");
  prompts.messages.clear();
  PressAndWait(dialog, 1077);
  EXPECT_EQ(TextOf(dialog, 1078), "完成 (写入 2 次)");
  PressAndWait(dialog, 1079);
  EXPECT_EQ(TextOf(dialog, 1083), "完成 (写入 1 次)");
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(link.Writes().size(), 3u);
  EXPECT_EQ(session.session.Journal().Size(), 3u);

  // A first line that is no entry: nothing goes out, and both labels say so in either language.
  dir.Write("NT99141_Setting.txt", "NT99141 settings\n{0x3060,0x01},\n");
  dir.Write("text.txt", "\n{0x3109,0x84},\n");
  PressAndWait(dialog, 1077);
  PressAndWait(dialog, 1079);
  EXPECT_EQ(TextOf(dialog, 1078), "写入 0 次: 第 1 行不是寄存器条目");
  dialog.SetEnglish(true);
  EXPECT_EQ(TextOf(dialog, 1078), "0 writes: line 1 is not a register entry");
  EXPECT_EQ(TextOf(dialog, 1083), "0 writes: line 1 is not a register entry");
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"ReadFile Failed", "ReadFile Failed"}));
  EXPECT_EQ(link.Writes().size(), 3u);

  // A missing file: the message names it, and the label's old result is replaced.
  std::filesystem::remove(dir.Path() / "text.txt");
  prompts.messages.clear();
  PressAndWait(dialog, 1079);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"OpenFile Failed"});
  EXPECT_EQ(TextOf(dialog, 1083).toStdString().rfind("The register table file text.txt", 0), 0u)
      << TextOf(dialog, 1083).toStdString();

  // A file of the user's choosing, chosen through the dialog's chooser.
  dir.Write("bench.txt", "{0x3062,0x03},\n{0x3063,0x04},\n{0x3064,0x05},\n");
  prompts.fileAnswers = {(dir.Path() / "bench.txt").string()};
  Click(dialog, kNt99141TableChooseId);
  EXPECT_EQ(TextOf(dialog, kNt99141TableEditId).toStdString(), (dir.Path() / "bench.txt").string());
  PressAndWait(dialog, 1077);
  EXPECT_EQ(TextOf(dialog, 1078), "Done (3 writes)");
  const auto writes = link.Writes();
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes.back(), (RegisterWrite{0x54, 0x3064, 0x05}));

  // A table file of one endless line is refused at once, never read to its end.
  dir.Write("endless.txt", std::string(200000, '{'));
  qobject_cast<QLineEdit*>(dialog.Control(kOv10633TableEditId))
      ->setText(QString::fromStdString((dir.Path() / "endless.txt").string()));
  PressAndWait(dialog, 1085);
  EXPECT_EQ(TextOf(dialog, 1078),
            "0 writes, then stopped: line 1 is longer than 65536 characters, so this is no "
            "register table");
}

// Catches a table written on the window's thread (the press returns only when it is done, and
// the window is frozen meanwhile), a Stop that does not stop it before the next write, and a
// stopped table whose count is not what went out.
TEST(DebugDialog, TableRunsOffTheWindowThreadAndStops) {
  ScopedWorkDir dir;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{});
  RecordingLink link;
  GatedPacer pacer;
  pacer.Close();
  LinkSession session(link, &pacer, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.SetJournal(&session.session.Journal());
  dialog.SetEnglish(true);
  dialog.show();
  std::string table;
  for (int i = 0; i < 2000; ++i) table += "{0x3000,0x01},\n";
  dir.Write("text.txt", table);

  Click(dialog, 1079);
  ASSERT_TRUE(dialog.TableRunning());
  EXPECT_EQ(TextOf(dialog, 1083), "Writing text.txt ...");
  EXPECT_FALSE(dialog.Control(1077)->isEnabled());
  EXPECT_TRUE(dialog.Control(kTestStopId)->isEnabled());
  // The window's thread is free while the load waits on its first pause.
  bool timerRan = false;
  QTimer::singleShot(0, [&timerRan] { timerRan = true; });
  EXPECT_TRUE(ProcessUntil([&] { return timerRan && pacer.Pauses() >= 1; }));
  EXPECT_TRUE(link.Writes().empty());

  Click(dialog, kTestStopId);
  pacer.Open();
  ASSERT_TRUE(ProcessUntil([&dialog] { return !dialog.TableRunning(); }));
  const std::size_t sent = link.Writes().size();
  EXPECT_GE(sent, 1u);
  EXPECT_LT(sent, 2000u);
  EXPECT_EQ(TextOf(dialog, 1083).toStdString(),
            "Stopped (" + std::to_string(sent) + (sent == 1 ? " write)" : " writes)"));
  EXPECT_EQ(session.session.Journal().Size(), sent);
  EXPECT_EQ(dialog.Journal()->VisibleRows(), static_cast<int>(sent));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(dialog.Control(1077)->isEnabled());
}

// "Set" says what it sent (bus, register, value) or why it sent nothing, in the window's
// language.
TEST(DebugDialog, SetSaysWhatItSentOrWhyNot) {
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{&link, nullptr, {}, kDefaultAckTimeout, {}});
  LinkSession session(link, &link, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  EXPECT_EQ(TextOf(dialog, kSetResultId), "");
  auto* address = qobject_cast<QLineEdit*>(dialog.Control(1080));
  auto* value = qobject_cast<QLineEdit*>(dialog.Control(1081));
  struct Case {
    const char* address;
    const char* value;
    const char* english;
  } cases[] = {
      {"0x13109", "300", "Sent: bus 0x60, register 0x3109, value 0x2C"},
      {"", "0x84", "Nothing sent: the address is not a number"},
      {"0x3109", "zz", "Nothing sent: the value is not a number"},
  };
  dialog.SetEnglish(true);
  for (const Case& c : cases) {
    address->setText(c.address);
    value->setText(c.value);
    Click(dialog, 1082);
    EXPECT_EQ(TextOf(dialog, kSetResultId), c.english);
  }
  dialog.SetEnglish(false);
  EXPECT_EQ(TextOf(dialog, kSetResultId), "未发送: 值不是数字");

  DebugDialog closed(nullptr, prompts, nullptr, &owner);
  closed.SetEnglish(true);
  Click(closed, 1082);
  EXPECT_EQ(TextOf(closed, kSetResultId), "Nothing sent: no adapter is open");
}

// The journal view lists the dialog's own writes with their origin, filters by bus and
// register, exports the shadow map of a bus as a table that reads back, and clears.
TEST(DebugDialog, JournalViewListsFiltersExportsAndClears) {
  ScopedWorkDir dir;
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{&link, nullptr, {}, kDefaultAckTimeout, {}});
  LinkSession session(link, &link, &prompts);
  RegisterJournal& journal = session.session.Journal();  // where the dialog's writes go
  journal.Record(0x54, 0x3000, 0x11);                    // a driver's write on another bus
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.SetJournal(&journal, [] { return std::string("NT99141 version 3"); });
  dialog.show();
  Click(dialog, 1082);  // 0x3109 = 0x84 on bus 0x60
  JournalView& view = *dialog.Journal();
  view.Refresh();
  EXPECT_EQ(view.VisibleRows(), 2);
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(journal.OriginText(entries[1].origin), "Debug: Set");
  view.SetFilter(0x60, -1);
  EXPECT_EQ(view.VisibleRows(), 1);
  view.SetFilter(-1, 0x3000);
  EXPECT_EQ(view.VisibleRows(), 1);

  view.SetFilter(-1, -1);
  view.ExportTable();  // two buses and none chosen
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"请先选择一条总线"});
  view.SetFilter(0x60, -1);
  prompts.fileAnswers = {(dir.Path() / "bus60.txt").string()};
  view.ExportTable();
  std::ifstream table(dir.Path() / "bus60.txt");
  std::string first;
  std::getline(table, first);
  EXPECT_EQ(first.substr(0, 30), "{0x3109,0x84}, // register tab");
  EXPECT_NE(first.find("camera NT99141 version 3"), std::string::npos);

  prompts.fileAnswers = {(dir.Path() / "journal.csv").string()};
  view.ExportCsv();  // the bus 0x60 filter is on: one row
  std::ifstream csv(dir.Path() / "journal.csv");
  std::string line;
  int rows = 0;
  while (std::getline(csv, line)) ++rows;
  EXPECT_EQ(rows, 2);

  view.Clear();
  EXPECT_EQ(view.VisibleRows(), 0);
  EXPECT_EQ(journal.Size(), 0u);
  EXPECT_EQ(journal.Shadow(0x60).size(), 1u);  // the sensor still holds what was written
}

// Catches the export of a bus labelling an earlier board's writes as the board now on the
// cable: each board's writes come under a header that names it, and the file still loads.
TEST(DebugDialog, ExportedTableSaysWhichBoardEachWriteWentTo) {
  ScopedWorkDir dir;
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{&link, nullptr, {}, kDefaultAckTimeout, {}});
  LinkSession session(link, &link, &prompts);
  RegisterJournal& journal = session.session.Journal();
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.SetJournal(&journal, [] { return std::string("OV10633 v2"); });
  dialog.show();
  Click(dialog, 1082);  // 0x3109 = 0x84 on bus 0x60, to the first board
  journal.Note(CameraChangeNote("NT99141 v1", "OV10633 v2"));
  qobject_cast<QLineEdit*>(dialog.Control(1080))->setText("0x4000");
  Click(dialog, 1082);  // to the second board
  prompts.fileAnswers = {(dir.Path() / "bus60.txt").string()};
  dialog.Journal()->ExportTable();
  ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front();
  std::ifstream table(dir.Path() / "bus60.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("{0x3109,0x84},", 0), 0u);
  EXPECT_NE(lines[0].find("camera NT99141 v1"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("{0x4000,0x84},", 0), 0u);
  EXPECT_NE(lines[1].find("camera OV10633 v2"), std::string::npos) << lines[1];
  // Both loads as a table: each line is an entry.
  link.Clear();
  EXPECT_EQ(TestTable(&session.session, prompts, (dir.Path() / "bus60.txt").string())->writes, 2);
}

// Catches journal origins left in English in the Chinese window (ours are translated, with their
// own names kept; another program's stay as written), and a view that does not follow a switch.
TEST(DebugDialog, JournalOriginsInTheWindowsLanguage) {
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{});
  LinkSession session(link, &link, &prompts);
  RegisterJournal& journal = session.session.Journal();
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.SetJournal(&journal);
  dialog.show();
  Click(dialog, 1082);
  const std::pair<const char*, const char*> origins[] = {
      {"Brightness slider", "亮度滑块"},
      {"Profile day shift", "配置 day shift"},
      {"Init Cam (NT99141)", "初始化前端 (NT99141)"},
      {"Debug: test(text.txt)", "调试: 测试(text.txt)"},
      {"tessaro-cli write-reg", "tessaro-cli write-reg"},
  };
  for (const auto& [english, chinese] : origins) {
    RegisterJournal::OriginScope scope(&journal, english);
    journal.Record(0x60, 0x3000, 1);
  }
  journal.Note(CameraChangeNote("NT99141 v1", "OV10633 v2"));
  dialog.Journal()->Refresh();
  const QAbstractItemModel* model = dialog.Journal()->Table()->model();
  const auto origin = [model](int row) { return model->index(row, 4).data().toString(); };
  ASSERT_EQ(model->rowCount(), 7);
  EXPECT_EQ(origin(0), "调试: 设置");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(origin(i + 1), QString::fromUtf8(origins[i].second));
  EXPECT_EQ(origin(6), "摄像机已更换: NT99141 v1 → OV10633 v2");
  dialog.SetEnglish(true);
  EXPECT_EQ(origin(0), "Debug: Set");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(origin(i + 1), origins[i].first);
  EXPECT_EQ(origin(6), "camera changed: NT99141 v1 → OV10633 v2");
}

// Catches journal columns cut short of their text or title (the time column was, even in a
// 1,000-pixel dialog), in either language.
TEST(DebugDialog, JournalColumnsFitTheirContent) {
  RecordingLink link;
  FakePrompts prompts;
  UpgradeRunner owner(UpgradeLink{&link, nullptr, {}, kDefaultAckTimeout, {}});
  RegisterJournal journal;
  {
    RegisterJournal::OriginScope origin(&journal, "Profile with a long name for the origin column");
    journal.Record(0x60, 0x3109, 0x84);
  }
  LinkSession session(link, &link, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.SetJournal(&journal);
  dialog.resize(1000, 600);
  dialog.show();
  QTableView* table = dialog.Journal()->Table();
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Chinese");
    dialog.SetEnglish(english);
    dialog.Journal()->Refresh();
    QApplication::processEvents();
    ASSERT_EQ(dialog.Journal()->VisibleRows(), 1);
    for (int column = 0; column < 4; ++column) {
      // QTableView hides it; QAbstractItemView makes it public.
      EXPECT_GE(table->columnWidth(column),
                static_cast<QAbstractItemView*>(table)->sizeHintForColumn(column))
          << column;
      EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->sectionSizeHint(column))
          << column;
    }
    // The time's text itself, as drawn with the table's font.
    const QString time = table->model()->index(0, 0).data().toString();
    EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(time));
  }
}

class DebugUpgradeTest : public ::testing::Test {
 protected:
  void TearDown() override { owner.StopUpgrade(); }
  std::string Image(std::size_t size) {
    const auto path = (dir.Path() / "image.bin").string();
    dir.Write("image.bin", std::string(size, '\x5A'));
    return path;
  }

  ScopedWorkDir dir;
  FakePrompts prompts;
  AckingLink link;
  UpgradeRunner owner{link.Link()};
};

// Catches a finished upgrade not shown as complete, a failure not shown as "升级失败", and a
// failure that moves the bar.
TEST_F(DebugUpgradeTest, ProgressDisplayedEachTick) {
  DebugDialog dialog(nullptr, prompts, nullptr, &owner);
  dialog.show();
  prompts.fileAnswers = {Image(130)};
  Click(dialog, 1084);
  ASSERT_NE(dialog.Job(), nullptr);
  EXPECT_TRUE(dialog.UpgradeTimerActive());
  WaitUntilEnded(*dialog.Job());
  dialog.UpdateProgress();
  auto* bar = qobject_cast<QProgressBar*>(dialog.Control(1107));
  EXPECT_EQ(TextOf(dialog, 1108), "升级完成");
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(link.Frames().size(), 6u);
  EXPECT_FALSE(dialog.UpgradeTimerActive());  // nothing more to show after the end
  dialog.SetEnglish(true);
  EXPECT_EQ(TextOf(dialog, 1108), "Upgrade complete");

  AckingLink failing;
  failing.FailFromSend(5);
  UpgradeRunner failingOwner(failing.Link());
  DebugDialog second(nullptr, prompts, nullptr, &failingOwner);
  prompts.fileAnswers = {Image(1000)};
  Click(second, 1084);
  WaitUntilEnded(*second.Job());
  second.UpdateProgress();
  // The specified words, then why.
  EXPECT_EQ(TextOf(second, 1108), "升级失败: the link refused the frame");
  EXPECT_EQ(qobject_cast<QProgressBar*>(second.Control(1107))->value(), 0);
  second.SetEnglish(true);
  EXPECT_EQ(TextOf(second, 1108), "Upgrade failed: the link refused the frame");
}

// Catches an image the upgrade frame cannot describe being sent from the window, and a refusal
// shown nowhere: nothing goes out and the reason takes the progress text's place at once.
TEST_F(DebugUpgradeTest, TooLongImageIsRefusedWithTheReason) {
  DebugDialog dialog(nullptr, prompts, nullptr, &owner);
  dialog.SetEnglish(true);
  prompts.fileAnswers = {Image(4'194'304)};  // 65,536 blocks of 64 bytes
  Click(dialog, 1084);
  EXPECT_EQ(dialog.Job(), nullptr);
  EXPECT_EQ(link.SendCalls(), 0);
  EXPECT_TRUE(TextOf(dialog, 1108).startsWith("Upgrade failed: image "));
  EXPECT_TRUE(TextOf(dialog, 1108).contains("at most 65535 fit the upgrade frame"));
  dialog.SetEnglish(false);
  EXPECT_TRUE(TextOf(dialog, 1108).startsWith("升级失败: image "));
}

// A running upgrade shows its percentage in the window's language; one stopped before its end
// (another dialog's start, the program's end) says so instead of freezing at its last figure.
TEST_F(DebugUpgradeTest, RunningAndStoppedTextsInBothLanguages) {
  link.Acknowledge(false);
  DebugDialog dialog(nullptr, prompts, nullptr, &owner);
  dialog.SetEnglish(true);
  prompts.fileAnswers = {Image(1000)};
  Click(dialog, 1084);
  ASSERT_NE(dialog.Job(), nullptr);
  dialog.UpdateProgress();
  EXPECT_EQ(TextOf(dialog, 1108), "Upgrade 0%");
  owner.StopUpgrade();
  dialog.UpdateProgress();
  EXPECT_EQ(TextOf(dialog, 1108), "Upgrade stopped at 0%");
  dialog.SetEnglish(false);
  EXPECT_EQ(TextOf(dialog, 1108), "升级已停止 (0%)");
}

// Catches a second press that leaves the running job alive when the file choice is cancelled,
// and a stopped upgrade that goes on showing its last progress ("升级进度16" for good).
TEST_F(DebugUpgradeTest, PressDuringUpgradeThenCancelStopsItAndSaysSo) {
  link.Acknowledge(false);
  DebugDialog dialog(nullptr, prompts, nullptr, &owner);
  dialog.show();
  prompts.fileAnswers = {Image(1000)};
  Click(dialog, 1084);
  auto job = dialog.Job();
  ASSERT_NE(job, nullptr);
  dialog.UpdateProgress();
  EXPECT_EQ(TextOf(dialog, 1108), "升级进度0");
  while (link.SendCalls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(job->Running());

  Click(dialog, 1084);  // the queue is empty: cancel
  EXPECT_EQ(prompts.fileDialogs, 2);
  EXPECT_FALSE(job->Running());
  EXPECT_FALSE(owner.Running());
  // The stopped upgrade says so at once, never its last progress for good.
  EXPECT_EQ(TextOf(dialog, 1108), "升级已停止 (0%)");
  dialog.UpdateProgress();
  EXPECT_EQ(TextOf(dialog, 1108), "升级已停止 (0%)");
  EXPECT_FALSE(dialog.UpgradeTimerActive());
  EXPECT_EQ(link.SendCalls(), 3);  // the remaining start frames, no data frame
}

// Catches a job that outlives its dialog and is not stopped by a later dialog's start.
TEST_F(DebugUpgradeTest, LaterDialogStopsAnEarlierDialogsJob) {
  link.Acknowledge(false);
  std::shared_ptr<UpgradeJob> job;
  {
    DebugDialog first(nullptr, prompts, nullptr, &owner);
    prompts.fileAnswers = {Image(1000)};
    Click(first, 1084);
    job = first.Job();
  }
  ASSERT_NE(job, nullptr);
  while (link.SendCalls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(job->Running());  // closing the dialog did not stop it

  DebugDialog later(nullptr, prompts, nullptr, &owner);
  Click(later, 1084);  // cancelled
  EXPECT_FALSE(job->Running());
  EXPECT_FALSE(owner.Running());
}

// Catches a register write that the board decodes differently from what the dialog shows, a
// timer that is not wired to the display, and an upgrade from the dialog that the board does
// not assemble exactly.
TEST(DebugDialogOnBoard, SetAndUpgradeAgainstTheSimulatedBoard) {
  ScopedWorkDir dir;
  testing::MemoryBench bench;
  // Declared after the bench: its job stops before the link goes.
  UpgradeRunner owner(UpgradeLink{bench.host.get(),
                                  &bench.video->upgradeAck,
                                  [&bench] { return bench.video->Receiving(); },
                                  kDefaultAckTimeout,
                                  {}});
  FakePrompts prompts;
  ASSERT_EQ(bench.sim->Start(), 1);
  ASSERT_TRUE(bench.video->Start(bench.host.get()));
  LinkSession session(*bench.host, nullptr, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.show();

  Click(dialog, 1082);
  for (int i = 0; i < 2000 && bench.sim->Commands().Records().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto records = bench.sim->Commands().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, CommandRecord::Kind::RegisterWrite);
  EXPECT_EQ(records[0].write, (RegisterWrite{0x60, 0x3109, 0x84}));

  const auto image = testing::RandomImage(6400, 3);
  const auto path = (dir.Path() / "image.bin").string();
  testing::WriteFile(path, image);
  bench.sim->Upgrade().ExpectImage(image);
  prompts.fileAnswers = {path};
  Click(dialog, 1084);
  ASSERT_NE(dialog.Job(), nullptr);
  ASSERT_TRUE(testing::WaitForEnd(*dialog.Job(), std::chrono::seconds(60)));
  // The next tick of the dialog's own timer says it (late on a starved machine).
  EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(dialog, 1108) == "升级完成"; }, 10'000));
  EXPECT_EQ(TextOf(dialog, 1108), "升级完成");
  EXPECT_EQ(qobject_cast<QProgressBar*>(dialog.Control(1107))->value(), 100);
  const UpgradeReport report = bench.sim->Upgrade().Report();
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.matchesExpected, std::optional<bool>(true));
}

}  // namespace
}  // namespace tessaro

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

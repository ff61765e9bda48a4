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
#include <chrono>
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
#include "support/link_session.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

using testing::AckingLink;
using testing::FakePrompts;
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

// Catches Init attempted without an adapter, a result text not cleared at the next press, and
// the test button clearing an earlier "Done".
TEST(DebugDialog, InitAndTestButtonsResults) {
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
  }

  RecordingLink link;
  LinkSession session(link, &link, &prompts);
  DebugDialog dialog(&session.session, prompts, nullptr, &owner);
  dialog.show();
  dir.Write("NT99141_Setting.txt", "{0x3060,0x01},\n");
  dir.Write("text.txt", "{0x3109,0x84},\n");
  prompts.messages.clear();
  Click(dialog, 1077);
  EXPECT_EQ(TextOf(dialog, 1078), "Done");
  Click(dialog, 1079);
  EXPECT_EQ(TextOf(dialog, 1083), "Done");
  EXPECT_TRUE(prompts.messages.empty());

  std::filesystem::remove(dir.Path() / "NT99141_Setting.txt");
  std::filesystem::remove(dir.Path() / "text.txt");
  Click(dialog, 1077);
  EXPECT_EQ(TextOf(dialog, 1078), "");
  Click(dialog, 1079);
  EXPECT_EQ(TextOf(dialog, 1083), "Done");
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Init Faild", "OpenFile Failed"}));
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
// or keeps a job afterwards.
TEST_F(DebugUpgradeTest, PressDuringUpgradeThenCancelLeavesNoJob) {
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
  EXPECT_EQ(dialog.Job(), nullptr);
  EXPECT_FALSE(owner.Running());
  dialog.UpdateProgress();
  EXPECT_EQ(TextOf(dialog, 1108), "升级进度0");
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

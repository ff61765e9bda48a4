// The Debug dialog's actions without the window: sensor Init, the test table, and "Set", through
// a bench session on a link the test records.
#include "maint/debug_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "maint/fake_prompts.h"
#include "maint/table_outcome.h"
#include "maint/work_dir.h"
#include "support/link_session.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

using testing::FakePrompts;
using testing::LinkSession;
using testing::RecordingLink;
using testing::ScopedWorkDir;

struct NumberCase {
  const char* text;
  std::optional<std::int32_t> expected;
};

// Catches a prefix read as decimal, a text without prefix read as hex, leading blanks or
// trailing junk rejected, and texts without a digit read as some number.
TEST(RegisterText, ReadsLikeTheDialogRule) {
  const NumberCase cases[] = {
      {"0x3109", 0x3109},
      {"0X3109", 0x3109},
      {"0xabCD", 0xABCD},
      {"3109", 3109},
      {"  0x3109", 0x3109},
      {"\t42", 42},
      {"0x3109zz", 0x3109},
      {"0x31g9", 0x31},
      {"12ab", 12},
      {"-5", -5},
      {"0x13109", 0x13109},
      {"300", 300},
      {"0", 0},
      {"007", 7},
      {"0xFFFFFFFF", -1},
      {"- 5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x", std::nullopt},
      {"0xg1", std::nullopt},
      {"abc", std::nullopt},
      {"-", std::nullopt},
      {"+5", std::nullopt},
      {"x10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRegisterNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct SetCase {
  const char* address;
  const char* value;
  bool sent;
  RegisterWrite write;
};

// Catches high bits not dropped, a wrong bus address, and a write sent for a text with no number.
TEST(SetRegister, WritesOneRegisterFromTheTexts) {
  const SetCase cases[] = {
      {"0x3109", "0x84", true, {0x60, 0x3109, 0x84}},
      {"3109", "0x84", true, {0x60, 0x0C25, 0x84}},
      {"0x13109", "300", true, {0x60, 0x3109, 0x2C}},
      {"0x3109", "0x1FF", true, {0x60, 0x3109, 0xFF}},
      {" 0x3109", "0x84", true, {0x60, 0x3109, 0x84}},
      {"0x3109zz", "-1", true, {0x60, 0x3109, 0xFF}},
      {"", "0x84", false, {}},
      {"0x3109", "0x", false, {}},
      {"addr", "value", false, {}},
  };
  for (const auto& c : cases) {
    RecordingLink link;
    LinkSession s(link, &link);
    const SetRegisterOutcome outcome = SetRegister(&s.session, c.address, c.value);
    EXPECT_EQ(outcome.Sent(), c.sent) << c.address;
    const auto writes = link.Writes();
    if (c.sent) {
      ASSERT_EQ(writes.size(), 1u) << c.address;
      EXPECT_EQ(writes[0], c.write) << c.address << " " << c.value;
      EXPECT_EQ(outcome.write, c.write) << c.address << " " << c.value;
      EXPECT_EQ(link.Frames().size(), 2u);
    } else {
      EXPECT_TRUE(link.Events().empty()) << c.address << " " << c.value;
    }
  }
  EXPECT_EQ(SetRegister(nullptr, "0x3109", "0x84").kind, SetRegisterOutcome::Kind::NoAdapter);
  EXPECT_EQ(SetRegister(nullptr, "", "0x84").kind, SetRegisterOutcome::Kind::BadAddress);
  EXPECT_EQ(SetRegister(nullptr, "0x3109", "x").kind, SetRegisterOutcome::Kind::BadValue);
}

// Catches a missing file not reported, a bad first line reported as done, a read-only file
// refused, a table said to be done while no adapter is open (nothing went out), and a count of
// writes that is not what went out.
TEST(TestTable, ResultsAndMessages) {
  using End = TableOutcome::End;
  ScopedWorkDir dir;
  FakePrompts prompts;
  RecordingLink link;
  LinkSession s(link, &link, &prompts);
  std::optional<TableOutcome> told = TestTable(&s.session, prompts);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->end, End::kUnreadable);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"OpenFile Failed"});
  // The detail names the file and the system's reason after our own sentence.
  EXPECT_EQ(prompts.details.back().rfind("无法读取寄存器表文件 text.txt: ", 0), 0u)
      << prompts.details.back();

  dir.Write("text.txt", "# not a table\n{0x3060,0x01},\n");
  prompts.messages.clear();
  told = TestTable(&s.session, prompts, kTestTableFile, true);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->end, End::kNoEntry);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"ReadFile Failed"});
  EXPECT_EQ(prompts.details.back(), "0 writes: line 1 is not a register entry");
  EXPECT_TRUE(link.Events().empty());

  dir.Write("text.txt", "{0x3060,0x01},\n{0x3109,0x84},\n\n{0x1234,0x56},\n");
  ::chmod((dir.Path() / "text.txt").c_str(), 0444);
  prompts.messages.clear();
  told = TestTable(&s.session, prompts, kTestTableFile, true);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->end, End::kWhole);
  EXPECT_EQ(told->writes, 2);
  EXPECT_EQ(told->line, 3);  // the blank line ends the table
  EXPECT_EQ(TableOutcomeText(*told, true),
            "Done (2 writes; line 3 is not a register entry, so the table ends there)");
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(link.Writes(),
            (std::vector<RegisterWrite>{{0x60, 0x3060, 0x01}, {0x60, 0x3109, 0x84}}));

  EXPECT_FALSE(TestTable(nullptr, prompts, kTestTableFile, true));
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Nothing sent: no adapter is open"});
  prompts.messages.clear();

  // A file nobody may write, root included: opened for reading it is read (and rejected as a
  // table), so the message is about its contents, not about opening it.
  const char* readOnly = "/sys/devices/system/cpu/possible";
  if (std::filesystem::exists(readOnly)) {
    std::filesystem::remove(dir.Path() / "text.txt");
    std::filesystem::create_symlink(readOnly, dir.Path() / "text.txt");
    told = TestTable(&s.session, prompts);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->end, End::kNoEntry);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"ReadFile Failed"});
  }
}

// Catches an outcome said wrongly in either language: the count of writes, the line that ended
// the table, the file and the system's reason after our own sentence.
TEST(TableOutcomeText, SaysEachEndInBothLanguages) {
  using End = TableOutcome::End;
  struct Case {
    TableOutcome outcome;
    const char* chinese;
    const char* english;
  } cases[] = {
      {{End::kWhole, "t.txt", 312, 0x54, 0, ""}, "完成 (写入 312 次)", "Done (312 writes)"},
      {{End::kWhole, "t.txt", 1, 0x54, 0, ""}, "完成 (写入 1 次)", "Done (1 write)"},
      {{End::kStopped, "t.txt", 7, 0x54, 0, ""}, "已停止 (写入 7 次)", "Stopped (7 writes)"},
      {{End::kNoEntry, "t.txt", 0, 0x54, 1, ""},
       "写入 0 次: 第 1 行不是寄存器条目",
       "0 writes: line 1 is not a register entry"},
      {{End::kNoEntry, "t.txt", 0, 0x54, 0, ""},
       "写入 0 次: 文件是空的",
       "0 writes: the file is empty"},
      {{End::kLongLine, "t.txt", 3, 0x54, 4, ""},
       "写入 3 次后停止: 第 4 行超过 65536 个字符, 这不是寄存器表",
       "3 writes, then stopped: line 4 is longer than 65536 characters, so this is no register "
       "table"},
      {{End::kRefused, "t.txt", 9, 0x54, 0, "eth1 has no carrier"},
       "写入 9 次后停止, 发送被拒绝: eth1 has no carrier",
       "9 writes, then a send was refused: eth1 has no carrier"},
      {{End::kUnreadable, "/x/t.txt", 0, 0, 0, "No such file or directory"},
       "无法读取寄存器表文件 /x/t.txt: No such file or directory",
       "The register table file /x/t.txt could not be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableOutcomeText(c.outcome, false), c.chinese);
    EXPECT_EQ(TableOutcomeText(c.outcome, true), c.english);
  }
}

// A FIFO or a directory named text.txt is not a table: "OpenFile Failed" as for a missing file,
// never a blocked window (the child's alarm turns a blocking open into a failure).
TEST(TestTable, NonRegularFileFailsLikeAMissingOne) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    ScopedWorkDir dir;
    const auto path = dir.Path() / "text.txt";
    if (fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(path);
    }
    EXPECT_EXIT(
        {
          ::alarm(5);
          FakePrompts prompts;
          RecordingLink link;
          LinkSession s(link, &link, &prompts);
          const std::optional<TableOutcome> told = TestTable(&s.session, prompts);
          const bool ok = told && told->end == TableOutcome::End::kUnreadable &&
                          link.Events().empty() &&
                          prompts.messages == std::vector<std::string>{"OpenFile Failed"};
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Catches Init run without an adapter, the two failure texts mixed up, a model whose driver
// writes with the wrong bus address, and a chosen table file not the one read.
TEST(InitSensor, MessagesAndDriverPerModel) {
  ScopedWorkDir dir;
  FakePrompts prompts;
  RecordingLink link;
  LinkSession closed(link, &link, &prompts, false);
  EXPECT_FALSE(InitSensor(SensorModel::Nt99141, &closed.session, prompts));
  EXPECT_FALSE(InitSensor(SensorModel::Ov10633, nullptr, prompts));
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Init Faild, Open Net Device first",
                                                        "Init Faild, Open Net Device first"}));
  EXPECT_TRUE(link.Events().empty());

  prompts.messages.clear();
  prompts.details.clear();
  LinkSession s(link, &link, &prompts);
  EXPECT_TRUE(InitSensor(SensorModel::Nt99141, &s.session, prompts));
  EXPECT_TRUE(InitSensor(SensorModel::Ov10633, &s.session, prompts, true));
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Init Faild", "Init Failed"}));
  // The detail names the missing table file where it was looked for, in the language asked for.
  const std::string folder = std::filesystem::current_path().string();
  ASSERT_EQ(prompts.details.size(), 2u);
  EXPECT_EQ(prompts.details[0].rfind("无法读取寄存器表文件 " + folder + "/NT99141_Setting.txt", 0),
            0u)
      << prompts.details[0];
  EXPECT_EQ(prompts.details[1].rfind("The register table file " + folder + "/ov10633.txt", 0), 0u)
      << prompts.details[1];

  dir.Write("NT99141_Setting.txt", "{0x3060,0x01},\n");
  dir.Write("ov10633.txt", "{0x3061,0x02},\n");
  dir.Write("mine.txt", "{0x3062,0x03},\n{0x3063,0x04},\n");
  prompts.messages.clear();
  EXPECT_EQ(InitSensor(SensorModel::Nt99141, &s.session, prompts)->writes, 1);
  EXPECT_EQ(InitSensor(SensorModel::Ov10633, &s.session, prompts)->writes, 1);
  EXPECT_EQ(InitSensor(SensorModel::Nt99141, &s.session, prompts, false, "mine.txt")->writes, 2);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(
      link.Writes(),
      (std::vector<RegisterWrite>{
          {0x54, 0x3060, 0x01}, {0x60, 0x3061, 0x02}, {0x54, 0x3062, 0x03}, {0x54, 0x3063, 0x04}}));
}

}  // namespace
}  // namespace tessaro

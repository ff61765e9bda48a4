// The register journal and tuning profiles in the window: a tuned board's registers survive the
// trip through an exported table into a fresh board, and a saved profile applied makes the
// controls' own writes; bad profiles send nothing.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/main_window_fixture.h"
#include "app/maint/debug_dialog.h"
#include "app/maint/journal_view.h"
#include "app/profile_dialog.h"
#include "cli/cli_runner.h"
#include "link/memory_link.h"
#include "support/borrowed_handle.h"

namespace tessaro {
namespace {

class TuningWindowTest : public MainWindowTest {
 protected:
  // Runs `action` on the dialog a call of `open` shows modally, then closes it.
  template <typename Dialog>
  bool WithModal(const std::function<void()>& open, const std::function<void(Dialog&)>& action) {
    bool seen = false;
    QTimer::singleShot(50, [&] {
      if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
        seen = true;
        action(*dialog);
        dialog->reject();
      }
    });
    open();
    return seen;
  }
  bool WithProfiles(const std::function<void(ProfileDialog&)>& action) {
    return WithModal<ProfileDialog>([this] { window_->OpenProfileDialog(); }, action);
  }
  void MoveSlider(int id, Qt::Key key, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(Slider(id), key);
  }
  void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
};

// Catches a write the journal misses or misplaces (a slider, a Debug Set), an exported table that
// does not load back into the same registers or misnames the board, or a shadow map that mixes
// buses.
TEST_F(TuningWindowTest, ExportedShadowTablesRebuildTheTunedBoard) {
  OpenAndIdentify();
  const std::size_t start = BoardWrites().size();
  MoveSlider(1020, Qt::Key_PageUp, 2);
  MoveSlider(1023, Qt::Key_Left);
  const std::size_t sliderWrites = ExpectedWrites([](SensorDriver& d) {
                                     d.SetBrightness(148);
                                     d.SetBrightness(168);
                                     d.SetSharpness(127);
                                   }).size();
  ASSERT_TRUE(WaitForWrites(start + sliderWrites));

  const fs::path table54 = dir_ / "bus54.txt", table60 = dir_ / "bus60.txt";
  ASSERT_TRUE(
      WithModal<DebugDialog>([this] { window_->OpenDebugDialog(); },
                             [&](DebugDialog& debug) {
                               qobject_cast<QLineEdit*>(debug.Control(1080))->setText("0x3109");
                               qobject_cast<QLineEdit*>(debug.Control(1081))->setText("0x84");
                               debug.WriteOneRegister();
                               prompts_.fileAnswers = {table54.string(), table60.string()};
                               debug.Journal()->SetFilter(0x54, -1);
                               debug.Journal()->ExportTable();
                               debug.Journal()->SetFilter(0x60, -1);
                               debug.Journal()->ExportTable();
                             }));
  ASSERT_TRUE(WaitForWrites(start + sliderWrites + 1));
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages.front();
  // The header names the board as it is: its type and version, once each.
  std::ifstream exported(table60);
  std::string header;
  std::getline(exported, header);
  EXPECT_NE(header.find(", camera NT99141 version 1, "), std::string::npos) << header;

  // Every write is in the journal with the control that made it.
  std::map<std::string, int> origins;
  for (const JournalEntry& e : window_->Journal().From(0))
    ++origins[window_->Journal().OriginText(e.origin)];
  EXPECT_EQ(origins["Brightness slider"] + origins["Sharpness slider"],
            static_cast<int>(sliderWrites));
  EXPECT_EQ(origins["Debug: Set"], 1);

  const auto tuned54 = Sim()->Commands().Registers(0x54);
  const auto tuned60 = Sim()->Commands().Registers(0x60);
  ASSERT_FALSE(tuned54.empty());
  ASSERT_EQ(tuned60, (std::map<std::uint16_t, std::uint8_t>{{0x3109, 0x84}}));

  // A fresh board, loaded from the two tables by the command line.
  MemoryLinkEnds ends = CreateMemoryLink();
  BoardSimulator fresh(ends.board.get(), SimConfig{});
  ASSERT_EQ(fresh.Start(), 1);
  CliEnvironment env = DefaultCliEnvironment();
  env.open = [&](const std::string&, HostEndFrames) {
    OpenedAdapter adapter;
    adapter.captureHandle = std::make_unique<testing::BorrowedHandle>(*ends.host);
    return adapter;
  };
  for (const auto& [model, table] : {std::pair{"nt99141", table54}, std::pair{"base", table60}}) {
    std::ostringstream out, err;
    const std::vector<std::string> args = {"load-table", "-i",  "sim",
                                           "--model",    model, table.string()};
    EXPECT_EQ(RunCliCommandLine(args, env, out, err), 0) << err.str();
  }
  const std::size_t total = tuned54.size() + tuned60.size();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return fresh.Commands().RegisterWrites().size() >= total; }, 5000));
  EXPECT_EQ(fresh.Commands().Registers(0x54), tuned54);
  EXPECT_EQ(fresh.Commands().Registers(0x60), tuned60);
  fresh.Stop();
}

// Catches a profile that does not keep a setting, an apply whose writes differ from the controls'
// own, or controls that do not show what was applied.
TEST_F(TuningWindowTest, AppliedProfileMakesTheControlsWrites) {
  OpenAndIdentify();
  MoveSlider(1020, Qt::Key_PageUp);
  MoveSlider(1021, Qt::Key_PageDown);
  MoveSlider(1022, Qt::Key_Right, 3);
  MoveSlider(1025, Qt::Key_PageUp);
  qobject_cast<QLineEdit*>(window_->Control(1011))->setText("25");
  qobject_cast<QRadioButton*>(window_->Control(1015))->setChecked(true);
  qobject_cast<QRadioButton*>(window_->Control(1017))->setChecked(true);
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) {
    dialog.NameEdit()->setText("bench A");
    qobject_cast<QPushButton*>(dialog.findChild<QPushButton*>("profileSave"))->click();
  }));
  ASSERT_TRUE(prompts_.messages.empty())
      << prompts_.messages.front() << ": " << prompts_.details.front();
  ASSERT_TRUE(fs::is_regular_file(dir_ / "profiles" / "bench A.ini"));

  // Changed since.
  MoveSlider(1020, Qt::Key_PageDown, 3);
  MoveSlider(1025, Qt::Key_Left);
  qobject_cast<QLineEdit*>(window_->Control(1011))->setText("12");
  qobject_cast<QRadioButton*>(window_->Control(1013))->setChecked(true);
  QTest::qWait(100);

  const std::size_t before = BoardWrites().size();
  window_->Journal().Clear();
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) {
    ASSERT_EQ(dialog.List()->count(), 1);
    dialog.List()->setCurrentRow(0);
    EXPECT_EQ(dialog.NameEdit()->text(), "bench A");
    qobject_cast<QPushButton*>(dialog.findChild<QPushButton*>("profileApply"))->click();
    EXPECT_EQ(dialog.StatusText(), QString::fromUtf8("已应用 bench A"));
  }));
  // The controls by hand, in the profile's order.
  const auto expected = ExpectedWrites([](SensorDriver& d) {
    d.SetBrightness(148);
    d.SetContrast(108);
    d.SetSaturation(131);
    d.SetSharpness(128);
    d.SetExposure(10);
    d.SetWdr(128);
    d.SetFrameRate(25);
    d.SetPowerFrequency(1);
    d.SetColorMode(1);
  });
  ASSERT_TRUE(WaitForWrites(before + expected.size()));
  const auto writes = BoardWrites();
  EXPECT_EQ(std::vector<RegisterWrite>(writes.begin() + before, writes.end()), expected);
  for (const JournalEntry& e : window_->Journal().From(0))
    EXPECT_EQ(window_->Journal().OriginText(e.origin), "Profile bench A");

  EXPECT_EQ(Slider(1020)->value(), 148);
  EXPECT_EQ(Text(1086), "148");
  EXPECT_EQ(Slider(1025)->value(), 10);
  EXPECT_EQ(Text(1090), "10");
  EXPECT_EQ(qobject_cast<QLineEdit*>(window_->Control(1011))->text(), "25");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(window_->Control(1015))->isChecked());
  EXPECT_TRUE(qobject_cast<QRadioButton*>(window_->Control(1017))->isChecked());
}

// Catches a bad profile applied in part, or refused without saying why.
TEST_F(TuningWindowTest, BadProfilesAreRefusedWholeAndSendNothing) {
  OpenAndIdentify();
  const fs::path folder = dir_ / "profiles";
  fs::create_directories(folder);
  const std::string good =
      "brightness = 200\ncontrast = 128\nsaturation = 128\nsharpness = 128\nexposure = 0\n"
      "wdr = 128\nframe_rate = 30\npower_frequency = 0\ncolor_mode = 1\n";
  WriteFile(folder / "malformed.ini", "brightness = 200\ncontrast: 128\n");
  WriteFile(folder / "range.ini", good.substr(0, good.find("exposure")) + "exposure = 101\n" +
                                      good.substr(good.find("wdr")));
  struct Case {
    const char* name;
    const char* reason;  // a part of the detail
  };
  const Case cases[] = {
      {"missing", "No such file"}, {"malformed", "line 2"}, {"range", "exposure"}};
  const std::size_t before = BoardWrites().size();
  for (const Case& c : cases) {
    prompts_.messages.clear();
    prompts_.details.clear();
    ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) { EXPECT_FALSE(dialog.Apply(c.name)); }))
        << c.name;
    ASSERT_EQ(prompts_.messages.size(), 1u) << c.name;
    EXPECT_EQ(prompts_.messages[0], "配置未应用, 未发送任何设置") << c.name;
    EXPECT_NE(prompts_.details[0].find(c.reason), std::string::npos)
        << c.name << ": " << prompts_.details[0];
  }
  QTest::qWait(100);
  EXPECT_EQ(BoardWrites().size(), before);
  EXPECT_EQ(Slider(1020)->value(), 128) << "the controls keep their settings";

  // A name that would leave the folder is refused before anything is read or written.
  prompts_.messages.clear();
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) {
    EXPECT_FALSE(dialog.Save("../escape"));
    EXPECT_FALSE(dialog.Apply("../range"));
  }));
  EXPECT_EQ(prompts_.messages.size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "escape.ini"));
}

// Catches a profile applied with no camera to take it (the controls would show settings the
// board never got).
TEST_F(TuningWindowTest, ApplyWithoutACameraSaysSo) {
  const fs::path folder = dir_ / "profiles";
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) { EXPECT_TRUE(dialog.Save("plain")); }));
  ASSERT_TRUE(fs::exists(folder / "plain.ini"));
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) { EXPECT_FALSE(dialog.Apply("plain")); }));
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].rfind("未发送", 0), 0u) << prompts_.messages[0];
}

// Catches a profile replaced without a question (Enter in the dialog saved over the profile chosen
// in the list), a question not in the window's language, and a "no" that still writes.
TEST_F(TuningWindowTest, SavingOverAProfileAsksFirst) {
  const fs::path big = dir_ / "profiles" / "big.ini";
  auto contents = [&] {
    std::ifstream in(big);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) { EXPECT_TRUE(dialog.Save("big")); }));
  EXPECT_TRUE(prompts_.questions.empty()) << "a new name needs no question";
  const std::string saved = contents();
  ASSERT_NE(saved.find("brightness = 128"), std::string::npos) << saved;
  Slider(1020)->setValue(200);  // the window's settings differ from the profile now

  // Chosen in the list, then Enter: the dialog asks, and the default answer keeps the file.
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) {
    dialog.List()->setCurrentRow(0);
    ASSERT_EQ(dialog.NameEdit()->text(), "big");
    dialog.NameEdit()->setFocus();
    QTest::keyClick(dialog.NameEdit(), Qt::Key_Return);
  }));
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0], "配置 \"big\" 已存在。要替换它吗?");
  EXPECT_EQ(contents(), saved);

  // Asked in English once the window is, and replaced on yes.
  window_->ToggleLanguage();
  prompts_.askAnswers = {true};
  ASSERT_TRUE(WithProfiles([&](ProfileDialog& dialog) { EXPECT_TRUE(dialog.Save("big")); }));
  ASSERT_EQ(prompts_.questions.size(), 2u);
  EXPECT_EQ(prompts_.questions[1], "The profile \"big\" already exists. Replace it?");
  EXPECT_NE(contents().find("brightness = 200"), std::string::npos) << contents();
}

}  // namespace
}  // namespace tessaro

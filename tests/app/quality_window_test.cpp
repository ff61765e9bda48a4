// The window's image-quality parts on the simulated board: the MTF and colour-checker readouts
// saying in either language why a region gives no figure, and the characterisation dialog run
// end to end (progress, the cap asked for, the registers put back, the report written and
// opened).
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/characterise_dialog.h"
#include "app/control_ids.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/quality_panel.h"
#include "app/video/video_widget.h"

namespace tessaro {
namespace {

class QualityWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaro-window-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    sound_ = std::make_shared<FakeSoundState>();
    MakeWindow(false);
  }
  // With `picture`, the real renderer drawing in software and the window shown, so that frames
  // reach the video area and its outlines are drawn.
  void MakeWindow(bool picture) {
    window_.reset();
    MainWindowOptions options = MakeOptions();
    options.reportFolder = (dir_ / "reports").string();
    options.openReport = [this](const std::string& path) { opened_.push_back(path); };
    if (picture) {
      options.rendererBackend = nullptr;
      options.videoPresentation = VideoPresentation::kSoftware;
    }
    window_ = std::make_unique<MainWindow>(std::move(options));
    if (picture) {
      window_->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
  }
  std::vector<std::string> opened_;
};

// Catches a number shown where the region holds no slanted edge or no chart (the board's upright
// bars), or a reason left in one language.
TEST_F(QualityWindowTest, ReadoutsSayWhyThereIsNoFigureInBothLanguages) {
  MakeWindow(true);
  OpenAndIdentify();
  InstrumentView& view = *window_->Instruments();
  view.SetMeasureShown(true);
  view.SetRegion(FrameRegion{100, 100, 160, 120});
  QualityPanel& panel = *view.Quality();
  EXPECT_TRUE(panel.isVisibleTo(window_.get()));
  panel.MtfCheck()->setChecked(true);
  panel.ChartCheck()->setChecked(true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel.MtfText().startsWith(QStringLiteral("没有 MTF")); }, 5000))
      << panel.MtfText().toStdString();
  EXPECT_TRUE(panel.ChartText().startsWith(QStringLiteral("没有色差")))
      << panel.ChartText().toStdString();
  EXPECT_EQ(panel.PatchText(0), QStringLiteral("-"));
  // The patch grid is drawn in the region, to lay it on the chart.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window_->VideoWindow()->GrabFrame();  // draws, as a repaint would
        return window_->VideoWindow()->PatchOutlines().size() == 24;
      },
      2000));
  const std::vector<Rect>& patches = window_->VideoWindow()->PatchOutlines();
  const Rect& region = window_->VideoWindow()->RegionOutline();
  for (const Rect& p : patches) {
    EXPECT_GE(p.left, region.left);
    EXPECT_LE(p.right, region.right);
  }
  EXPECT_TRUE(panel.Curve()->Shown().empty());
  window_->ToggleLanguage();
  ASSERT_TRUE(window_->EnglishUi());
  EXPECT_TRUE(panel.MtfText().startsWith(QStringLiteral("No MTF:")))
      << panel.MtfText().toStdString();
  EXPECT_TRUE(panel.ChartText().startsWith(QStringLiteral("No colour error:")));
  EXPECT_EQ(panel.CharacteriseButton()->text(), QStringLiteral("Characterise…"));
  panel.MtfCheck()->setChecked(false);
  EXPECT_TRUE(panel.MtfText().isEmpty());
  panel.ChartCheck()->setChecked(false);
  window_->VideoWindow()->GrabFrame();
  EXPECT_TRUE(window_->VideoWindow()->PatchOutlines().empty());
}

// Catches a dialog that blocks the window, loses its progress, forgets the registers or the
// report: a run with the cap asked for shows its phases, asks once for the cap, puts the manual
// block back, writes the three files and opens the page.
TEST_F(QualityWindowTest, CharacteriseDialogRunsAndOpensTheReport) {
  OpenAndIdentify();
  window_->Instruments()->SetRegion(FrameRegion{64, 64, 128, 96});
  prompts_.askAnswers = {true};
  window_->Instruments()->Quality()->CharacteriseButton()->click();
  CharacteriseDialog* dialog = window_->Characterisation();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  dialog->DarkChoice()->setCurrentIndex(1);  // ask for the cap
  dialog->SetSteps(4);
  dialog->SetStackFrames(2);
  const std::size_t before = window_->Session().Journal().Size();
  dialog->StartButton()->click();
  EXPECT_TRUE(dialog->Running());
  EXPECT_FALSE(dialog->StartButton()->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !dialog->Running() && !dialog->ResultText().isEmpty(); }, 60000))
      << dialog->PhaseText().toStdString();
  EXPECT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(dialog->Progress()->value(), dialog->Progress()->maximum());
  ASSERT_EQ(opened_.size(), 1u) << dialog->ResultText().toStdString();
  EXPECT_EQ(opened_[0], dialog->ReportPath());
  const std::filesystem::path report(opened_[0]);
  EXPECT_TRUE(std::filesystem::is_regular_file(report));
  EXPECT_TRUE(std::filesystem::is_regular_file(report.parent_path() / "results.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(report.parent_path() / "steps.csv"));
  // The page speaks the window's language (Chinese here).
  ASSERT_FALSE(window_->EnglishUi());
  std::ifstream page(report);
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("传感器特性测试"), std::string::npos);
  EXPECT_TRUE(dialog->OpenReportButton()->isEnabled());
  const std::vector<JournalEntry> sent = window_->Session().Journal().From(before);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(window_->Session().Journal().OriginText(sent.back().origin), kCharacterisationOrigin);
  EXPECT_EQ(sent.back().reg, 0x3F00);  // manual mode off again, last
  EXPECT_EQ(sent.back().value, 0x00);
}

}  // namespace
}  // namespace tessaro

// The remembered settings file: only the values the program writes are taken, an unusable file
// is said so and changes nothing, and a remembered place is fitted to the screen it lands on.
#include "app/window_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

class WindowSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaro-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A file of its own each time: QSettings keeps what it read of a path while the file's size
  // and time look unchanged, and two cases may differ in one character within one second.
  RememberedState LoadText(const std::string& text) {
    const fs::path file = dir_ / ("case" + std::to_string(++files_) + ".conf");
    std::ofstream(file) << text;
    return WindowSettings(QString::fromStdString(file.string())).Load();
  }

  fs::path dir_;
  int files_ = 0;
};

// Catches a value the program never writes taken as a choice ("xx" as English, 17 as Overlay
// on), and a written value not taken.
TEST_F(WindowSettingsFile, OnlyTheWrittenValuesAreTaken) {
  const struct {
    const char* line;
    std::function<bool(const RememberedState&)> holds;
  } cases[] = {
      {"[window]\nenglish=true", [](const RememberedState& s) { return s.english; }},
      {"[window]\nenglish=xx", [](const RememberedState& s) { return !s.english; }},
      {"[window]\nenglish=1", [](const RememberedState& s) { return !s.english; }},
      {"[video]\noverlay=true", [](const RememberedState& s) { return s.overlay; }},
      {"[video]\noverlay=17", [](const RememberedState& s) { return !s.overlay; }},
      {"[audio]\non=yes", [](const RememberedState& s) { return !s.audio; }},
      {"[instruments]\nmarks=TRUE", [](const RememberedState& s) { return !s.marks; }},
      {"[instruments]\nscopes=true", [](const RememberedState& s) { return s.scopes; }},
      {"[instruments]\nscopes=on", [](const RememberedState& s) { return !s.scopes; }},
      {"[instruments]\nzoom=3", [](const RememberedState& s) { return s.zoom == ZoomMode::kTwo; }},
      {"[instruments]\nzoom=3x", [](const RememberedState& s) { return s.zoom == ZoomMode::kFit; }},
      {"[instruments]\nzoom=5", [](const RememberedState& s) { return s.zoom == ZoomMode::kFit; }},
      {"[instruments]\nzoom=-1", [](const RememberedState& s) { return s.zoom == ZoomMode::kFit; }},
      {"[snapshot]\nformat=png",
       [](const RememberedState& s) { return s.snapshotFormat == SnapshotFormat::Png; }},
      {"[snapshot]\nformat=PNG",
       [](const RememberedState& s) { return s.snapshotFormat == SnapshotFormat::Bmp; }},
      {"[window]\ngeometry=@Rect(40 50 1300 950)",
       [](const RememberedState& s) { return s.geometry == QRect(40, 50, 1300, 950); }},
      {"[window]\ngeometry=@Rect(40 50 -3 950)",
       [](const RememberedState& s) { return !s.geometry; }},
      {"[window]\ngeometry=40 50 1300 950", [](const RememberedState& s) { return !s.geometry; }},
      {"[window]\ngeometry=@Size(1300 950)", [](const RememberedState& s) { return !s.geometry; }},
      {"[instruments]\nmeasure=true", [](const RememberedState& s) { return s.measure; }},
      {"[instruments]\nmeasure=1", [](const RememberedState& s) { return !s.measure; }},
      // The region as Save writes it (quoted), and as an edited file may hold it (a list).
      {"[instruments]\nregion=\"16,8,100,50\"",
       [](const RememberedState& s) {
         return s.region == FrameRegion{16, 8, 100, 50};
       }},
      {"[instruments]\nregion=16,8,100,50",
       [](const RememberedState& s) {
         return s.region == FrameRegion{16, 8, 100, 50};
       }},
      {"[instruments]\nregion=\"1820,1030,100,50\"",
       [](const RememberedState& s) {
         return s.region == FrameRegion{1820, 1030, 100, 50};
       }},
      {"[instruments]\nregion=\"1821,0,100,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"0,1031,100,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"16,8,100\"", [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"16,8,100,50,2\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"-16,8,100,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"+16,8,100,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"16,8,0,50\"", [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"0x10,8,100,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"16,8,1e2,50\"", [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"16,8,99999999,50\"",
       [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=\"\"", [](const RememberedState& s) { return !s.region; }},
      {"[instruments]\nregion=whole", [](const RememberedState& s) { return !s.region; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds(LoadText(c.line))) << c.line;
  }
}

// Catches a region that does not come back as it was saved (the file's list syntax mixing it up),
// and one left in the file after it was cleared.
TEST_F(WindowSettingsFile, RegionComesBackAsSaved) {
  const QString file = QString::fromStdString((dir_ / "region.conf").string());
  RememberedState state;
  state.measure = true;
  state.region = FrameRegion{1, 2, 1279, 718};
  WindowSettings(file).Save(state);
  RememberedState loaded = WindowSettings(file).Load();
  EXPECT_TRUE(loaded.measure);
  EXPECT_EQ(loaded.region, state.region);
  state.region.reset();
  WindowSettings(file).Save(state);
  loaded = WindowSettings(file).Load();
  EXPECT_FALSE(loaded.region.has_value());
  EXPECT_EQ(ParseRegionSetting(RegionSettingText(FrameRegion{0, 0, 1920, 1080})),
            (FrameRegion{0, 0, 1920, 1080}));
}

// Catches a settings path that cannot be read taken silently (or, a FIFO, hanging the start),
// a state from it other than the defaults, and a save that writes into or through it.
TEST_F(WindowSettingsFile, AnUnusableFileSaysWhyAndGivesTheDefaults) {
  const fs::path folder = dir_ / "folder.conf";
  fs::create_directory(folder);
  const fs::path fifo = dir_ / "fifo.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {{folder, "is a directory"}, {fifo, "is a FIFO"}};
  RememberedState chosen;
  chosen.english = true;
  chosen.overlay = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const WindowSettings settings(QString::fromStdString(c.path.string()));
    const RememberedState state = settings.Load();
    EXPECT_EQ(state.unusable, c.reason);
    EXPECT_FALSE(state.english);
    EXPECT_FALSE(state.geometry.has_value());
    settings.Save(chosen);  // left alone, and no waiting on a FIFO without a reader
    EXPECT_EQ(settings.Load().unusable, c.reason);
  }
  EXPECT_TRUE(fs::is_empty(folder));

  // Unreadable: only where the test is not root, who reads everything.
  std::ofstream(dir_ / "locked.conf") << "[window]\nenglish=true\n";
  ::chmod((dir_ / "locked.conf").c_str(), 0);
  if (::geteuid() != 0) {
    const RememberedState state =
        WindowSettings(QString::fromStdString((dir_ / "locked.conf").string())).Load();
    EXPECT_EQ(state.unusable, "Permission denied");
    EXPECT_FALSE(state.english);
  }
  // Absent is a first start, not a fault; a file read whole says nothing either.
  EXPECT_TRUE(WindowSettings(QString::fromStdString((dir_ / "none.conf").string()))
                  .Load()
                  .unusable.isEmpty());
  EXPECT_TRUE(LoadText("[window]\nenglish=true\n").unusable.isEmpty());
}

// Catches a remembered place larger than the screen (a 32,767-pixel window with Exit off screen,
// or a 99999 x 99999 one that took gigabytes), one reaching off its screen, and one moved to
// another screen than the one it lands on.
TEST(FitOnScreen, NeverLargerThanTheScreenNorOffIt) {
  const std::vector<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
  const struct {
    const char* name;
    QRect remembered;
    QRect placed;
  } cases[] = {
      {"fits as it is", QRect(40, 50, 1300, 950), QRect(40, 50, 1300, 950)},
      {"too wide", QRect(40, 50, 99999, 600), QRect(0, 50, 1920, 600)},
      {"too large both ways", QRect(0, 0, 99999, 99999), QRect(0, 0, 1920, 1040)},
      {"past the right edge", QRect(1000, 100, 960, 760), QRect(960, 100, 960, 760)},
      {"above and left of it", QRect(-300, -200, 960, 760), QRect(0, 0, 960, 760)},
      {"on the second screen", QRect(2000, 900, 960, 760), QRect(2000, 264, 960, 760)},
      {"second screen, too large", QRect(1950, 10, 3000, 3000), QRect(1920, 0, 1280, 1024)},
      {"mostly on the second screen", QRect(1800, 100, 900, 600), QRect(1920, 100, 900, 600)},
      {"on no screen", QRect(9000, 9000, 960, 760), QRect(960, 280, 960, 760)},
      {"far along the int's range", QRect(2147400000, 0, 2000, 500), QRect(0, 0, 1920, 500)},
  };
  for (const auto& c : cases) EXPECT_EQ(FitOnScreen(c.remembered, screens), c.placed) << c.name;
  EXPECT_EQ(FitOnScreen(QRect(5, 5, 99999, 10), {}), QRect(5, 5, 99999, 10))
      << "no screens: nothing known";
}

// Catches a remembered adapter lost because it was not plugged in for one run, and one kept
// over the operator's own choice.
TEST(AdapterToRemember, AnAbsentAdapterStaysUntilTheOperatorChooses) {
  const struct {
    const char* remembered;
    bool listed;
    const char* selected;
    bool chose;
    const char* kept;
  } cases[] = {
      {"eth2", false, "eth0", false, "eth2"},  // away today: the fallback is not a choice
      {"eth2", false, "eth1", true, "eth1"},   // chosen instead
      {"eth2", true, "eth2", false, "eth2"},  {"eth2", true, "eth0", true, "eth0"},
      {"", false, "eth0", false, "eth0"},  // nothing remembered yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdapterToRemember(c.remembered, c.listed, c.selected, c.chose), c.kept)
        << c.remembered << " " << c.selected;
  }
}

}  // namespace
}  // namespace tessaro

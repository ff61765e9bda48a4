// The OpenGL probe's answer remembered per display: a second start waits for no child, a stale
// answer still leaves the video area able to draw, and bad files fall back to probing. Each
// test runs in its own process, before any QApplication, as the program calls it.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/video/video_presentation.h"
#include "app/video/video_widget.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tessaro {
namespace {

std::string TempFile(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tessaro-probe-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  return (dir / "tessaro" / "gl-probe").string();
}

// Catches a remembered answer that is not written, or a second start that still waits for the
// child instead of re-probing beside the window's start.
TEST(RememberedProbe, SecondStartWaitsForNoChild) {
  const std::string file = TempFile("second");
  StartupPresentation first = StartVideoPresentation(file);
  ASSERT_TRUE(first.waited);
  ASSERT_TRUE(first.presentation.has_value());
  const auto remembered = ReadRememberedProbe(file, DisplayKey());
  ASSERT_TRUE(remembered.has_value());
  EXPECT_EQ(remembered->presentation, *first.presentation);

  StartupPresentation second = StartVideoPresentation(file);
  EXPECT_FALSE(second.waited);
  EXPECT_TRUE(second.background.joinable());  // the re-probe runs beside the start
  if (*first.presentation == VideoPresentation::kSoftware) {
    EXPECT_EQ(second.presentation, VideoPresentation::kSoftware);
  } else {
    EXPECT_FALSE(second.presentation.has_value());  // checked in-process by the widget
  }
  second.background.join();
  const auto again = ReadRememberedProbe(file, DisplayKey());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->presentation, remembered->presentation);
  EXPECT_EQ(again->renderer, remembered->renderer);
  std::filesystem::remove_all(std::filesystem::path(file).parent_path().parent_path());
}

// Catches a stale OpenGL answer (the driver changed to a software one, or went) taken on trust:
// the video area must get what the display can do now, and the file must learn it.
TEST(RememberedProbe, StaleOpenGlAnswerFallsBackAndIsCorrected) {
  const std::string file = TempFile("stale");
  ASSERT_TRUE(RememberProbe(file, DisplayKey(), {VideoPresentation::kOpenGl, "Retired GPU 1.0"}));
  StartupPresentation startup = StartVideoPresentation(file);
  EXPECT_FALSE(startup.waited);
  EXPECT_FALSE(startup.presentation.has_value());
  startup.background.join();
  const auto corrected = ReadRememberedProbe(file, DisplayKey());
  ASSERT_TRUE(corrected.has_value());
  EXPECT_NE(corrected->renderer, "Retired GPU 1.0");

  int argc = 1;
  char name[] = "remembered_probe_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  VideoWidget video;  // the default presentation, checked in this process
  EXPECT_EQ(video.Presentation(), corrected->presentation) << corrected->renderer;
  video.resize(320, 180);
  video.show();
  QApplication::processEvents();
  EXPECT_TRUE(video.CanDraw());
#if defined(__SANITIZE_ADDRESS__)
  // Looked for while the platform is up: the software driver's allocations go with its code.
  __lsan_do_leak_check();
#endif
  std::filesystem::remove_all(std::filesystem::path(file).parent_path().parent_path());
}

// Catches a malformed or foreign line read as an answer, and an unwritable place that stops the
// window from starting (it probes and starts; the next start probes again).
TEST(RememberedProbe, BadFilesMeanProbingAgain) {
  const std::string file = TempFile("bad");
  const std::string display = DisplayKey();
  EXPECT_FALSE(ReadRememberedProbe(file, display).has_value());  // no file
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  struct Case {
    const char* text;
    bool found;
  };
  for (const Case& c : {Case{"garbage without tabs\n", false}, Case{"\tsoftware\tx\n", false},
                        Case{"{d}\tsometimes\tx\n", false}, Case{"{d}\tsoftware\tllvmpipe\n", true},
                        Case{"other\topengl\tx\n{d}\topengl\tGPU\n", true}}) {
    std::string text = c.text;
    for (auto at = text.find("{d}"); at != std::string::npos; at = text.find("{d}"))
      text.replace(at, 3, display);
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(ReadRememberedProbe(file, display).has_value(), c.found) << c.text;
  }
  // Another display's line survives this one's being remembered.
  ASSERT_TRUE(RememberProbe(file, display, {VideoPresentation::kSoftware, "llvmpipe"}));
  ASSERT_TRUE(ReadRememberedProbe(file, "other").has_value());
  EXPECT_EQ(ReadRememberedProbe(file, display)->renderer, "llvmpipe");

  const std::string blocked = TempFile("blocked");
  std::filesystem::create_directories(blocked);  // a folder where the file should be
  EXPECT_FALSE(RememberProbe(blocked, display, {VideoPresentation::kSoftware, "x"}));
  StartupPresentation startup = StartVideoPresentation(blocked);
  EXPECT_TRUE(startup.waited);
  EXPECT_TRUE(startup.presentation.has_value());
  std::filesystem::remove_all(std::filesystem::path(file).parent_path().parent_path());
  std::filesystem::remove_all(std::filesystem::path(blocked).parent_path().parent_path());
}

}  // namespace
}  // namespace tessaro

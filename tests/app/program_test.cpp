// The real program on the X server: started on the simulated board with video running, its
// screen must show the board's colour bars.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Grabs the screen and counts the 4 x 4 blocks near each of the six coloured bars (75 % bars).
constexpr const char* kCountBars = R"PY(
from PIL import ImageGrab
bars = [(191,191,0), (0,191,191), (0,191,0), (191,0,191), (191,0,0), (0,0,191)]
counts = [0] * len(bars)
im = ImageGrab.grab().convert('RGB').reduce(4)  # each pixel: the mean of a 4 x 4 block
for r, g, b in im.getdata():
    for i, (br, bg, bb) in enumerate(bars):
        if abs(r - br) < 40 and abs(g - bg) < 40 and abs(b - bb) < 40:
            counts[i] += 1
print(' '.join(str(c) for c in counts))
)PY";

// A bar of the 1280-pixel picture scaled into the window covers thousands of blocks.
constexpr long kMinBlocks = 500;

std::vector<long> CountBarPixels(const fs::path& script) {
  std::vector<long> counts;
  FILE* pipe = ::popen(("/usr/bin/python3 " + script.string() + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return counts;
  char line[256] = {};
  if (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    long n = 0;
    while (in >> n) counts.push_back(n);
  }
  ::pclose(pipe);
  return counts;
}

// The program as a user starts it shows live video on the simulated board: a broken start-up
// order, a video path that shows nothing or a renderer that never reaches the screen fails here.
TEST(Program, SimulatedBoardShowsColourBarsOnScreen) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  if (std::system("/usr/bin/python3 -c 'from PIL import ImageGrab' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with Pillow is not installed";
  }
  char pattern[] = "/tmp/tessaro-program-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path script = dir / "bars.py";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kCountBars, f);
    std::fclose(f);
  }
  // Nothing on the screen shows the bars before the program does.
  const std::vector<long> before = CountBarPixels(script);
  ASSERT_EQ(before.size(), 6u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The program runs in its own folder (it writes its audio dump there), on the X server.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::unsetenv("QT_QPA_PLATFORM");
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(TESSARO_BINARY, TESSARO_BINARY, "--simulate", "--autostart", nullptr);
    ::_exit(127);
  }

  std::vector<long> counts;
  bool shown = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!shown && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) break;  // ended early
    counts = CountBarPixels(script);
    shown = counts.size() == 6;
    for (long n : counts) shown = shown && n > kMinBlocks;
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  fs::remove_all(dir);

  for (long n : before) EXPECT_LT(n, 10);
  ASSERT_EQ(counts.size(), 6u) << "the program ended or the screen could not be read";
  const char* names[] = {"yellow", "cyan", "green", "magenta", "red", "blue"};
  for (int i = 0; i < 6; ++i) EXPECT_GT(counts[i], kMinBlocks) << names[i] << " bar not on screen";
}

}  // namespace

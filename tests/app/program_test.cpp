// The real program on the X server: started on the simulated board with video running, its
// screen must show the simulated camera's chart, and Ctrl-C or SIGTERM must end it through its
// window's teardown while SDL's audio runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Grabs the screen and counts the 4 x 4 blocks near each of the colour checker's third row as
// the simulated camera shows them with its power-up settings (blue, green, red, yellow,
// magenta, cyan).
constexpr const char* kCountBars = R"PY(
from PIL import ImageGrab
bars = [(38,43,112), (57,149,61), (159,40,46), (227,187,9), (151,57,116), (1,136,170)]
counts = [0] * len(bars)
im = ImageGrab.grab().convert('RGB').reduce(4)  # each pixel: the mean of a 4 x 4 block
for r, g, b in im.getdata():
    for i, (br, bg, bb) in enumerate(bars):
        if abs(r - br) < 40 and abs(g - bg) < 40 and abs(b - bb) < 40:
            counts[i] += 1
print(' '.join(str(c) for c in counts))
)PY";

// A patch of the 1280-pixel picture (74 pixels square) scaled into the window covers a hundred
// blocks or more.
constexpr long kMinBlocks = 60;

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
TEST(Program, SimulatedBoardShowsTheChartOnScreen) {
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
  // Nothing on the screen shows the patches before the program does.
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
  const char* names[] = {"blue", "green", "red", "yellow", "magenta", "cyan"};
  for (int i = 0; i < 6; ++i)
    EXPECT_GT(counts[i], kMinBlocks) << names[i] << " patch not on screen";
}

struct SignalCase {
  const char* name;
  int signalNumber;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// Catches a signal that no longer ends the program (SDL's own handlers only queue a quit event
// that nobody reads) and one that kills it on the spot: with SDL's disk driver playing and the
// video running, the program must end by itself, through its teardown, with 128 + the signal.
TEST_P(ProgramSignal, EndsThroughTheWindowsTeardown) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  char pattern[] = "/tmp/tessaro-signal-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path sdlOutput = dir / "sdl-output.raw";
  const fs::path dump = dir / "test2.pcm";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", sdlOutput.c_str(), 1);
    // Only the way the program ends is looked at here; its own leak check at exit would report
    // the session bus and the unloaded OpenGL driver, which the test entry suppresses.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen((dir / "stderr.txt").c_str(), "w", stderr);
    ::execl(TESSARO_BINARY, TESSARO_BINARY, "--simulate", "--autostart", nullptr);
    ::_exit(127);
  }

  // Up when SDL plays into its file and the board's audio reaches the dump (video running).
  bool up = false;
  bool endedEarly = false;
  const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!up && !endedEarly && std::chrono::steady_clock::now() < upBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    endedEarly = ::waitpid(child, nullptr, WNOHANG) == child;
    up = SizeOf(sdlOutput) > 0 && SizeOf(dump) > 0;
  }
  int status = 0;
  bool ended = endedEarly;
  if (up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child, GetParam().signalNumber);
    const auto endBy = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ended && std::chrono::steady_clock::now() < endBy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ended = ::waitpid(child, &status, WNOHANG) == child;
    }
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  std::ifstream errors(dir / "stderr.txt");
  const std::string stderrText((std::istreambuf_iterator<char>(errors)),
                               std::istreambuf_iterator<char>());
  fs::remove_all(dir);

  ASSERT_FALSE(endedEarly) << "the program ended before the signal: " << stderrText;
  ASSERT_TRUE(up) << "no SDL output or no audio dump within 30 s: " << stderrText;
  ASSERT_TRUE(ended) << "the program was still running 15 s after the signal";
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam().signalNumber);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Hangup", SIGHUP}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace

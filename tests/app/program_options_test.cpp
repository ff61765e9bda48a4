// The program's start-up options as a user gives them: --adapter (an unknown name, and a real
// adapter with --autostart) and --reset-settings, with the settings kept in a test folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "support/veth_board.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The program in its own folder with its settings under it and stderr in a file.
class ProgramOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run)";
    char pattern[] = "/tmp/tessaro-options-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path ConfigFile() const { return dir_ / "config" / "tessaro" / "tessaro.conf"; }

  void Start(std::vector<std::string> args) {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::unsetenv("QT_QPA_PLATFORM");
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      // Qt warns on stderr without a runtime folder; the tests count stderr's lines.
      const fs::path runtime = dir_ / "runtime";
      ::mkdir(runtime.c_str(), 0700);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", (dir_ / "sdl-output.raw").c_str(), 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen((dir_ / "stderr.txt").c_str(), "w", stderr);
      std::vector<char*> argv{const_cast<char*>(TESSARO_BINARY)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(TESSARO_BINARY, argv.data());
      ::_exit(127);
    }
  }

  // Waits for the program's end; its exit status, or -1 when it was still running.
  int WaitForExit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (::waitpid(child_, nullptr, WNOHANG) == child_) {
        child_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  fs::path dir_;
  pid_t child_ = -1;
};

// A mistyped adapter name must not start the window on another adapter: one line naming what
// exists, exit status 2.
TEST_F(ProgramOptions, UnknownAdapterIsOneLineAndExitTwo) {
  Start({"--adapter", "no-such-adapter0"});
  EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 2);
  const std::string errors = ReadAll(dir_ / "stderr.txt");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("no-such-adapter0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("sim"), std::string::npos)
      << "the simulated board is always listed: " << errors;
}

// --adapter with --autostart on a real interface: the board on the veth pair's far end streams,
// and the program's audio dump grows only when it opened that adapter and started the video.
TEST_F(ProgramOptions, AdapterWithAutostartOpensItAndStartsVideo) {
  tessaro::testing::VethBoard board;
  if (!board.Start()) GTEST_SKIP() << tessaro::testing::kNeedsNetAdmin;
  ASSERT_TRUE(board.Running()) << board.Error();
  Start({"--adapter", board.NearEnd(), "--autostart"});
  const bool streaming =
      WaitFor([&] { return SizeOf(dir_ / "test2.pcm") > 0; }, std::chrono::seconds(30));
  ::kill(child_, SIGTERM);
  EXPECT_EQ(WaitForExit(std::chrono::seconds(15)), 128 + SIGTERM);
  EXPECT_TRUE(streaming) << ReadAll(dir_ / "stderr.txt");
  // The adapter opened is the one remembered for the next start.
  EXPECT_NE(ReadAll(ConfigFile()).find(board.NearEnd()), std::string::npos);
}

// --reset-settings forgets a remembered language: the window ends as a first start would save.
TEST_F(ProgramOptions, ResetSettingsStartsAsTheFirstTime) {
  fs::create_directories(ConfigFile().parent_path());
  std::ofstream(ConfigFile()) << "[window]\nenglish=true\n[link]\nadapter=sim\n";
  Start({"--reset-settings"});
  // SDL's disk output is opened by the window: the program is up and takes SIGTERM through it.
  ASSERT_TRUE(
      WaitFor([&] { return fs::exists(dir_ / "sdl-output.raw"); }, std::chrono::seconds(30)))
      << ReadAll(dir_ / "stderr.txt");
  ::kill(child_, SIGTERM);
  EXPECT_EQ(WaitForExit(std::chrono::seconds(15)), 128 + SIGTERM);
  const std::string settings = ReadAll(ConfigFile());
  EXPECT_NE(settings.find("english=false"), std::string::npos) << settings;
}

// Catches an option value or an argument after "--" taken for a request of help or version (the
// program would then start without a window), and a request not seen.
TEST(ProgramHelp, OnlyHelpAndVersionAreAnsweredWithoutADisplay) {
  const struct {
    std::vector<std::string> args;
    bool asks;
  } cases[] = {
      {{}, false},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"-?"}, true},
      {{"--help-all"}, true},
      {{"--version"}, true},
      {{"-v"}, true},
      {{"--simulate", "--version"}, true},
      {{"--adapter", "--help"}, false},
      {{"--adapter=--help"}, false},
      {{"--", "--help"}, false},
      {{"--autostart"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"tessaro"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(tessaro::AsksForHelpOrVersion(static_cast<int>(argv.size()), argv.data()), c.asks)
        << (c.args.empty() ? std::string("(none)") : c.args.front());
  }
}

// Catches a program that needs a display to say how it is used or which version it is: without
// one it must answer --help and --version all the same, on stdout, with exit status 0.
TEST(ProgramHelp, HelpAndVersionNeedNoDisplay) {
  const struct {
    const char* option;
    std::vector<std::string> says;
  } cases[] = {
      {"--help", {"Usage:", "--adapter", "--simulate", "--reset-settings", "--version"}},
      {"--version", {"tessaro "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
        "ASAN_OPTIONS=detect_leaks=0 " + TESSARO_BINARY + " " + c.option + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const std::string& text : c.says)
      EXPECT_NE(output.find(text), std::string::npos) << text << " in:\n" << output;
  }
}

}  // namespace

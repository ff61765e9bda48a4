// A program started in the background for the tests of the programs themselves: its output goes
// to files, its standard input may come from a descriptor, and a wait has a deadline after which
// the program is killed (a test of "ends on time" must fail, not hang).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"

extern char** environ;

namespace tessaro::testing {

// Where a program's standard input and output come from, when not the defaults (no input, the
// output to a file of the test).
struct Redirect {
  int stdinFd = -1;
  int stdoutFd = -1;
  std::string stdoutPath{};
};

class Process {
 public:
  Process(std::vector<std::string> args, const TempDir& dir, const std::string& name,
          const Redirect& redirect = {})
      : outPath_(redirect.stdoutPath.empty() ? dir.File(name + ".out") : redirect.stdoutPath),
        errPath_(dir.File(name + ".err")) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (redirect.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, redirect.stdinFd, 0);
    if (redirect.stdoutFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, redirect.stdoutFd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    started_ = std::chrono::steady_clock::now();
  }
  ~Process() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }
  void Interrupt() { Signal(SIGINT); }
  void Signal(int signal) {
    if (pid_ > 0 && !waited_) kill(pid_, signal);
  }
  // The exit status; -1 when it did not exit normally.
  int Wait() {
    if (pid_ <= 0) return -1;
    if (!waited_) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Reap(status);
    }
    return code_;
  }
  // The exit status if the program ends within `patience`; otherwise it is killed and -2 given.
  int WaitFor(std::chrono::milliseconds patience) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!waited_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        Reap(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        Wait();
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }
  // True once the program has its own handler for `signal` (what the kernel says of it): a
  // signal sent before that would end it the default way, not as the program handles it.
  bool Catches(int signal) const {
    if (pid_ <= 0 || waited_) return false;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return ((mask >> (signal - 1)) & 1u) != 0;
    }
    return false;
  }
  // From the start to the end of the program, once it ended.
  std::chrono::milliseconds Ran() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  }
  std::string Out() const { return Text(outPath_); }
  std::string Err() const { return Text(errPath_); }

 private:
  void Reap(int status) {
    waited_ = true;
    ended_ = std::chrono::steady_clock::now();
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Text(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
  }
  std::string outPath_, errPath_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int code_ = -1;
  std::chrono::steady_clock::time_point started_, ended_;
};

}  // namespace tessaro::testing

// What a user waits for at the command line, start to exit, over a veth pair with tessaro-sim
// streaming 1080p30 on its far end: `tessaro-cli snapshot` against a bare libpcap program that
// waits for the third whole frame and writes the same BMP (bare_snapshot), and `tessaro-cli
// write-reg`, a command that only sends, against a bare packet socket sending the same frames
// (bare_send); and the resident memory of `tessaro-cli watch` beside tcpdump's. Runs alternate, so
// a change of machine load hits both.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/veth_pair.h"

extern "C" char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(std::vector<std::string> args, bool quiet = true) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Milliseconds from the start of the command to its exit; -1 when it failed.
double TimeCommand(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Resident memory of a running command after `settleMs`, in MB; -1 when it could not be read.
// With `interrupt` it is then stopped by SIGINT (a program that runs until interrupted).
double ResidentMb(const std::vector<std::string>& args, int settleMs, bool interrupt) {
  const pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  double mb = -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) mb = std::atof(line.c_str() + 6) / 1024.0;
  }
  if (interrupt) kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  return mb;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main() {
  auto veth = tessaro::testing::MakeVethPair();
  if (!veth) {
    std::printf("veth pair: %s\n", tessaro::testing::kNeedsNetAdmin);
    return 0;
  }
  const char* env = std::getenv("TESSARO_BENCH_RUNS");
  const int runs = env != nullptr ? std::max(1, std::atoi(env)) : 15;
  const pid_t sim = Spawn({TESSARO_SIM_PATH, "--1080p", "--fps", "30", veth->FarEnd()});
  if (sim < 0) {
    std::printf("tessaro-sim could not be started\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  char dir[] = "/tmp/command_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string ours = std::string(dir) + "/ours.bmp", bare = std::string(dir) + "/bare.bmp";
  const std::string near = veth->NearEnd();

  std::vector<double> snapshot, bareSnapshot, writeReg, bareSend;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const double a = TimeCommand({TESSARO_CLI_PATH, "snapshot", "-i", near, ours});
    const double b = TimeCommand({BARE_SNAPSHOT_PATH, near, bare});
    const double c = TimeCommand({TESSARO_CLI_PATH, "write-reg", "-i", near, "0x3109", "0x84"});
    const double d = TimeCommand({BARE_SEND_PATH, near});
    for (auto [ms, into] :
         {std::pair{a, &snapshot}, {b, &bareSnapshot}, {c, &writeReg}, {d, &bareSend}}) {
      if (ms < 0) {
        ++failures;
      } else {
        into->push_back(ms);
      }
    }
  }
  const double watchMb =
      ResidentMb({TESSARO_CLI_PATH, "watch", "-i", near, "--seconds", "3"}, 2000, false);
  const double smallMb = ResidentMb(
      {TESSARO_CLI_PATH, "watch", "-i", near, "--seconds", "3", "--buffer-mib", "4"}, 2000, false);
  const double tcpdumpMb =
      ResidentMb({"/usr/bin/tcpdump", "-i", near, "-w", "/dev/null"}, 2000, true);
  kill(sim, SIGINT);
  waitpid(sim, nullptr, 0);
  std::remove(ours.c_str());
  std::remove(bare.c_str());
  rmdir(dir);

  const double s = Median(snapshot), b = Median(bareSnapshot), w = Median(writeReg),
               bs = Median(bareSend);
  std::printf("Start to exit over a veth pair, tessaro-sim at 1080p30, median of %d runs:\n", runs);
  std::printf("  tessaro-cli snapshot:  %6.1f ms (%.1f..%.1f)\n", s,
              *std::min_element(snapshot.begin(), snapshot.end()),
              *std::max_element(snapshot.begin(), snapshot.end()));
  std::printf("  bare libpcap snapshot: %6.1f ms; ratio %.2f (goal <= 1.2)\n", b, s / b);
  std::printf("  tessaro-cli write-reg: %6.1f ms (%.1f..%.1f) (goal <= 20 ms)\n", w,
              *std::min_element(writeReg.begin(), writeReg.end()),
              *std::max_element(writeReg.begin(), writeReg.end()));
  std::printf("  bare packet socket sending the same two frames: %.1f ms; ratio %.2f\n", bs,
              w / bs);
  std::printf(
      "Resident memory at 1080p30: tessaro-cli watch %.1f MB, with --buffer-mib 4 %.1f MB; "
      "tcpdump -w /dev/null (its 2 MiB buffer) %.1f MB\n",
      watchMb, smallMb, tcpdumpMb);
  if (failures != 0) std::printf("  %d runs failed and are left out\n", failures);
  return 0;
}

// tessaro-cli: the bench actions of the camera board from a shell, with exit codes.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  // The first Ctrl-C ends watch, record, snapshot or upgrade cleanly (a PTZ hold still releases).
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  tessaro::CliEnvironment env = tessaro::DefaultCliEnvironment();
  env.interrupted = &interrupted;
  env.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  return tessaro::RunCliCommandLine(args, env, std::cout, std::cerr);
}

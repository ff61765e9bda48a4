// tessaro-cli: the bench actions of the camera board from a shell, with exit codes.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_runner.h"
#include "cli/output_stream.h"

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) end every command
  // cleanly: a PTZ hold still releases, load-table stops between writes, record keeps what it
  // wrote whole under its name. A closed output is that output's failure, reported as such,
  // not a death by SIGPIPE in the middle of a send.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  tessaro::CliEnvironment env = tessaro::DefaultCliEnvironment();
  env.interrupted = &interrupted;
  env.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  // Results go straight to the descriptor, so that a lost output is noticed with its reason.
  tessaro::DescriptorOutputBuffer outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  // Help and the version need no adapter; everything else is the runner's.
  tessaro::CliArgs parsed;
  std::string error;
  if (tessaro::ParseCliArgs(args, parsed, error) == 0 &&
      tessaro::WriteCliInformation(parsed, out)) {
    if (const std::string failure = tessaro::OutputFailure(out); !failure.empty()) {
      std::cerr << "tessaro-cli: writing to standard output failed: " << failure << '\n';
      return tessaro::kExitFailure;
    }
    return tessaro::kExitOk;
  }
  return tessaro::RunCliCommandLine(args, env, out, std::cerr);
}

// tessaro-sim as a user runs it: one-line errors, and a run on a veth pair that reports what the
// host sent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "link/command_frame.h"
#include "link/pcap_capture.h"
#include "support/veth_pair.h"

namespace tessaro {
namespace {

struct ProgramRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

ProgramRun RunProgram(const std::string& arguments) {
  ProgramRun run;
  const std::string command = std::string(TESSARO_SIM_PROGRAM) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Catches errors that pass silently, end with status 0, or bury the reason in several lines.
TEST(SimProgram, BadStartsGiveOneLineAndFailure) {
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"", "no interface given"},
      {"--fps ten eth0", "--fps"},
      {"--geometry 640x480 eth0", "--geometry"},
      {"--drop-ratio 1.5 eth0", "--drop-ratio"},
      {"--bogus eth0", "unknown option"},
      {"tessaro-no-such-if0", "tessaro-no-such-if0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(Lines(run.output), 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// Catches a missing privilege reported as something else (the user must learn what to grant).
TEST(SimProgram, MissingPrivilegeIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root to drop privileges";
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  const std::string asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
  FILE* pipe = popen((asNobody + TESSARO_SIM_PROGRAM + " --seconds 1 " + veth->FarEnd() + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[1024];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  if (output.find("setpriv") != std::string::npos) GTEST_SKIP() << "setpriv unusable: " << output;
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(Lines(output), 1) << output;
  EXPECT_NE(output.find("CAP_NET_RAW"), std::string::npos) << output;
}

// Catches a program that does not hear the host or does not say what it heard.
TEST(SimProgram, RunOnVethLogsTheHostsCommand) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  ProgramRun run;
  std::thread program([&] { run = RunProgram("--seconds 2 --fps 5 --log " + veth->FarEnd()); });
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  ASSERT_NE(host.handle, nullptr) << host.error;
  // Wait for the board's first packet, so the command is not sent before it listens.
  CapturedFrame frame;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (host.handle->Next(frame) != kNextFrame && std::chrono::steady_clock::now() < deadline) {
  }
  CommandFrame command = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  SendCommandFrame(host.handle.get(), command);
  program.join();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("register write: bus 0x60 reg 0x3109 = 0x84\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("1 register writes"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tessaro

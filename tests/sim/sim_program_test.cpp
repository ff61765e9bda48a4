// tessaro-sim as a user runs it: one-line errors, its version, and a run on a veth pair that
// reports what the host sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Catches errors that pass silently, end with status 0, or bury the reason in several lines.
TEST(SimProgram, BadStartsGiveOneLineAndFailure) {
  const struct {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"", 2, "no interface given"},
      {"--geometry 640x480 eth0", 2, "--geometry"},
      {"--bogus eth0", 2, "unknown option --bogus"},
      {"eth0 --fps", 2, "--fps needs a value"},
      {"tessaro-no-such-if0", 1, "tessaro-no-such-if0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Lines(run.output), 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// Catches an option value taken in part, out of its range, or read without bounds: a crash, an
// exhausted memory, NaN or a negative line number accepted. Every one is refused before the
// interface is opened, with exit status 2 and one line.
TEST(SimProgram, OptionsAreCheckedWholeAndAgainstTheirRange) {
  char pattern[] = "/tmp/tessaro-sim-options-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string fifo = dir + "/image.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: one byte more than 65535 blocks of 64 bytes.
  const std::string large = dir + "/large.bin";
  std::ofstream{large};
  std::filesystem::resize_file(large, 65535 * 64 + 1);
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"--fps ten", "bad value for --fps: 'ten' (a whole number 0..1000)"},
      {"--fps 99999999999", "bad value for --fps"},
      {"--fps -1", "bad value for --fps"},
      {"--fps 5x", "bad value for --fps"},
      {"--type 256", "bad value for --type"},
      {"--drop-ratio nan", "bad value for --drop-ratio: 'nan' (a fraction 0..1)"},
      {"--drop-ratio inf", "bad value for --drop-ratio"},
      {"--drop-ratio 1.5", "bad value for --drop-ratio"},
      {"--drop-ratio -0.1", "bad value for --drop-ratio"},
      {"--drop-ratio ' 0.5'", "bad value for --drop-ratio"},
      {"--drop-left -5", "bad value for --drop-left: '-5' (line numbers 0..1080"},
      {"--drop-right 5,,6", "bad value for --drop-right"},
      {"--truncate 1081", "bad value for --truncate"},
      {"--truncate-length 0", "bad value for --truncate-length"},
      {"--foreign 99999999999", "bad value for --foreign: '99999999999' (frame lengths 1..65535"},
      {"--foreign 60,", "bad value for --foreign"},
      {"--alarm-period 99999999999", "bad value for --alarm-period"},
      {"--seconds -3", "bad value for --seconds"},
      {"--expect-image " + dir, "--expect-image " + dir + ": is a directory"},
      {"--expect-image /dev/zero", "--expect-image /dev/zero: is a device"},
      {"--expect-image " + fifo, "--expect-image " + fifo + ": is a FIFO"},
      {"--expect-image " + large, "is 4194241 bytes; an upgrade carries at most 4194240"},
      {"--expect-image " + dir + "/none.bin", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(c.arguments + " tessaro-no-such-if0");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Lines(run.output), 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(dir);
}

// Catches --version taken for the firmware option (asking for a value), and the firmware version
// lost under either name: --firmware-version, or the --version N that scripts already use. A
// run that gets past the options fails at the interface instead, with status 1.
TEST(SimProgram, VersionAloneIsTheProgramsAndWithANumberTheFirmwares) {
  const ProgramRun version = RunProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.output, std::regex("tessaro-sim [0-9]+(\\.[0-9]+)+\n")))
      << version.output;
  EXPECT_EQ(RunProgram("--fps 5 --version tessaro-no-such-if0").output, version.output)
      << "a name after --version is no firmware version";
  const struct {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"--firmware-version 7", 1, "tessaro-no-such-if0"},
      {"--version 7", 1, "tessaro-no-such-if0"},
      {"--version 0x10", 1, "tessaro-no-such-if0"},
      {"--firmware-version 256", 2, "bad value for --firmware-version: '256'"},
      {"--version 256", 2, "bad value for --version: '256'"},
      {"--firmware-version seven", 2, "bad value for --firmware-version: 'seven'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(c.arguments + " tessaro-no-such-if0");
    EXPECT_EQ(run.status, c.status);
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
  FILE* pipe = popen(
      (asNobody + TESSARO_SIM_PROGRAM + " --seconds 1 " + veth->FarEnd() + " 2>&1").c_str(), "r");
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
  std::thread program([&] {
    run = RunProgram("--seconds 2 --fps 5 --firmware-version 9 --log " + veth->FarEnd());
  });
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  ASSERT_NE(host.handle, nullptr) << host.error;
  // Wait for the board's first packet, so the command is not sent before it listens.
  CapturedFrame frame;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (host.handle->Next(frame) != kNextFrame && std::chrono::steady_clock::now() < deadline) {
  }
  CommandFrame command = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  EXPECT_TRUE(SendCommandFrame(host.handle.get(), command).Ok());
  program.join();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("register write: bus 0x60 reg 0x3109 = 0x84\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("1 register writes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(", version 9, "), std::string::npos) << run.output;
}

// Catches a log that reaches a file only in blocks or at the end: with stdout redirected to a
// file, each command's line is there while the board still runs.
TEST(SimProgram, LogLinesReachAFileAtOnce) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-simlog-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path log = std::filesystem::path(pattern) / "board.log";
  std::atomic<bool> ended{false};
  std::thread program([&] {
    const std::string command = std::string(TESSARO_SIM_PROGRAM) + " --seconds 8 --fps 5 --log " +
                                veth->FarEnd() + " > " + log.string() + " 2>&1";
    (void)std::system(command.c_str());
    ended = true;
  });
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  ASSERT_NE(host.handle, nullptr) << host.error;
  CapturedFrame frame;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (host.handle->Next(frame) != kNextFrame && std::chrono::steady_clock::now() < deadline) {
  }
  auto logText = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const int reg : {0x3109, 0x310A}) {
    CommandFrame command = MakeRegisterWriteFrame(0x60, reg, 0x84);
    ASSERT_TRUE(SendCommandFrame(host.handle.get(), command).Ok());
    char line[64];
    std::snprintf(line, sizeof line, "register write: bus 0x60 reg 0x%04X = 0x84\n", reg);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (logText().find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(logText().find(line), std::string::npos) << logText();
    EXPECT_FALSE(ended.load()) << "the board ran out before the line was looked for";
  }
  program.join();
  EXPECT_NE(logText().find("2 register writes"), std::string::npos) << logText();
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tessaro

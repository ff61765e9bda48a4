// tessaro-cli characterize on the simulated board: a bad sweep file and --dark ask without a
// terminal refused before anything is sent, and Ctrl-C between steps putting back what the
// sweep changed, every write in the journal file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli/cli_sim_bench.h"
#include "cli/cli_test_support.h"

namespace tessaro {
namespace {

using testing::TempDir;

// Catches a sweep or a dark method that cannot work being started anyway: the command fails
// in one line naming the cause, and nothing reaches the board or the journal.
TEST(CliCharacterizeTest, RefusedBeforeAnythingIsSent) {
  TempDir dir;
  std::ofstream(dir.File("bad.sweep")) << "name x\nmanual 0x3F00 3\nstep 0.001 0x10\n";
  SimBench bench;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"characterize", "-i", "sim", "--type", "5", "--sweep", dir.File("bad.sweep"), "--report",
        dir.File("r"), "--journal", dir.File("j.txt")},
       "bad.sweep line 3: step needs ADDR VALUE pairs"},
      {{"characterize", "-i", "sim", "--type", "5", "--sweep", dir.File("none.sweep"), "--report",
        dir.File("r")},
       "cannot read the sweep"},
      {{"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated", "--dark", "ask",
        "--report", dir.File("r")},
       "--dark ask needs a terminal"},
  };
  for (const Case& c : cases) {
    const auto r = bench.Run(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(bench.Sim().Commands().RegisterWrites().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("r")));
}

// Catches Ctrl-C leaving the sensor in manual mode or the journal without the writes: the run
// stops between steps, says so, and the journal file ends with the manual block turned off.
TEST(CliCharacterizeTest, CtrlCStopsAndPutsBackTheRegisters) {
  TempDir dir;
  SimBench bench;
  // Ctrl-C once the run has begun to write (a starved machine takes a while to get there).
  std::thread press([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bench.Sim().Commands().RegisterWrites().empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bench.Interrupted() = true;
  });
  const auto r =
      bench.Run({"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated", "--steps",
                 "40", "--report", dir.File("r"), "--journal", dir.File("j.txt")});
  press.join();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("stopped after"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("back as they were"), std::string::npos) << r.err;
  const std::vector<std::string> lines = testing::Lines([&] {
    std::ifstream file(dir.File("j.txt"));
    return std::string(std::istreambuf_iterator<char>(file), {});
  }());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front().rfind("{0x3F00,0x03},", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("{0x3F00,0x00},", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("Characterisation"), std::string::npos) << lines.back();
  EXPECT_FALSE(std::filesystem::exists(dir.File("r") + "/report.html"));
}

}  // namespace
}  // namespace tessaro

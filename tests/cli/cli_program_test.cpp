// The tessaro-cli program as a shell runs it, without a network: real signals, FIFOs and pipes
// as capture inputs, standard output that cannot be written, and paths that are not regular
// files. Every run has a deadline, so a command that does not end fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/cli_process.h"
#include "cli/cli_test_support.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::Process;
using testing::Redirect;
using testing::TempDir;

std::vector<std::string> Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TESSARO_CLI_PATH);
  return args;
}

// Replaces every "DIR" in `text` by `dir`.
std::string Expand(std::string text, const std::string& dir) {
  for (auto at = text.find("DIR"); at != std::string::npos;
       at = text.find("DIR", at + dir.size())) {
    text.replace(at, 3, dir);
  }
  return text;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What a writer has put into the input when the command is asked to stop.
enum class Written {
  kNothing,      // the writer is there but has sent nothing, not even the file header
  kHalfARecord,  // the header, one whole record and half of the next
};

// Where the capture comes from: a FIFO named by file:PATH, or a pipe on standard input.
enum class Source { kFifo, kStdin };

struct StopCase {
  const char* name;
  std::vector<std::string> args;  // "IN" is replaced by the -i name, "DIR" by the test's folder
  Source source;
  Written written;
  int signal;        // 0: the command's own limit ends it
  int code;          // the exit status it must end with
  const char* says;  // a part of what it must print on stderr ("" for nothing)
};

class CliStopTest : public ::testing::TestWithParam<StopCase> {};

// Catches a command that waits in a read of a quiet FIFO or pipe (libpcap's blocking read) past
// its --seconds or --timeout, or ignores SIGINT and SIGTERM there.
TEST_P(CliStopTest, EndsOnTimeWhileTheWriterKeepsQuiet) {
  const StopCase& c = GetParam();
  TempDir dir;
  int writer = -1;
  int reader = -1;
  std::string input;
  if (c.source == Source::kFifo) {
    input = dir.File("in.fifo");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never blocks its open
  } else {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    reader = ends[0];
    writer = ends[1];
    input = "-";
  }
  ASSERT_GE(writer, 0);
  if (c.written == Written::kHalfARecord) {
    auto bytes = testing::CaptureFileBytes(testing::VideoPackets(2));
    bytes.resize(bytes.size() - kLayout720.minLength / 2);
    ASSERT_TRUE(WriteAll(writer, bytes));
  }
  std::vector<std::string> args = c.args;
  for (auto& arg : args) {
    if (arg == "IN") arg = "file:" + input;
    arg = Expand(arg, dir.Path());
  }
  Process cli(Cli(args), dir, "cli", Redirect{.stdinFd = reader});
  ASSERT_TRUE(cli.Started());
  if (c.signal != 0) {
    // Signalled a second into the quiet spell that follows what it read, once it handles the
    // signal: a starved machine takes a while to start it and to read.
    auto unread = [&] {
      int bytes = 0;
      return ::ioctl(writer, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    ASSERT_TRUE(testing::WaitUntil([&] { return cli.Catches(c.signal) && unread() == 0; }))
        << unread() << " bytes unread: " << cli.Err();
    std::this_thread::sleep_for(1s);
    cli.Signal(c.signal);
  }
  const int code = cli.WaitFor(10s);
  ::close(writer);
  if (reader >= 0) ::close(reader);
  ASSERT_NE(code, -2) << "still running after 10 s: " << cli.Err();
  EXPECT_EQ(code, c.code) << cli.Err();
  EXPECT_LT(cli.Ran(), 5s);
  const std::string err = cli.Err();
  if (std::string(c.says).empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(Expand(c.says, dir.Path())), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliStopTest,
    ::testing::Values(StopCase{"WatchQuietFifoSeconds",
                               {"watch", "-i", "IN", "--seconds", "1"},
                               Source::kFifo,
                               Written::kNothing,
                               0,
                               0,
                               ""},
                      StopCase{"WatchFifoMidRecordSeconds",
                               {"watch", "-i", "IN", "--seconds", "1"},
                               Source::kFifo,
                               Written::kHalfARecord,
                               0,
                               0,
                               ""},
                      StopCase{"WatchStdinMidRecordSigint",
                               {"watch", "-i", "IN"},
                               Source::kStdin,
                               Written::kHalfARecord,
                               SIGINT,
                               0,
                               ""},
                      StopCase{"WatchQuietFifoSigterm",
                               {"watch", "-i", "IN", "--seconds", "30"},
                               Source::kFifo,
                               Written::kNothing,
                               SIGTERM,
                               1,
                               "interrupted after "},
                      StopCase{"SnapshotFifoMidRecordTimeout",
                               {"snapshot", "-i", "IN", "--timeout", "1", "DIR/x.bmp"},
                               Source::kFifo,
                               Written::kHalfARecord,
                               0,
                               1,
                               "timed out after 0 complete frames"},
                      StopCase{"SnapshotQuietStdinSigint",
                               {"snapshot", "-i", "IN", "--timeout", "30", "DIR/x.bmp"},
                               Source::kStdin,
                               Written::kNothing,
                               SIGINT,
                               1,
                               "interrupted after 0 complete frames"},
                      StopCase{"RecordFifoMidRecordSeconds",
                               {"record", "-i", "IN", "--seconds", "1", "DIR/x.pcap"},
                               Source::kFifo,
                               Written::kHalfARecord,
                               0,
                               0,
                               ""},
                      StopCase{"RecordQuietStdinSigterm",
                               {"record", "-i", "IN", "--seconds", "30", "DIR/x.pcap"},
                               Source::kStdin,
                               Written::kNothing,
                               SIGTERM,
                               1,
                               "interrupted after 0 frames; nothing written to DIR/x.pcap"},
                      StopCase{"RecordFifoMidRecordSigint",
                               {"record", "-i", "IN", "--seconds", "30", "DIR/x.pcap"},
                               Source::kFifo,
                               Written::kHalfARecord,
                               SIGINT,
                               1,
                               "interrupted after 1 frames"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a capture on standard input that is not read as it arrives: every record a writer
// has sent is counted while the writer stays open, and the watch still ends at --seconds.
TEST(CliProgramTest, StandardInputIsReadAsItArrives) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Process cli(Cli({"watch", "-i", "file:-", "--seconds", "2", "--json"}), dir, "cli",
              Redirect{.stdinFd = ends[0]});
  ::close(ends[0]);
  // Header and records in pieces that split records, as a buffered writer hands them over.
  const auto bytes = testing::CaptureFileBytes(testing::VideoPackets(300));
  for (std::size_t at = 0; at < bytes.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
    ASSERT_TRUE(WriteAll(ends[1], {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n)}));
  }
  const int code = cli.WaitFor(10s);
  ::close(ends[1]);
  ASSERT_EQ(code, 0) << cli.Err();
  EXPECT_LT(cli.Ran(), 5s);
  const auto lines = testing::Lines(cli.Out());
  ASSERT_EQ(lines.size(), 2u) << cli.Out();
  EXPECT_EQ(testing::JsonNumber(lines.back(), "packets"), 300);
  EXPECT_EQ(testing::JsonText(lines.back(), "type_name"), "NT99141");
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" is the test's folder (with in.fifo, raw.pcap, image.bin)
  bool rawOnStdin;                // the Linux cooked capture comes on standard input
  const char* says;
};

class CliRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Catches an input that blocks the open (a FIFO without a writer), never ends (a device), or is
// read although it is not an Ethernet capture, instead of one clear line and exit 1 at once.
TEST_P(CliRefusalTest, RefusesWithOneLine) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("in.fifo").c_str(), 0600), 0);
  const auto raw =
      testing::CaptureFileBytes(testing::VideoPackets(4), testing::kLinkTypeLinuxCooked);
  testing::WriteBytes(dir.File("raw.pcap"), raw);
  testing::WriteBytes(dir.File("image.bin"), testing::RandomImage(1000, 1));
  int ends[2] = {-1, -1};
  if (c.rawOnStdin) {
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_TRUE(WriteAll(ends[1], raw));
  }
  std::vector<std::string> args = c.args;
  for (auto& arg : args) arg = Expand(arg, dir.Path());
  Process cli(Cli(args), dir, "cli", Redirect{.stdinFd = ends[0]});
  const int code = cli.WaitFor(10s);
  for (int fd : ends) {
    if (fd >= 0) ::close(fd);
  }
  ASSERT_NE(code, -2) << "still running after 10 s";
  EXPECT_EQ(code, 1) << cli.Err();
  const std::string err = cli.Err();
  EXPECT_NE(err.find(Expand(c.says, dir.Path())), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("in.fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusalTest,
    ::testing::Values(
        RefusalCase{"TableFifo",
                    {"load-table", "-i", "sim", "DIR/in.fifo"},
                    false,
                    "cannot read table file DIR/in.fifo: is a FIFO"},
        RefusalCase{"TableDevice",
                    {"load-table", "-i", "sim", "/dev/zero"},
                    false,
                    "cannot read table file /dev/zero: is a device"},
        RefusalCase{"TableDirectory",
                    {"load-table", "-i", "sim", "DIR"},
                    false,
                    "cannot read table file DIR: is a directory"},
        RefusalCase{"ImageFifo",
                    {"upgrade", "-i", "sim", "DIR/in.fifo"},
                    false,
                    "cannot read image DIR/in.fifo: is a FIFO"},
        RefusalCase{"CaptureDirectory",
                    {"watch", "-i", "file:DIR", "--seconds", "1"},
                    false,
                    "cannot open file:DIR: DIR: is a directory"},
        RefusalCase{"CookedCaptureFile",
                    {"watch", "-i", "file:DIR/raw.pcap", "--seconds", "1"},
                    false,
                    "a capture of link type LINUX_SLL, not Ethernet"},
        RefusalCase{"CookedCaptureOnStdin",
                    {"record", "-i", "file:-", "--seconds", "5", "DIR/x.pcap"},
                    true,
                    "reading from file:- failed: a capture of link type LINUX_SLL, not Ethernet"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches results lost on a full output reported as success, or a watch that goes on counting
// for nobody.
TEST(CliProgramTest, UnwritableOutputIsAFailureWithItsReason) {
  const std::vector<std::vector<std::string>> commands = {
      {"watch", "-i", "sim", "--json"},
      {"write-reg", "-i", "sim", "1", "2"},
      {"adapters"},
      {"--help"},
      {"help", "watch"},
      {"--version"},
  };
  TempDir dir;
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Process cli(Cli(args), dir, args[0], Redirect{.stdoutPath = "/dev/full"});
    const int code = cli.WaitFor(10s);
    ASSERT_NE(code, -2) << "still running after 10 s";
    EXPECT_EQ(code, 1);
    EXPECT_NE(cli.Err().find("writing to standard output failed: No space left on device\n"),
              std::string::npos)
        << cli.Err();
  }
}

// Catches a snapshot that replaces a device node, FIFO or directory at its path with a file, or
// fails without saying why (the reproduction was "snapshot -i sim /dev/null" as root).
TEST(CliProgramTest, SnapshotLeavesWhatIsNotARegularFile) {
  TempDir dir;
  struct Target {
    std::string name;
    const char* kind;
  };
  std::vector<Target> targets = {{"fifo", "is a FIFO"}, {"folder", "is a directory"}};
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  // A private copy of the null device: the real one must never be put at risk.
  if (::mknod(dir.File("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    targets.push_back({"null", "is a device"});
  } else {
    std::cout << "device node case skipped: mknod needs root (" << std::strerror(errno) << ")\n";
  }
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    const std::string path = dir.File(target.name);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    Process cli(Cli({"snapshot", "-i", "sim", path}), dir, "cli-" + target.name);
    ASSERT_EQ(cli.WaitFor(20s), 1) << cli.Err();
    EXPECT_EQ(cli.Err(), "tessaro-cli: cannot write " + path + ": " + target.kind + "\n");
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  // Nothing else appeared beside them (no temporary file left behind).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".out") && !name.ends_with(".err")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const Target& target : targets) expected.push_back(target.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

// Catches a recording that goes on for its whole --seconds on a full disk and says only "write
// error": it must stop at the first failed write, name it, and keep the earlier file.
TEST(CliProgramTest, RecordOnAFullDiskStopsAtOnceAndKeepsTheOldFile) {
  TempDir dir;
  Process probe({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs " + dir.Path()},
                dir, "probe");
  if (probe.WaitFor(10s) != 0) {
    GTEST_SKIP() << "a private tmpfs needs root (unshare -m, mount): " << probe.Err();
  }
  // In a mount namespace of its own the small file system goes away with the shell.
  const std::string disk = dir.File("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  const std::string script =
      "mount -t tmpfs -o size=256k tmpfs " + disk + " && printf 'earlier recording' > " + disk +
      "/out.pcap && " + TESSARO_CLI_PATH + " record -i sim --seconds 30 " + disk +
      "/out.pcap; echo \"status $?\"; cat " + disk + "/out.pcap; echo; ls -A " + disk;
  Process shell({"unshare", "-m", "sh", "-c", script}, dir, "shell");
  ASSERT_NE(shell.WaitFor(60s), -2) << "still running after 60 s";
  const auto lines = testing::Lines(shell.Out());
  ASSERT_EQ(lines.size(), 3u) << shell.Out() << shell.Err();
  EXPECT_EQ(lines[0], "status 1");
  EXPECT_EQ(lines[1], "earlier recording");
  EXPECT_EQ(lines[2], "out.pcap") << "no temporary file left";
  EXPECT_LT(shell.Ran(), 15s) << "it kept recording";
  EXPECT_NE(shell.Err().find("tessaro-cli: writing " + disk + "/out.pcap failed after "),
            std::string::npos)
      << shell.Err();
  EXPECT_NE(shell.Err().find(" frames: No space left on device; nothing written to " + disk +
                             "/out.pcap\n"),
            std::string::npos)
      << shell.Err();
}

// Catches a 200,000-line table that goes on to its end after SIGTERM, or a stop that does not
// say how far it got.
TEST(CliProgramTest, LongTableStopsAtSigterm) {
  TempDir dir;
  std::string table;
  for (int i = 0; i < 200'000; ++i) table += "{0x3060,0x01},\n";
  testing::WriteBytes(dir.File("long.txt"),
                      std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
  Process cli(Cli({"load-table", "-i", "sim", dir.File("long.txt")}), dir, "cli");
  ASSERT_TRUE(testing::WaitUntil([&] { return cli.Catches(SIGTERM); })) << cli.Err();
  std::this_thread::sleep_for(1s);
  cli.Signal(SIGTERM);
  const int code = cli.WaitFor(10s);
  ASSERT_NE(code, -2) << "still running 10 s after SIGTERM";
  EXPECT_EQ(code, 1);
  const std::string err = cli.Err();
  EXPECT_TRUE(err.starts_with("tessaro-cli: interrupted: ")) << err;
  EXPECT_NE(err.find(" register writes sent to bus 0x60 ("), std::string::npos) << err;
  EXPECT_NE(err.find("; the rest of " + dir.File("long.txt") + " was not sent\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace tessaro

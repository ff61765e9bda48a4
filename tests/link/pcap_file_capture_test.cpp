// Capture files as capture handles: FIFOs whose writer keeps quiet or stops inside a record,
// wake-ups, link types, and records that arrive in pieces.
#include "link/pcap_file_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

void PutLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A capture file in the standard format with records of the given lengths, each filled with
// its own index.
Bytes CaptureFile(const std::vector<std::size_t>& lengths, std::uint32_t linkType = 1) {
  Bytes out;
  for (std::uint32_t word : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65536u, linkType})
    PutLe32(out, word);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    for (std::uint32_t word :
         {0u, 0u, static_cast<std::uint32_t>(lengths[i]), static_cast<std::uint32_t>(lengths[i])}) {
      PutLe32(out, word);
    }
    out.insert(out.end(), lengths[i], static_cast<std::uint8_t>(i));
  }
  return out;
}

// A folder with a FIFO whose writing end the test holds.
class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-fifo-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fifo_ = dir_ + "/in.fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    std::filesystem::remove_all(dir_);
  }
  // Opens the writing end; the open of the reading end must not wait for it.
  void OpenWriter() { writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
  void Write(const Bytes& bytes, std::size_t from, std::size_t to) {
    ASSERT_EQ(::write(writer_, bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
  }
  void CloseWriter() {
    ::close(writer_);
    writer_ = -1;
  }

  std::string dir_;
  std::string fifo_;
  int writer_ = -1;
};

// Catches records lost or mangled when the writer hands them over in pieces, a quiet writer
// that holds the reader past its time-out, and a writer's end not seen as the end.
TEST_F(FifoTest, RecordsInPiecesQuietSpellsAndTheEnd) {
  OpenResult opened = OpenPcapFile(fifo_);
  ASSERT_NE(opened.handle, nullptr) << opened.error;
  CaptureHandle& handle = *opened.handle;
  OpenWriter();
  ASSERT_GE(writer_, 0);

  CapturedFrame frame;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handle.Next(frame), kNextTimeout) << "nothing written yet";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  const Bytes file = CaptureFile({60, 1305, 2006});
  // The header and the first record in three pieces, the second record's start with them.
  Write(file, 0, 7);
  Write(file, 7, 30);
  Write(file, 30, 100);
  ASSERT_EQ(handle.Next(frame), kNextFrame);
  EXPECT_EQ(frame.wireLength, 60u);
  EXPECT_EQ(Bytes(frame.bytes.begin(), frame.bytes.end()), Bytes(60, 0));

  // The rest of the second record comes later, from another thread.
  auto rest = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    Write(file, 100, file.size());
  });
  ASSERT_EQ(handle.Next(frame), kNextFrame);
  EXPECT_EQ(Bytes(frame.bytes.begin(), frame.bytes.end()), Bytes(1305, 1));
  rest.get();
  ASSERT_EQ(handle.Next(frame), kNextFrame);
  EXPECT_EQ(frame.wireLength, 2006u);

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(handle.Next(frame), kNextTimeout) << "the writer keeps quiet";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  CloseWriter();
  EXPECT_EQ(handle.Next(frame), kNextBreak) << "the writer's end is the end of the capture";
}

struct WakeCase {
  const char* name;
  std::size_t written;  // bytes of the file the writer sent before it went quiet
  bool usableAfter;     // a break between records leaves the rest readable
};

class FifoWakeTest : public FifoTest, public ::testing::WithParamInterface<WakeCase> {};

// Catches a reader that a stop cannot wake while the writer keeps quiet: before the header,
// inside a record, or between records.
TEST_P(FifoWakeTest, BreakLoopWakesTheReader) {
  OpenResult opened = OpenPcapFile(fifo_);
  ASSERT_NE(opened.handle, nullptr) << opened.error;
  CaptureHandle& handle = *opened.handle;
  OpenWriter();
  const Bytes file = CaptureFile({1305, 1305});
  Write(file, 0, GetParam().written);
  CapturedFrame frame;
  const bool firstRead = GetParam().written >= 24 + 16 + 1305;
  if (firstRead) {
    ASSERT_EQ(handle.Next(frame), kNextFrame);
  }

  auto reader = std::async(std::launch::async, [&] {
    CapturedFrame next;
    int result = kNextTimeout;
    while (result == kNextTimeout) result = handle.Next(next);
    return result;
  });
  std::this_thread::sleep_for(300ms);  // the reader is waiting by now
  const auto asked = std::chrono::steady_clock::now();
  handle.BreakLoop();
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready) << "the break did not wake it";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(reader.get(), kNextBreak);

  Write(file, GetParam().written, file.size());
  CloseWriter();
  int result = handle.Next(frame);
  if (GetParam().usableAfter) {
    EXPECT_EQ(result, kNextFrame);
    EXPECT_EQ(Bytes(frame.bytes.begin(), frame.bytes.end()), Bytes(1305, firstRead ? 1 : 0));
  } else {
    EXPECT_EQ(result, kNextBreak) << "a record cut by the stop is never read as a whole one";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoWakeTest,
                         ::testing::Values(WakeCase{"BeforeTheHeader", 0, true},
                                           WakeCase{"InsideTheHeader", 10, false},
                                           WakeCase{"InsideARecord", 24 + 16 + 500, false},
                                           WakeCase{"BetweenRecords", 24 + 16 + 1305, true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches captures of another link layer read as Ethernet, and inputs that are no capture at
// all: refused at the open when the file can tell at once, else at the first read.
TEST_F(FifoTest, OnlyEthernetCapturesAreRead) {
  const Bytes cooked = CaptureFile({60}, 113);
  const std::string regular = dir_ + "/cooked.pcap";
  {
    const int fd = ::open(regular.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(fd, cooked.data(), cooked.size()), static_cast<ssize_t>(cooked.size()));
    ::close(fd);
  }
  OpenResult file = OpenPcapFile(regular);
  EXPECT_EQ(file.handle, nullptr);
  EXPECT_EQ(file.error, regular + ": a capture of link type LINUX_SLL, not Ethernet");

  OpenResult stream = OpenPcapFile(fifo_);
  ASSERT_NE(stream.handle, nullptr) << stream.error;
  OpenWriter();
  Write(cooked, 0, cooked.size());
  CapturedFrame frame;
  EXPECT_EQ(stream.handle->Next(frame), kNextError);
  EXPECT_EQ(stream.handle->LastError(), "a capture of link type LINUX_SLL, not Ethernet");
  EXPECT_EQ(stream.handle->Next(frame), kNextError) << "it stays refused";

  OpenResult folder = OpenPcapFile(dir_);
  EXPECT_EQ(folder.handle, nullptr);
  EXPECT_EQ(folder.error, dir_ + ": is a directory");
  OpenResult missing = OpenPcapFile(dir_ + "/none.pcap");
  EXPECT_EQ(missing.error, dir_ + "/none.pcap: No such file or directory");
}

}  // namespace
}  // namespace tessaro

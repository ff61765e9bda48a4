// The recording tap: both directions of a running link in one capture file, in the order the
// frames passed, a recording started and stopped while the link runs, and a failing file that
// stops the recording but never the link.
#include "link/recording_tap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "link/memory_link.h"
#include "link/pcap_file_capture.h"
#include "link/pcap_recorder.h"
#include "link/protocol.h"

namespace tessaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A host frame (to the board's address) or a board frame (broadcast), tagged at byte 20.
Bytes Frame(bool fromHost, std::uint8_t tag, std::size_t length) {
  Bytes frame(length, 0);
  for (std::size_t i = 0; i < 6; ++i) frame[i] = fromHost ? kBoardAddressByte : 0xFF;
  frame[20] = tag;
  return frame;
}

class RecordingTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-tap-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ends_ = CreateMemoryLink();
    tap_ = std::make_unique<RecordingTap>(*ends_.host);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The board sends `frame`; the host reads it through the tap, by Next or as the receive
  // thread reads, by batch.
  void BoardSends(const Bytes& frame) {
    ASSERT_TRUE(ends_.board->Send(frame).Ok());
    if (byBatch_) {
      Bytes got;
      ASSERT_EQ(tap_->NextBatch(
                    8,
                    [](void* into, const CapturedFrame& f) {
                      static_cast<Bytes*>(into)->assign(f.bytes.begin(), f.bytes.end());
                    },
                    &got),
                1);
      ASSERT_EQ(got, frame);
      return;
    }
    CapturedFrame got;
    ASSERT_EQ(tap_->Next(got), kNextFrame);
    ASSERT_EQ(Bytes(got.bytes.begin(), got.bytes.end()), frame);
  }
  void HostSends(const Bytes& frame) {
    ASSERT_TRUE(tap_->Send(frame).Ok());
    CapturedFrame got;
    ASSERT_EQ(ends_.board->Next(got), kNextFrame);
  }
  // The records of a capture file, read with every frame kept or as a replay.
  static std::vector<Bytes> Records(const std::string& path, FileFrames frames) {
    OpenResult file = OpenPcapFile(path, frames);
    EXPECT_NE(file.handle, nullptr) << file.error;
    std::vector<Bytes> records;
    if (!file.handle) return records;
    CapturedFrame frame;
    while (file.handle->Next(frame) == kNextFrame)
      records.emplace_back(frame.bytes.begin(), frame.bytes.end());
    return records;
  }

  std::string dir_;
  MemoryLinkEnds ends_;
  std::unique_ptr<RecordingTap> tap_;
  bool byBatch_ = false;
};

class RecordingTapReads : public RecordingTapTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RecordingTapTest::SetUp();
    byBatch_ = GetParam();
  }
};
INSTANTIATE_TEST_SUITE_P(NextAndBatch, RecordingTapReads, ::testing::Bool());

// Catches a recording that keeps one direction only, reorders the conversation, records outside
// its start and stop, whose replay hands the host's own frames to the reader, or that misses
// what the receive thread reads by batch.
TEST_P(RecordingTapReads, RecordsBothDirectionsInOrderBetweenStartAndStop) {
  const Bytes before = Frame(false, 1, 1305);
  const Bytes command = Frame(true, 2, kCommandFrameSize);
  const Bytes video = Frame(false, 3, 1305);
  const Bytes upgrade = Frame(true, 4, kUpgradeFrameSize);
  const Bytes reply = Frame(false, 5, 2006);
  const Bytes after = Frame(true, 6, kCommandFrameSize);

  const std::string path = dir_ + "/talk.pcap";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  PcapRecorder recorder;
  std::string error;
  ASSERT_EQ(recorder.Open(fd, error), 0) << error;
  ::close(fd);

  BoardSends(before);
  tap_->Attach(&recorder);
  EXPECT_TRUE(tap_->Recording());
  HostSends(command);
  BoardSends(video);
  HostSends(upgrade);
  BoardSends(reply);
  EXPECT_EQ(tap_->Detach(), "");
  EXPECT_FALSE(tap_->Recording());
  HostSends(after);
  ASSERT_EQ(recorder.Close(error), 0) << error;

  EXPECT_EQ(Records(path, FileFrames::kAll), (std::vector<Bytes>{command, video, upgrade, reply}));
  EXPECT_EQ(Records(path, FileFrames::kBoardOnly), (std::vector<Bytes>{video, reply}));
}

// Catches a full disk that ends the link, goes unreported, or keeps being written after the first
// failed write.
TEST_F(RecordingTapTest, AFailingFileStopsTheRecordingNotTheLink) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "skipped: this machine has no /dev/full";
  PcapRecorder recorder;
  std::string error;
  ASSERT_EQ(recorder.Open(fd, error), 0) << error;
  ::close(fd);
  tap_->Attach(&recorder);
  // Enough to fill the writer's buffer several times over.
  for (int i = 0; i < 40; ++i) {
    BoardSends(Frame(false, static_cast<std::uint8_t>(i), 2006));
    HostSends(Frame(true, static_cast<std::uint8_t>(i), kCommandFrameSize));
  }
  EXPECT_EQ(tap_->Failure(), "No space left on device");
  const std::uint64_t written = recorder.Records();
  BoardSends(Frame(false, 99, 1305));
  EXPECT_EQ(recorder.Records(), written) << "nothing is written after the first failure";
  EXPECT_EQ(tap_->Detach(), "No space left on device");
  EXPECT_NE(recorder.Close(error), 0);
}

// Catches records torn or lost when the host sends on one thread while the reader takes frames
// on another (the window's case: the GUI sends commands while the receive thread reads).
TEST_F(RecordingTapTest, SendingAndReadingAtOnceKeepEveryRecordWhole) {
  const std::string path = dir_ + "/both.pcap";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  PcapRecorder recorder;
  std::string error;
  ASSERT_EQ(recorder.Open(fd, error), 0) << error;
  ::close(fd);
  tap_->Attach(&recorder);
  constexpr int kEach = 300;
  std::thread board([&] {
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(ends_.board->Send(Frame(false, static_cast<std::uint8_t>(i), 1305)).Ok());
  });
  std::thread host([&] {
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(tap_->Send(Frame(true, static_cast<std::uint8_t>(i), kCommandFrameSize)).Ok());
  });
  int read = 0;
  CapturedFrame frame;
  while (read < kEach && tap_->Next(frame) != kNextTimeout) ++read;
  board.join();
  host.join();
  EXPECT_EQ(tap_->Detach(), "");
  ASSERT_EQ(recorder.Close(error), 0) << error;
  ASSERT_EQ(read, kEach);

  const auto records = Records(path, FileFrames::kAll);
  ASSERT_EQ(records.size(), 2u * kEach);
  int hostSeen = 0, boardSeen = 0;
  for (const Bytes& r : records) {
    const bool fromHost = IsHostFrame(r);
    const int expected = fromHost ? hostSeen++ : boardSeen++;
    ASSERT_EQ(r, Frame(fromHost, static_cast<std::uint8_t>(expected),
                       fromHost ? kCommandFrameSize : 1305));
  }
}

}  // namespace
}  // namespace tessaro

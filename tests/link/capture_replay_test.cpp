// The capture file player: its index, step and seek landing on the frame the file holds there,
// pause, the pace at each speed, the end held or looped, and files it cannot play.
#include "link/capture_replay.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "link/video_path.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 6;
constexpr auto kFrameGap = 100ms;  // capture time between two frames
const VideoLayout& kLayout = kLayout720;

// The byte every pixel byte of `row` of generated frame `frame` holds.
std::uint8_t PixelByte(int frame, int row) {
  return static_cast<std::uint8_t>((frame * 37 + row * 3 + 5) & 0xFF);
}

// What the receive path shows for frame `frame`: its own rows, and in the last row the line
// the frame before sent after it had completed.
std::vector<std::uint8_t> ExpectedFrame(int frame) {
  const std::size_t rowBytes = 2 * kLayout.halfLineBytes;
  std::vector<std::uint8_t> out(rowBytes * kLayout.height);
  for (int row = 0; row < kLayout.height; ++row) {
    const int from = row == kLayout.height - 1 ? frame - 1 : frame;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes,
                PixelByte(from, row));
  }
  return out;
}

// Waits until `done`, at most `limit`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Keeps the last frame the display thread showed.
class LastShown final : public ShownFrameTap {
 public:
  void FrameShown(const ShownFrame& frame) override {
    std::lock_guard lock(lock_);
    const std::size_t size = static_cast<std::size_t>(frame.geometry.width) *
                             static_cast<std::size_t>(frame.geometry.height) * 2;
    bytes_.assign(frame.pixels, frame.pixels + size);
    number_ = frame.number;
  }
  std::uint64_t Number() const {
    std::lock_guard lock(lock_);
    return number_;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t number_ = 0;
};

class CaptureReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaro-replay-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "frames.pcap").string();
    WriteFrames(file_);
  }
  void TearDown() override {
    video_.Stop();
    fs::remove_all(dir_);
  }

  // kFrames frames of 720p, kFrameGap apart, after the last line of a frame -1 (so that frame
  // 0's last row is known too).
  static void WriteFrames(const std::string& path) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    std::vector<std::uint8_t> packet(kLayout.minLength);
    std::vector<std::uint8_t> half(kLayout.halfLineBytes);
    auto put = [&](int frame, int line, std::chrono::microseconds when) {
      std::fill(half.begin(), half.end(), PixelByte(frame, line - 1));
      VideoPacketFields fields;
      fields.lineNumber = line;
      fields.halfLine =
          line > 0 ? std::span<const std::uint8_t>(half) : std::span<const std::uint8_t>{};
      fields.flags = 1;
      fields.type = 5;
      const std::size_t n = BuildVideoPacket(packet, kLayout, fields);
      pcap_pkthdr header{};
      header.ts.tv_sec = static_cast<time_t>(when.count() / 1'000'000);
      header.ts.tv_usec = static_cast<suseconds_t>(when.count() % 1'000'000);
      header.caplen = header.len = static_cast<bpf_u_int32>(n);
      for (int side = 0; side < 2; ++side)
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, packet.data());
    };
    const std::chrono::microseconds start = 1'700'000'000s;
    put(-1, kLayout.height, start - 10ms);
    for (int frame = 0; frame < kFrames; ++frame) {
      const auto when =
          start + frame * std::chrono::duration_cast<std::chrono::microseconds>(kFrameGap);
      for (int line = 0; line <= kLayout.height; ++line) put(frame, line, when);
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
  }

  // Opens the file and starts the receive path on it, held at its end, paused first when asked.
  void Open(bool paused) {
    auto opened = CaptureReplay::Open(file_);
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    replay_ = *opened;
    replay_->SetHoldAtEnd(true);
    if (paused) replay_->Pause();
    handle_ = replay_->MakeHandle("file:" + file_);
    video_.SetShownFrameTap(&shown_);
    ASSERT_TRUE(video_.Start(handle_.get()));
  }

  // Seeks or steps with `move`, then gives the frame the receive path completed for it.
  std::vector<std::uint8_t> ShownAfter(const std::function<void()>& move, int expectFrame) {
    const std::uint64_t before = video_.Stats().framesCompleted;
    move();
    EXPECT_TRUE(WaitFor([&] {
      return replay_->Position().frame == expectFrame && shown_.Number() > before;
    })) << "at frame "
        << replay_->Position().frame;
    return shown_.Bytes();
  }

  fs::path dir_;
  std::string file_;
  std::shared_ptr<CaptureReplay> replay_;
  std::unique_ptr<CaptureHandle> handle_;
  LastShown shown_;
  VideoPath video_{nullptr, nullptr};
};

// Catches an index that is not the receive path's frames: one mark per generated frame, each
// with its capture time, in order.
TEST_F(CaptureReplayTest, TheIndexHoldsEveryFrameWithItsTime) {
  auto opened = CaptureReplay::Open(file_);
  ASSERT_TRUE(opened.Ok()) << opened.Reason();
  const auto& marks = (*opened)->Marks();
  ASSERT_EQ(marks.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 1; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].time - marks[i - 1].time, kFrameGap);
    EXPECT_GT(marks[i].begin, marks[i - 1].end);
  }
}

// Catches a seek or step that lands beside its frame, shows half of two, or cannot go back: each
// lands on the bytes the file holds for that frame, and a step past either end stays there.
TEST_F(CaptureReplayTest, StepAndSeekLandOnTheFramesTheFileHolds) {
  Open(true);
  EXPECT_EQ(ShownAfter([&] { ASSERT_TRUE(replay_->Seek(4).Ok()); }, 4), ExpectedFrame(4));
  EXPECT_EQ(ShownAfter([&] { replay_->Step(1); }, 5), ExpectedFrame(5));
  EXPECT_EQ(ShownAfter([&] { replay_->Step(-1); }, 4), ExpectedFrame(4));
  EXPECT_EQ(ShownAfter([&] { replay_->Step(-3); }, 1), ExpectedFrame(1));
  EXPECT_EQ(ShownAfter([&] { replay_->Step(-9); }, 0), ExpectedFrame(0));
  EXPECT_EQ(ShownAfter([&] { replay_->Step(99); }, kFrames - 1), ExpectedFrame(kFrames - 1));
  const ReplayPosition at = replay_->Position();
  EXPECT_FALSE(at.playing);
  EXPECT_EQ(at.time, replay_->Marks().back().time);
  EXPECT_EQ(video_.Stats().framesLost, 0u) << "a seek must not cut a frame in two";
  EXPECT_FALSE(replay_->Seek(kFrames).Ok());
  EXPECT_FALSE(replay_->Seek(-1).Ok());
}

// Catches a pause that lets frames through, or one that stops in the middle of a frame: after
// Pause the frame count stands still, on a whole frame, until Play.
TEST_F(CaptureReplayTest, PauseHoldsAWholeFrame) {
  Open(false);
  ASSERT_TRUE(replay_->SetSpeed(1.0).Ok());
  ASSERT_TRUE(WaitFor([&] { return replay_->Position().frame >= 1; }));
  replay_->Pause();
  ASSERT_TRUE(WaitFor([&] { return replay_->Holding(); }));
  const int frame = replay_->Position().frame;
  // The reassembly completes the frame the player delivered last (frames 0 .. frame).
  ASSERT_TRUE(WaitFor([&] { return video_.frameCount.load() == frame + 1; }));
  const int held = video_.frameCount.load();
  EXPECT_FALSE(WaitFor([&] { return video_.frameCount.load() != held; }, 300ms));
  EXPECT_EQ(replay_->Position().frame, frame);
  ASSERT_TRUE(WaitFor([&] { return shown_.Number() == static_cast<std::uint64_t>(held); }));
  EXPECT_EQ(shown_.Bytes(), ExpectedFrame(frame));
  replay_->Play();
  EXPECT_TRUE(WaitFor([&] { return replay_->Position().frame > frame; }));
}

// Catches a speed that does not change the pace: the frames come no sooner than their capture
// times allow at x1 and at x4, x4 in less time than x1, and as fast as it reads sooner still.
TEST_F(CaptureReplayTest, SpeedChangesThePace) {
  const auto playThrough = [&](double speed) {
    Open(true);
    EXPECT_TRUE(replay_->SetSpeed(speed).Ok());
    const auto start = Clock::now();
    replay_->Play();
    EXPECT_TRUE(WaitFor([&] { return replay_->Position().atEnd; }, 10'000ms));
    const auto took = Clock::now() - start;
    video_.Stop();
    return took;
  };
  const auto gaps = (kFrames - 1) * kFrameGap;
  const auto atOne = playThrough(1.0);
  const auto atFour = playThrough(4.0);
  const auto fastest = playThrough(kAsFastAsItReads);
  EXPECT_GE(atOne, gaps);
  EXPECT_GE(atFour, gaps / 4);
  EXPECT_LT(atFour, atOne);
  EXPECT_LT(fastest, atOne);
  EXPECT_FALSE(replay_->SetSpeed(8.0).Ok());
  EXPECT_FALSE(replay_->SetSpeed(0.1).Ok());
}

// Catches an end that loses the picture or a loop that stops: held, the last frame stays and
// Play starts again from the first; looping, frame 0 follows the last without a lost frame.
TEST_F(CaptureReplayTest, TheEndHoldsOrLoops) {
  Open(false);
  ASSERT_TRUE(replay_->SetSpeed(4.0).Ok());
  ASSERT_TRUE(WaitFor([&] { return replay_->Position().atEnd; }));
  EXPECT_EQ(replay_->Position().frame, kFrames - 1);
  EXPECT_TRUE(replay_->Holding());
  replay_->Play();
  ASSERT_TRUE(WaitFor([&] { return replay_->Position().frame < kFrames - 1; }));

  replay_->SetLoop(true);
  const int before = video_.frameCount.load();
  EXPECT_TRUE(WaitFor([&] { return video_.frameCount.load() > before + 2 * kFrames; }));
  EXPECT_FALSE(replay_->Position().atEnd);
  EXPECT_EQ(video_.Stats().framesLost, 0u);
}

// Catches a file that is no capture, or no regular file, taken for one: each is refused with
// its name and why.
TEST_F(CaptureReplayTest, FilesItCannotPlayAreRefusedWithTheReason) {
  const std::string text = (dir_ / "notes.pcap").string();
  std::ofstream(text) << "not a capture";
  for (const std::string& path : {text, dir_.string(), (dir_ / "missing.pcap").string()}) {
    auto opened = CaptureReplay::Open(path);
    ASSERT_FALSE(opened.Ok()) << path;
    EXPECT_NE(opened.Reason().find(path), std::string::npos) << opened.Reason();
  }
}

}  // namespace
}  // namespace tessaro

// The video threads over the in-process link: start, stop, display hand-off and a stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/memory_link.h"
#include "link/video_path.h"
#include "support/wait_until.h"
#include "video_path_fixtures.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::FramePackets;
using testing::MakePacket;
using testing::PatternByte;
using testing::RecordingFrameSink;
using testing::WaitUntil;

MemoryLinkEnds Link(std::chrono::milliseconds readTimeout = 1000ms, bool blockWhenFull = true) {
  return CreateMemoryLink(
      {.bufferBytes = 4'194'304, .blockWhenFull = blockWhenFull, .readTimeout = readTimeout});
}

void SendFrame(CaptureHandle& board, const VideoLayout& layout, int tag) {
  for (const auto& p : FramePackets(layout, tag, 1, layout.height - 1))
    EXPECT_TRUE(board.Send(p).Ok());
}

// A capture handle whose every read fails, as a pulled adapter does.
class FailingLink final : public CaptureHandle {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t>) override {
    return tessaro::Fail(tessaro::FailureKind::kSend, "the link refuses every frame");
  }
  int Next(CapturedFrame&) override {
    ++reads;
    return kNextError;
  }
  void BreakLoop() override {}
  std::string Name() const override { return "failing"; }
  std::atomic<int> reads{0};
};

// Catches Video starting with the adapter closed, or a second press starting more threads or
// showing the ready buffer again.
TEST(VideoStart, OnlyOnceAndOnlyWithAnOpenHandle) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  EXPECT_FALSE(path.Start(nullptr));
  EXPECT_FALSE(path.Started());
  EXPECT_EQ(renderer.ShownCount(), 0u);

  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  EXPECT_TRUE(path.Started());
  const auto shown = renderer.ShownFrames();
  ASSERT_EQ(shown.size(), 1u);  // the ready buffer, at once, on the pressing thread
  EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
  EXPECT_EQ(shown[0].lineWidth, 1280);

  EXPECT_FALSE(path.Start(ends.host.get()));
  EXPECT_EQ(renderer.ShownCount(), 1u);
  path.Stop();
  EXPECT_FALSE(path.Started());
}

// Catches frames not reaching the renderer from the display thread, or reaching it torn.
TEST(VideoStart, StreamedFramesAreShownByTheDisplayThread) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  SendFrame(*ends.board, kLayout720, 1);
  ASSERT_TRUE(renderer.WaitShown(2, 5s));
  const auto shown = renderer.ShownFrames();
  EXPECT_NE(shown[1].thread, std::this_thread::get_id());
  EXPECT_EQ(shown[1].lineWidth, 1280);
  for (int row = 0; row < 719; ++row) {
    ASSERT_EQ(shown[1].frame[static_cast<std::size_t>(row) * 2560], PatternByte(1, row, 0)) << row;
    ASSERT_EQ(shown[1].frame[static_cast<std::size_t>(row) * 2560 + 1280], PatternByte(1, row, 1))
        << row;
  }
  EXPECT_EQ(path.frameCount.load(), 1);
  path.Stop();
}

// Records what the display thread hands the tap: the first byte of each frame and its map.
class RecordingTap final : public ShownFrameTap {
 public:
  void FrameShown(const ShownFrame& frame) override {
    std::lock_guard lock(mutex_);
    seen_.push_back({frame.pixels[0], frame.geometry, *frame.received});
  }
  struct Seen {
    std::uint8_t firstByte;
    FrameGeometry geometry;
    HalfLineMap received;
  };
  std::vector<Seen> All() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Catches gaps that stay with the receive thread instead of travelling with their frame: the
// tap sees each shown frame with the half lines that frame lacked, on the display thread.
TEST(VideoStart, ShownFrameCarriesItsOwnGaps) {
  RecordingFrameSink renderer;
  RecordingTap tap;
  VideoPath path(&renderer, nullptr);
  path.SetShownFrameTap(&tap);
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  auto packets = FramePackets(kLayout720, 1, 1, kLayout720.height - 1);
  // Line 11's first packet: its lone second one is taken as the left half, so row 10 lacks its
  // right half.
  packets.erase(packets.begin() + 2 * 10);
  for (const auto& p : packets) EXPECT_TRUE(ends.board->Send(p).Ok());
  ASSERT_TRUE(WaitUntil([&] { return tap.All().size() == 1; }));
  SendFrame(*ends.board, kLayout720, 2);
  ASSERT_TRUE(WaitUntil([&] { return tap.All().size() == 2; }));
  path.Stop();

  const auto seen = tap.All();
  EXPECT_EQ(seen[0].firstByte, PatternByte(1, 0, 0));
  EXPECT_EQ(seen[0].geometry, (FrameGeometry{1280, 720}));
  EXPECT_TRUE(seen[0].received.Marked(10, 0));
  EXPECT_FALSE(seen[0].received.Marked(10, 1));
  EXPECT_TRUE(seen[0].received.Marked(11, 0));
  EXPECT_EQ(seen[0].received.Missing(720), 3);  // and row 719, left to the next frame
  EXPECT_EQ(seen[1].firstByte, PatternByte(2, 0, 0));
  EXPECT_TRUE(seen[1].received.Marked(10, 0));
  EXPECT_EQ(seen[1].received.Missing(720), 2);
}

// Catches a display thread that shows every completed frame instead of the latest one when it
// was busy, or that shows one twice.
TEST(VideoStart, TwoFramesBeforeOneWakeUpShowOnlyTheSecond) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  renderer.HoldNext();
  SendFrame(*ends.board, kLayout720, 1);
  ASSERT_TRUE(renderer.WaitHeld(5s));  // the display thread is busy showing frame 1
  SendFrame(*ends.board, kLayout720, 2);
  SendFrame(*ends.board, kLayout720, 3);
  ASSERT_TRUE(WaitUntil([&] { return path.frameCount.load() == 3; }));
  renderer.Release();
  ASSERT_TRUE(renderer.WaitShown(3, 5s));
  std::this_thread::sleep_for(300ms);  // three more display wake-ups with nothing to show
  const auto shown = renderer.ShownFrames();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].frame[0], PatternByte(1, 0, 0));
  EXPECT_EQ(shown[2].frame[0], PatternByte(3, 0, 0));
  path.Stop();
}

// Catches a receive thread that goes on after a capture error, a Video press that restarts it
// before OpenDev, and a restart whose frame count does not start from 0 (a negative rate).
TEST(VideoStart, CaptureErrorEndsReceptionUntilRestart) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  {
    auto ends = Link();
    ASSERT_TRUE(path.Start(ends.host.get()));
    SendFrame(*ends.board, kLayout720, 1);
    SendFrame(*ends.board, kLayout720, 2);
    ASSERT_TRUE(WaitUntil([&] { return path.frameCount.load() == 2; }));
    path.lastFrameCount.store(path.frameCount.load());  // as the status tick does
    path.Stop();
  }
  FailingLink failing;
  ASSERT_TRUE(path.Start(&failing));
  ASSERT_TRUE(WaitUntil([&] { return failing.reads.load() >= 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(failing.reads.load(), 1);  // the thread ended on the error
  EXPECT_TRUE(path.Started());         // its handle is still held
  EXPECT_FALSE(path.Start(&failing));
  path.Stop();

  auto ends = Link();  // OpenDev opened the adapter again
  ASSERT_TRUE(path.Start(ends.host.get()));
  EXPECT_EQ(path.frameCount.load(), 0);
  EXPECT_EQ(path.lastFrameCount.load(), 0);
  SendFrame(*ends.board, kLayout720, 3);
  ASSERT_TRUE(WaitUntil([&] { return path.frameCount.load() == 1; }));
  EXPECT_GE(path.frameCount.load() - path.lastFrameCount.load(), 0);
  path.Stop();
}

// Catches a stop that waits out the link's read time-out when no packet arrives at all.
TEST(VideoStart, StopOnAnIdleLinkIsPrompt) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  auto ends = Link(60s);
  ASSERT_TRUE(path.Start(ends.host.get()));
  std::this_thread::sleep_for(250ms);  // both threads waiting
  const auto begin = std::chrono::steady_clock::now();
  path.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
  EXPECT_EQ(renderer.ShownCount(), 1u);  // the display thread showed nothing of its own
}

// A renderer stand-in that keeps every frame's buffer, as the window's does, and gives back a
// buffer of its own filled with kPoison, so that a frame read after it changed hands shows.
class KeepingFrameSink final : public FrameSink {
 public:
  static constexpr std::uint8_t kPoison = 0xEE;
  void SetFormat(int, int) override {}
  int ShowFrame(const std::uint8_t*, int) override {
    std::lock_guard lock(mutex_);
    ++copied_;
    return 1;
  }
  int ShowFrameBuffer(std::unique_ptr<std::uint8_t[]>& frame, int lineWidth) override {
    auto spare = std::make_unique<std::uint8_t[]>(kFrameBufferBytes);
    std::fill_n(spare.get(), kFrameBufferBytes, kPoison);
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(frame));
    widths_.push_back(lineWidth);
    frame = std::move(spare);
    changed_.notify_all();
    return 1;
  }
  bool CopyKeptFrame(std::vector<std::uint8_t>& out, int& width, int& height) override {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return false;
    width = 1280;
    height = 720;
    out.assign(kept_.back().get(), kept_.back().get() + std::size_t{1280} * 720 * 2);
    return true;
  }
  bool WaitKept(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return kept_.size() >= count; });
  }
  // The frame tag of kept frame i when each of its 719 rows carries that frame's pattern whole,
  // else -1.
  int TagOf(std::size_t i) {
    std::lock_guard lock(mutex_);
    const std::uint8_t* f = kept_[i].get();
    for (int tag = 0; tag < 256; ++tag) {
      bool whole = true;
      for (int row = 0; row < 719 && whole; ++row) {
        for (int half = 0; half < 2 && whole; ++half) {
          const std::uint8_t* h = f + static_cast<std::size_t>(row) * 2560 + half * 1280;
          whole = std::all_of(h, h + 1280,
                              [&](std::uint8_t b) { return b == PatternByte(tag, row, half); });
        }
      }
      if (whole) return tag;
    }
    return -1;
  }
  std::size_t Kept() {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  int Copied() {
    std::lock_guard lock(mutex_);
    return copied_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<std::uint8_t[]>> kept_;
  std::vector<int> widths_;
  int copied_ = 0;
};

// Catches a frame lost or shown twice when the renderer keeps the display thread's buffers
// instead of copying them, the tap or a snapshot reading a buffer after it changed hands (the
// poison shows), and the buffer given back shown as a frame.
TEST(VideoStart, FramesKeptByTheRendererAreNeitherLostNorRepeated) {
  KeepingFrameSink renderer;
  RecordingTap tap;
  VideoPath path(&renderer, nullptr);
  path.SetShownFrameTap(&tap);
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  EXPECT_EQ(renderer.Copied(), 1);  // the start's black frame is the renderer's to copy
  constexpr int kFrames = 9;
  for (int tag = 1; tag <= kFrames; ++tag) {
    SendFrame(*ends.board, kLayout720, tag);
    ASSERT_TRUE(renderer.WaitKept(static_cast<std::size_t>(tag))) << "frame " << tag;
    // From the second frame on, the frame in `ready` went to the renderer with its buffer.
    if (tag == 1) continue;
    std::vector<std::uint8_t> snapshot;
    int width = 0, height = 0;
    path.CopyReadyFrame(snapshot, width, height);
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 720);
    EXPECT_EQ(snapshot[0], PatternByte(tag, 0, 0)) << "snapshot after frame " << tag;
    EXPECT_EQ(snapshot[std::size_t{718} * 2560 + 1280], PatternByte(tag, 718, 1));
  }
  path.Stop();
  ASSERT_EQ(renderer.Kept(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(renderer.TagOf(static_cast<std::size_t>(i)), i + 1);
  const auto seen = tap.All();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].firstByte, PatternByte(i + 1, 0, 0));
}

// Catches a stop whose wake-up of the display thread shows a frame again (the one in `ready`,
// already shown or older) on its way out.
TEST(VideoStart, StopShowsNoFrameAgain) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  auto ends = Link(60s);
  ASSERT_TRUE(path.Start(ends.host.get()));
  SendFrame(*ends.board, kLayout720, 1);
  ASSERT_TRUE(renderer.WaitShown(2, 5s));
  path.Stop();
  EXPECT_EQ(renderer.ShownCount(), 2u);  // the start's picture and the frame, nothing at the stop
  EXPECT_EQ(path.frameCount.load(), 1);
}

// A frame completed just before the board switches geometry must be shown and snapshotted with
// its own size: the display thread once read the new width for the old frame, and a snapshot
// took width and height apart ("1920x720"). The display thread is held while frame 2 (720p)
// completes and the first 1080p packet switches the geometry.
TEST(VideoGeometry, FramesKeepTheirOwnSizeAcrossASwitch) {
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  renderer.HoldNext();
  SendFrame(*ends.board, kLayout720, 1);
  ASSERT_TRUE(renderer.WaitHeld(5s));
  SendFrame(*ends.board, kLayout720, 2);
  EXPECT_TRUE(ends.board->Send(MakePacket(kLayout1080, 1, PatternByte(3, 0, 0))).Ok());
  const bool switched = WaitUntil([&] { return path.Geometry().width == 1920; });

  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  path.CopyReadyFrame(copy, width, height);
  renderer.Release();  // before any assertion, so that a failure cannot leave the thread held
  ASSERT_TRUE(switched);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  ASSERT_EQ(copy.size(), 1280u * 720 * 2);
  EXPECT_EQ(copy[0], PatternByte(2, 0, 0));
  EXPECT_EQ(copy[718u * 2560 + 1280], PatternByte(2, 718, 1));

  ASSERT_TRUE(renderer.WaitShown(3, 5s));
  const auto shown = renderer.ShownFrames();
  EXPECT_EQ(shown[2].lineWidth, 1280);  // frame 2, at its own width
  EXPECT_EQ(shown[2].frame[0], PatternByte(2, 0, 0));
  path.Stop();
}

// A restart (Close and Open, then Video) once kept the half lines of the frame that was being
// filled at the stop, so the first frame after it counted too few missing half lines.
TEST(VideoRestart, MissingHalfLinesCountOnlyThisStartsPackets) {
  VideoPath path(nullptr, nullptr);
  {
    auto ends = Link();
    ASSERT_TRUE(path.Start(ends.host.get()));
    for (const auto& p : FramePackets(kLayout720, 1, 1, 300)) EXPECT_TRUE(ends.board->Send(p).Ok());
    ASSERT_TRUE(WaitUntil([&] { return path.Stats().packets == 600; }));
    path.Stop();
  }
  auto ends = Link();
  ASSERT_TRUE(path.Start(ends.host.get()));
  EXPECT_EQ(path.Stats().packets, 0u);
  // Lines 701..719: rows 700..718 arrive, the frame completes on line 719.
  for (const auto& p : FramePackets(kLayout720, 2, 701, 719)) EXPECT_TRUE(ends.board->Send(p).Ok());
  ASSERT_TRUE(WaitUntil([&] { return path.Stats().framesCompleted == 1; }));
  EXPECT_EQ(path.Stats().missingHalfLines, 2u * 720 - 2 * 19);
  path.Stop();
}

// Run under ThreadSanitizer: streaming at a reduced rate while Video and OpenDev start and stop
// every 200 ms, snapshots copy the ready frame and the geometry switches. Catches data races
// between the three video threads, the snapshot and the UI thread, and stops that hang.
TEST(VideoStress, StartStopSnapshotsAndGeometrySwitches) {
  const char* env = std::getenv("TESSARO_STRESS_SECONDS");
  const int seconds = env != nullptr ? std::atoi(env) : 60;
  RecordingFrameSink renderer(false);
  testing::RecordingSampleSink player;
  VideoPath path(&renderer, &player);

  std::atomic<bool> done{false};
  std::atomic<int> snapshots{0};
  std::thread snapshotter([&] {
    std::vector<std::uint8_t> copy;
    while (!done.load()) {
      int width = 0, height = 0;
      path.CopyReadyFrame(copy, width, height);
      if (copy.size() == static_cast<std::size_t>(width) * height * 2) snapshots.fetch_add(1);
      (void)path.status.type.load();
      (void)path.frameCount.load();
      std::this_thread::sleep_for(7ms);
    }
  });

  // Short frames (only the last lines) keep the rate low and the switches frequent.
  VideoPacketFields audio;
  audio.hasAudio = true;
  audio.reply = 0xAA;
  std::vector<std::vector<std::uint8_t>> frames[2];
  for (int g = 0; g < 2; ++g) {
    const VideoLayout& layout = g == 0 ? kLayout720 : kLayout1080;
    for (int line = layout.height - 40; line <= layout.height; ++line) {
      frames[g].push_back(MakePacket(layout, line, static_cast<std::uint8_t>(line)));
      frames[g].push_back(MakePacket(layout, line, static_cast<std::uint8_t>(line),
                                     line == layout.height ? audio : VideoPacketFields{}));
    }
  }

  int cycles = 0;
  int totalFrames = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    auto ends = Link(20ms, false);  // a stopped reader must not block the board
    ASSERT_TRUE(path.Start(ends.host.get()));
    std::atomic<bool> sending{true};
    std::thread board([&] {
      for (int n = 0; sending.load(); ++n) {
        for (const auto& p : frames[(n / 8) % 2]) EXPECT_TRUE(ends.board->Send(p).Ok());
        std::this_thread::sleep_for(2ms);
      }
    });
    std::this_thread::sleep_for(200ms);
    totalFrames += path.frameCount.load();
    path.Stop();  // as OpenDev does, with the board still sending
    sending.store(false);
    board.join();
    ++cycles;
  }
  done.store(true);
  snapshotter.join();

  EXPECT_GT(cycles, 0);
  EXPECT_GT(totalFrames, cycles);  // frames kept completing in the cycles
  EXPECT_GT(snapshots.load(), 0);
  EXPECT_GT(renderer.ShownCount(), static_cast<std::size_t>(cycles));
  const auto formats = renderer.Formats();
  EXPECT_GE(formats.size(), 2u);
  EXPECT_FALSE(player.Pushes().empty());
}

}  // namespace
}  // namespace tessaro

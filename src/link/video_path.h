// The video path: the receive thread that rebuilds frames from line packets, the display thread
// that hands them to the renderer, and the start and stop of both.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "link/camera_status.h"
#include "link/capture_handle.h"
#include "link/protocol.h"
#include "link/video_sinks.h"

namespace tessaro {

// An auto-reset event with a timed wait.
class AutoResetEvent {
 public:
  void Set();
  void Reset();
  // True when the event was set (and is now reset), false on time-out.
  bool Wait(int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// Where frames are lost, counted without locks on the receive thread (its only writer).
struct ReceiveCounters {
  std::atomic<std::uint64_t> packets{0};     // frames sorted by length (HandlePacket)
  std::atomic<std::uint64_t> ignored{0};     // shorter than 1200 bytes
  std::atomic<std::uint64_t> truncated{0};   // in a length class but shorter than its layout
  std::atomic<std::uint64_t> invalid{0};     // wrong address bytes
  std::atomic<std::uint64_t> outOfRange{0};  // line number beyond the frame height
  std::atomic<std::uint64_t> framesCompleted{0};
  std::atomic<std::uint64_t> missingHalfLines{0};  // half lines not received in completed frames
  std::atomic<std::uint64_t> framesLost{0};        // frames begun that never completed
  std::atomic<std::uint64_t> bytes{0};             // length on the wire of every frame read
  // The longest time the thread spent between two reads (handling a packet, or stalled), in
  // microseconds: a stall longer than the kernel buffer covers is what makes the kernel drop.
  std::atomic<std::uint64_t> longestReadGapUs{0};
};

// A snapshot of the counters plus the link's own drops, all since the video started (or since
// the counters were last reset).
struct ReceiveStats {
  std::uint64_t packets = 0, ignored = 0, truncated = 0, invalid = 0, outOfRange = 0;
  std::uint64_t framesCompleted = 0, missingHalfLines = 0, framesLost = 0, bytes = 0;
  std::uint64_t kernelDrops = 0, interfaceDrops = 0, simulatedDrops = 0;
  std::uint64_t longestReadGapUs = 0;
  // Packets from the board with a valid layout and address (video, whatever their line).
  std::uint64_t VideoPackets() const { return packets - ignored - truncated - invalid; }
};

// The size of the picture one frame buffer holds.
struct FrameGeometry {
  int width = kLayout720.width;
  int height = kLayout720.height;
  friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

// Which half lines a frame has received: bit 2r is the left half of row r, bit 2r + 1 its
// right half. The receive thread's own map is cleared when a frame completes.
class HalfLineMap {
 public:
  void Mark(int row, int half) {
    const unsigned bit = static_cast<unsigned>(2 * row + half);
    words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  bool Marked(int row, int half) const {
    const unsigned bit = static_cast<unsigned>(2 * row + half);
    return (words_[bit / 64] >> (bit % 64)) & 1u;
  }
  // Half lines of rows 0..height-1 not marked.
  int Missing(int height) const;
  void Clear() { words_.fill(0); }

 private:
  std::array<std::uint64_t, (2 * 1080 + 63) / 64> words_{};
};

// `FrameBuffers`: three buffers of 4,147,200 bytes whose roles rotate under `frameLock`, made
// at the first start (a session that only sends never needs their 12 MB). They start out black, so
// that a picture shown before the first frame is not noise. Each role carries the geometry of the
// frame in it, so that a frame is never read with the size of another (the receive thread may
// switch geometry while the display thread or a snapshot reads), and the half lines that frame
// received, so that the shown frame's gaps can be marked.
struct FrameBuffers {
  void Allocate();  // once; the roles are null before
  // The storage holding the buffer at `bytes` (one of the three).
  std::unique_ptr<std::uint8_t[]>& StorageOf(const std::uint8_t* bytes);
  std::unique_ptr<std::uint8_t[]> storage[3];
  std::uint8_t* filling = nullptr;
  std::uint8_t* ready = nullptr;
  std::uint8_t* shown = nullptr;
  FrameGeometry readyGeometry;
  FrameGeometry shownGeometry;
  HalfLineMap readyReceived;
  HalfLineMap shownReceived;
  std::uint64_t readyNumber = 0;
  std::uint64_t shownNumber = 0;
  std::chrono::system_clock::time_point readyTime{};
  std::chrono::system_clock::time_point shownTime{};
  std::chrono::microseconds readyRecorded{0};
  std::chrono::microseconds shownRecorded{0};
  // The buffer in the role is one the renderer gave back when it kept the frame shown: the
  // frame the role's fields describe is the renderer's now, and the bytes are no frame's.
  bool readyGivenAway = false;
  bool shownGivenAway = false;
};

// One frame as the display thread hands it on. The pointers are valid during the call only.
struct ShownFrame {
  const std::uint8_t* pixels = nullptr;  // height rows of width * 2 UYVY bytes
  FrameGeometry geometry;
  const HalfLineMap* received = nullptr;
  std::uint64_t number =
      0;  // the frame's place among the frames completed since the start (1, 2, ...)
  std::chrono::system_clock::time_point completed;  // when its last packet arrived
  // When a capture file recorded its last packet (a replay's own timing); zero from a live link.
  std::chrono::microseconds recorded{0};
};

// Sees every frame the display thread hands to the renderer, on the display thread and just
// before the renderer (which may keep the buffer): what the window inspects (scopes, pixel
// values, missing lines), what a script reads, without touching the receive thread.
class ShownFrameTap {
 public:
  virtual ~ShownFrameTap() = default;
  virtual void FrameShown(const ShownFrame& frame) = 0;
};

// How the receive thread ended by itself: a capture error with the link's reason, or the end of
// a replayed capture.
struct ReceiveEnd {
  int result = kNextError;  // kNextError or kNextBreak
  std::string reason;       // the link's reason for an error; empty at the end of a file
};

class VideoPath {
 public:
  // Either sink may be null: no renderer shows nothing, no player drops the audio bytes.
  VideoPath(FrameSink* renderer, SampleSink* audioPlayer);
  ~VideoPath();  // stops the threads
  VideoPath(const VideoPath&) = delete;
  VideoPath& operator=(const VideoPath&) = delete;

  // StartVideo: starts the display thread and then the receive thread on `captureHandle`. Does
  // nothing (false) while threads are held or the handle is null. The handle is borrowed until
  // Stop(); it should be freshly opened, since a stop may leave a BreakLoop pending on it.
  // kContinue keeps the counters and totals of the last start (the same stream, resumed on a
  // reopened adapter); the link's drops then add to those counted so far.
  enum class Counters { kFresh, kContinue };
  bool Start(CaptureHandle* captureHandle, Counters counters = Counters::kFresh);

  // The stop of OpenDev and of the window's end: stopFlag, wake the reader, join the display
  // thread and then the receive thread, release both. Safe when nothing runs.
  void Stop();

  // The tap that sees each shown frame (null: none). Set while the threads are stopped.
  void SetShownFrameTap(ShownFrameTap* tap) { tap_ = tap; }

  // The tap that sees each audio sample (null: none). Set while the threads are stopped.
  void SetSampleTap(SampleTap* tap) { sampleTap_ = tap; }

  // Called on the receive thread when it ends by itself (a capture error or the end of a
  // replayed file), not at a Stop. Set while the threads are stopped.
  void SetReceiveEndedHook(std::function<void()> hook) { receiveEndedHook_ = std::move(hook); }

  // True while thread handles are held (also after the receive thread ended by itself).
  bool Started() const;
  // True while the receive thread reads: started, not stopped, not ended by itself.
  bool Receiving() const { return receiving_.load(); }
  // How the receive thread ended by itself since the last Start; nullopt while it runs, after a
  // Stop, or when it never ran.
  std::optional<ReceiveEnd> Ended() const;
  // Why Start could not start a thread (empty when it could).
  std::string StartFailure() const;

  // One received frame each (exposed for tests, fuzzing and benchmarks).
  void HandlePacket720(std::span<const std::uint8_t> packet);
  void HandlePacket1080(std::span<const std::uint8_t> packet);
  // Sorts one frame by its length on the wire, as the receive loop does.
  void HandlePacket(std::span<const std::uint8_t> bytes, std::uint32_t wireLength);

  // Copies the frame in the `ready` role under frameLock (for snapshots). Returns its geometry,
  // which is that frame's own, taken under the same lock. When the renderer kept that frame's
  // buffer, the copy is the renderer's newest frame (black when it has none).
  void CopyReadyFrame(std::vector<std::uint8_t>& out, int& width, int& height);
  // The half lines the frame in the `ready` role received, under frameLock.
  HalfLineMap ReadyReceived();

  // Counters since the last Start or ResetCounters, with the drops of the handle in use (or of
  // the last one, read as it was stopped), counted from then. Safe from any thread.
  ReceiveStats Stats() const;
  // Counts everything from zero again from now on (the frame counts too), the link's drops
  // from their count now, without touching the link or the threads. Safe from any thread.
  void ResetCounters();

  // The geometry of the stream, read as one value (initially 1280 x 720).
  FrameGeometry Geometry() const;

  // Shared single values, read without a lock by the ticks.
  CameraStatus status;
  std::atomic<int> frameCount{0};
  std::atomic<int> lastFrameCount{0};
  // The reply byte of the last video packet that carried a non-zero one; read and cleared by
  // the firmware upgrade.
  std::atomic<std::uint8_t> upgradeAck{0};

 private:
  void ReceiveLoop();
  static void ReceiveFrame(void* context, const CapturedFrame& frame);
  void DisplayLoop();
  void HandleVideoPacket(std::span<const std::uint8_t> packet, const VideoLayout& layout);
  void CompleteFrame(const VideoLayout& layout);
  void SettleRefill();

  void SetGeometry(const VideoLayout& layout);
  void CopyReadyLocked(std::vector<std::uint8_t>& out, int& width, int& height)
      REQUIRES(frameLock_);
  LinkDrops CurrentDrops() const REQUIRES(handleLock_);
  ReceiveStats RawCounters() const;  // the counters as the receive thread has them, no baseline

  FrameSink* renderer_;
  SampleSink* audioPlayer_;
  ShownFrameTap* tap_ = nullptr;
  SampleTap* sampleTap_ = nullptr;
  std::function<void()> receiveEndedHook_;
  // The handle, the drop figures, the counters' baseline, the end and the start failure,
  // between the threads that start, stop and read them.
  mutable Mutex handleLock_;
  CaptureHandle* captureHandle_ GUARDED_BY(handleLock_) = nullptr;
  // Counted so far, as read when the last handle was stopped.
  LinkDrops lastDrops_ GUARDED_BY(handleLock_);
  LinkDrops carriedDrops_
      GUARDED_BY(handleLock_);  // counted on earlier handles of a resumed stream
  LinkDrops dropsBaseline_ GUARDED_BY(handleLock_);  // the handle's drops when its counting began
  // What Stats() subtracts: the counts at the last ResetCounters.
  ReceiveStats baseline_ GUARDED_BY(handleLock_);
  std::optional<ReceiveEnd> ended_ GUARDED_BY(handleLock_);
  std::string startFailure_ GUARDED_BY(handleLock_);
  std::atomic<bool> receiving_{false};
  // Width << 16 | height: one value, so that no reader sees the width of one geometry with the
  // height of the other.
  std::atomic<std::uint32_t> geometry_{(1280u << 16) | 720u};
  FrameBuffers buffers_;
  // The roles of the three buffers and the `ready` frame's geometry, map, number and time: held
  // for a swap or a snapshot copy only. No GUARDED_BY: `filling` is the receive thread's and
  // `shown` the display thread's between swaps, an ownership by role the analysis cannot say.
  Mutex frameLock_;
  AutoResetEvent frameEvent_;
  std::atomic<int> stopFlag_{0};
  // Frames read per wake-up at most: a stop is seen between batches.
  static constexpr int kReceiveBatch = 256;
  std::uint64_t batchStartUs_ = 0;        // receive thread only: the batch's first frame
  int prevLine_ = -1;                     // receive thread only
  bool completedSinceFrameStart_ = true;  // receive thread only: the frame begun last completed
  // Receive thread only: the recorded time of the packet being handled (zero from a live link).
  std::chrono::microseconds packetRecorded_{0};
  HalfLineMap received_;      // receive thread only
  unsigned lineHHalves_ = 0;  // receive thread only: halves of line H since the frame began
  // The 1080p refill to 0xFF is owed by `filling` until it leaves that role, and then made only
  // where nothing was written since: the same pixels, without a 4 MB fill per frame.
  bool refillOwed_ = false;         // receive thread only
  HalfLineMap writtenSinceRefill_;  // receive thread only; 1080p half lines
  std::thread displayThread_;
  std::thread receiveThread_;
  ReceiveCounters counters_;
};

}  // namespace tessaro

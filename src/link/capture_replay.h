// A capture file played back as a recording: an index of the video frames it holds, and a
// capture handle over it that plays at the capture's own pace (or faster, slower, or as fast as
// it reads), pauses, steps one frame either way, seeks to a frame, and loops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "link/capture_handle.h"

typedef struct pcap pcap_t;

namespace tessaro {

// Speeds the player offers; 0 is as fast as the file reads.
inline constexpr double kReplaySpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0, 0.0};
inline constexpr double kAsFastAsItReads = 0.0;

// Where one video frame lies in the file: the file offset of its first record, the offset of the
// record that completes it (the second half of its last-but-one line, where the receive path
// completes a frame), and that record's capture time.
struct ReplayFrameMark {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::chrono::microseconds time{0};  // since the epoch, as the capture stamped it
};

// Where the player is.
struct ReplayPosition {
  int frame = -1;                     // the frame delivered whole last; -1 before the first
  int frames = 0;                     // frames in the file
  std::chrono::microseconds time{0};  // that frame's capture time
  bool playing = false;
  bool atEnd = false;  // the last frame has been delivered and no loop brings the first again
  double speed = kAsFastAsItReads;
  bool loop = false;
};

class CaptureReplay : public std::enable_shared_from_this<CaptureReplay> {
 public:
  // Indexes the regular capture file at `path` (read once, start to end). Its frames are those
  // the receive path completes after the line numbers first start again: the part of a frame a
  // recording begins with is none. Starts playing as fast
  // as it reads, ending the stream at the file's end, as a plain replay does. With
  // `hostFrames` the host's own frames are handed over too.
  static Result<std::shared_ptr<CaptureReplay>> Open(const std::string& path,
                                                     bool hostFrames = false);
  ~CaptureReplay();
  CaptureReplay(const CaptureReplay&) = delete;
  CaptureReplay& operator=(const CaptureReplay&) = delete;

  // The handle that reads the file for the receive path (one at a time; it shares the player).
  std::unique_ptr<CaptureHandle> MakeHandle(std::string name);

  int FrameCount() const { return static_cast<int>(marks_.size()); }
  const std::vector<ReplayFrameMark>& Marks() const { return marks_; }

  void Play();
  void Pause();
  // Pauses and delivers frame (shown + delta), kept within the file.
  void Step(int delta);
  // Delivers `frame` next (at the current frame's end while playing); playing goes on from there.
  [[nodiscard]] Result<void> Seek(int frame);
  // 0 (kAsFastAsItReads) or 0.25 .. 4; anything else is refused.
  [[nodiscard]] Result<void> SetSpeed(double speed);
  void SetLoop(bool on);
  // At the end: hold the last frame, paused (a window), or end the stream (a replay to its end).
  void SetHoldAtEnd(bool hold);
  // The stream ends (or holds, or loops) after this frame, as if the file ended there; -1: the
  // file's own end.
  void SetLastFrame(int frame);
  ReplayPosition Position() const;
  // Whether the stream is held (paused, stepping done, or at its end held): no silence then.
  bool Holding() const;
  // Frames that something tried to send on the file (none goes anywhere).
  int SendAttempts() const;

 private:
  friend class ReplayHandle;
  CaptureReplay() = default;

  // The receive thread's read (see CaptureHandle::Next).
  int Next(CapturedFrame& frame);
  void BreakLoop();
  // Under lock_: moves the reader to frame `frame`'s first record.
  void JumpLocked(int frame);
  // Under lock_: the wall time at which the frame's completing record is due.
  std::chrono::steady_clock::time_point DueLocked(const ReplayFrameMark& mark) const;
  void AnchorLocked(std::chrono::microseconds captureTime);

  std::vector<ReplayFrameMark> marks_;
  std::int64_t firstRecord_ = 0;  // the offset of the file's first record
  std::string path_;
  bool hostFrames_ = false;

  mutable std::mutex lock_;  // everything below
  std::condition_variable changed_;
  pcap_t* pcap_ = nullptr;
  bool playing_ = true;
  bool holdAtEnd_ = false;
  bool loop_ = false;
  bool atEnd_ = false;
  double speed_ = kAsFastAsItReads;
  int shown_ = -1;        // the frame delivered whole last
  int next_ = 0;          // the frame whose completing record comes next
  int deliverTo_ = -1;    // while paused: deliver up to this frame, then hold
  int pendingSeek_ = -1;  // a seek that waits for the current frame's end
  bool atBoundary_ = true;
  int lastFrame_ = -1;  // the frame after which the file counts as ended; -1: its own end  // the
                        // record read last completed a frame (or none was read yet)
  bool breakPending_ = false;
  std::chrono::steady_clock::time_point anchorWall_{};
  std::chrono::microseconds anchorCapture_{0};
  bool anchored_ = false;
  int sendAttempts_ = 0;
  std::string error_;  // why the file could not be read further
};

}  // namespace tessaro

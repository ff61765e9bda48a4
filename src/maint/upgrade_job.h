// One firmware upgrade: a worker that sends the image in acknowledged 64-byte blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "link/capture_handle.h"
#include "maint/upgrade_lock.h"

namespace tessaro {

// Progress of a job that ended as failed.
inline constexpr int kUpgradeFailed = -1;
// How often WaitForAck looks at the acknowledgement byte.
inline constexpr int kAckPollMs = 4;
// The frame carries the block count in 16 bits: a longer image cannot be described.
inline constexpr long long kMaxUpgradeBlocks = 0xFFFF;
// How long one frame may wait for its acknowledgement by default.
inline constexpr std::chrono::milliseconds kDefaultAckTimeout{5000};

// How the image file changed while it was sent. Its length is taken when the job opens it, and
// exactly that many bytes are sent in the number of blocks the frames announce.
enum class ImageChange {
  kNone,
  kShorter,   // the file ended before its length at the start was sent
  kLonger,    // the file is longer than at the start
  kModified,  // same length, but written to while it was sent
};

// How a job ended.
enum class UpgradeEnd {
  kRunning,          // not yet
  kComplete,         // every block sent and acknowledged
  kStopped,          // a stop was requested
  kSendFailed,       // the link refused a frame
  kImageUnreadable,  // the image could not be opened or is too long for the frame
  kNoAck,            // a frame waited longer than the time-out for its acknowledgement
  kReceiveEnded,     // the receive path that brings the acknowledgements ended
};

// Where a job's acknowledgements come from, and how long it waits for each.
struct UpgradeLink {
  CaptureHandle* captureHandle = nullptr;
  // The reply byte the receive thread fills from the video packets; read and cleared here.
  std::atomic<std::uint8_t>* ack = nullptr;
  // True while the receive path runs; the job ends at once when it stops. Empty: not looked at.
  std::function<bool()> receiving;
  // 0: wait without end, as for a board whose pace is unknown.
  std::chrono::milliseconds ackTimeout = kDefaultAckTimeout;
  // The adapter an upgrade holds for itself across every program (UpgradeLock); empty or
  // absent: none (a board inside this process, which no other program reaches).
  std::function<std::string()> lockName;
};

class UpgradeJob {
 public:
  // The handle is borrowed: whoever closes it stops the job first.
  UpgradeJob(UpgradeLink link, std::string imagePath);
  ~UpgradeJob();  // stops the worker and waits for it
  UpgradeJob(const UpgradeJob&) = delete;
  UpgradeJob& operator=(const UpgradeJob&) = delete;

  // Clears the stop request and starts the worker on RunUpgrade. False when it already has one
  // or no thread could be made (then the job has ended as failed, with the reason).
  bool Start();
  // The adapter's lock, held until the worker ends (set before Start).
  void HoldLock(UpgradeLock lock) { lock_.emplace(std::move(lock)); }
  // Sets the stop request and waits without time limit for the worker to end. Safe to repeat.
  void Stop();
  // True from Start until the worker has ended by itself or was stopped.
  bool Running() const { return running_.load(); }

  // 0..100 while running (percentage of the image sent), -1 after a failure.
  int Progress() const { return progress.load(); }
  UpgradeEnd End() const { return end_.load(); }
  // Why it failed, in English, for the CLI and the Python module; empty otherwise.
  std::string FailureReason() const;
  // The frame it waits for or last sent: 1..3 are the start frames, then 1..Blocks() the data
  // blocks (DataPhase() tells which).
  int FrameNumber() const { return frameNumber_.load(); }
  bool DataPhase() const { return dataPhase_.load(); }
  long long Blocks() const { return blocks_.load(); }
  std::chrono::milliseconds AckTimeout() const { return link_.ackTimeout; }

  // Returns true once the acknowledgement byte holds `expected`, or a stop was requested (and
  // clears it); polls every 4 ms. False when the time-out passed or the receive path ended
  // first (the job's end then says which).
  bool WaitForAck(std::uint8_t expected);

  bool StopRequested() const { return stopRequest.load() != 0; }

  CaptureHandle* const captureHandle;
  const std::string imagePath;
  std::atomic<int> stopRequest{0};
  std::atomic<int> progress{0};
  // The image's length when the worker opened it; -1 before that or when it could not be read.
  std::atomic<long long> imageLength{-1};
  // Set when the worker came to the end of the image by itself (not after a stop or a failure),
  // with the file's length at that moment.
  std::atomic<ImageChange> imageChange{ImageChange::kNone};
  std::atomic<long long> imageLengthAtEnd{-1};

 private:
  friend void RunUpgrade(UpgradeJob& job);
  friend bool SendImage(UpgradeJob& job);
  void EndAs(UpgradeEnd end, std::string reason);

  const UpgradeLink link_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<UpgradeEnd> end_{UpgradeEnd::kRunning};
  std::atomic<int> frameNumber_{0};
  std::atomic<bool> dataPhase_{false};
  std::atomic<long long> blocks_{0};
  mutable std::mutex reasonLock_;  // failureReason_, between the worker and its readers
  std::string failureReason_;
  std::optional<UpgradeLock> lock_;  // the worker's from Start, let go as it ends
};

// The worker's body: three start frames, then the data blocks. Its outcome is job.progress and
// job.End().
void RunUpgrade(UpgradeJob& job);

// Checks an image before a job is made: a readable regular file of at most kMaxUpgradeBlocks
// blocks. Its length, or why not.
[[nodiscard]] Result<long long> CheckUpgradeImage(const std::string& path);

// The number of 64-byte blocks of an image of `length` bytes.
long long UpgradeBlocks(long long length);

// The progress text of the Debug dialog: "升级失败" after a failure, else "升级进度<p>" (in
// English "Upgrade failed", "Upgrade <p>%").
std::string UpgradeProgressText(int progress, bool english = false);

// The same, and once the worker has ended, whether it completed, was stopped before its end, or
// why it failed ("升级失败: ..." with the block that was not acknowledged and for how long).
std::string UpgradeStatusText(const UpgradeJob& job, bool english = false);

}  // namespace tessaro

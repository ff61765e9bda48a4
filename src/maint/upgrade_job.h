// One firmware upgrade: a worker that sends the image in acknowledged 64-byte blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "link/capture_handle.h"

namespace tessaro {

// Progress of a job that ended because a send failed (or could not start).
inline constexpr int kUpgradeFailed = -1;
// How often WaitForAck looks at the acknowledgement byte.
inline constexpr int kAckPollMs = 4;

// How the image file changed while it was sent. Its length is taken when the job opens it, and
// exactly that many bytes are sent in the number of blocks the frames announce.
enum class ImageChange {
  kNone,
  kShorter,   // the file ended before its length at the start was sent
  kLonger,    // the file is longer than at the start
  kModified,  // same length, but written to while it was sent
};

class UpgradeJob {
 public:
  // The handle is borrowed: whoever closes it stops the job first (UpgradeOwner::StopRunning).
  UpgradeJob(CaptureHandle* captureHandle, std::string imagePath);
  ~UpgradeJob();  // stops the worker and waits for it
  UpgradeJob(const UpgradeJob&) = delete;
  UpgradeJob& operator=(const UpgradeJob&) = delete;

  // Clears the stop request and starts the worker on RunUpgrade. False when it already has one.
  bool Start();
  // Sets the stop request and waits without time limit for the worker to end. Safe to repeat.
  void Stop();
  // True from Start until the worker has ended by itself or was stopped.
  bool Running() const { return running_.load(); }

  // 0..100 while running (percentage of the image sent), -1 after a failure.
  int Progress() const { return progress.load(); }

  // Returns once `upgradeAck` holds `expected` or a stop was requested, and clears it. Polls
  // every 4 ms and never gives up by itself.
  void WaitForAck(std::uint8_t expected);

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
  std::thread worker_;
  std::atomic<bool> running_{false};
};

// The worker's body: three start frames, then the data blocks. Its outcome is job.progress.
void RunUpgrade(UpgradeJob& job);

// The progress text of the Debug dialog: "升级失败" after a failure, else "升级进度<p>" (in
// English "Upgrade failed", "Upgrade <p>%").
std::string UpgradeProgressText(int progress, bool english = false);

// The same, and once the worker has ended, whether it completed or was stopped before its end.
std::string UpgradeStatusText(const UpgradeJob& job, bool english = false);

}  // namespace tessaro

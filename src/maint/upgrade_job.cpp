// The upgrade worker, its acknowledgement wait, and the progress text.
#include "maint/upgrade_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/file_io.h"
#include "link/protocol.h"
#include "maint/debug_texts.h"

namespace tessaro {
namespace {

// Closes the image on each way out of SendImage; unique_ptr does not call it for a null pointer,
// so fclose gets an open file.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Nanoseconds count too, so two writes within one second can still be told apart.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How the open image differs now from what it was at `start`.
ImageChange ChangeSince(std::FILE* file, const struct stat& start, long long& lengthNow) {
  // Asks the open file and not its path, so a new file put under the same name is not mistaken for
  // a change of this one.
  struct stat now {};
  if (::fstat(fileno(file), &now) != 0) return ImageChange::kNone;
  lengthNow = now.st_size;
  // Size is compared before time, because a write that changes the length changes the time as
  // well; kModified is left for an equal length.
  if (now.st_size < start.st_size) return ImageChange::kShorter;
  if (now.st_size > start.st_size) return ImageChange::kLonger;
  return SameTime(now.st_mtim, start.st_mtim) ? ImageChange::kNone : ImageChange::kModified;
}

// Whole seconds are shown without a decimal: 5000 ms gives "5", 1500 ms gives "1.5".
std::string SecondsText(std::chrono::milliseconds ms) {
  char text[32];
  if (ms.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ms.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  }
  return text;
}

}  // namespace

// Runs the protocol; false when it ended as failed (the job's end says how).
bool SendImage(UpgradeJob& job) {
  if (job.captureHandle == nullptr) {
    job.EndAs(UpgradeEnd::kSendFailed, "no adapter is open");
    return false;
  }
  // Read only, and only a regular file: a FIFO would hold the worker in its open for good.
  std::string why;
  File file(OpenRegularFile(job.imagePath, &why));
  if (!file) {
    job.EndAs(UpgradeEnd::kImageUnreadable, "cannot read image " + job.imagePath + ": " + why);
    return false;
  }
  // Each block is read as it is sent, so that a change of the file shows at the next block.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  struct stat start {};
  if (::fstat(fileno(file.get()), &start) != 0) {
    job.EndAs(UpgradeEnd::kImageUnreadable,
              "cannot read image " + job.imagePath + ": " + ErrorText(errno));
    return false;
  }
  // The length is fixed here: the frames announce this many blocks, and no more are sent.
  const long long length = start.st_size;
  const long long blocks = UpgradeBlocks(length);
  if (blocks > kMaxUpgradeBlocks) {
    job.EndAs(UpgradeEnd::kImageUnreadable,
              "image " + job.imagePath + " has " + std::to_string(blocks) +
                  " blocks of 64 bytes; at most 65535 fit the upgrade frame");
    return false;
  }
  // Stored only after the checks above, so an image that is refused leaves imageLength at -1.
  job.imageLength.store(length);
  job.blocks_.store(blocks);

  UpgradeFrame frame;
  InitUpgradeFrame(frame);
  // The three start frames always go out, also once a stop is requested.
  int startFrame = 0;
  for (std::uint8_t code : kUpgradeStartCodes) {
    frame[kUpgradeCodeOffset] = code;
    job.frameNumber_.store(++startFrame);
    if (Result<void> result = job.captureHandle->Send(frame); !result.Ok()) {
      job.EndAs(UpgradeEnd::kSendFailed, result.Reason());
      return false;
    }
    // A requested stop makes the wait return true, which is what lets the remaining start frames
    // go out; false means a time-out or an ended receive path.
    if (!job.WaitForAck(code)) return false;
  }

  // The one frame object is reused for every block, so the count is set once: 1000 bytes are 16
  // blocks.
  PutBigEndian16(&frame[kUpgradeBlockCountOffset], static_cast<unsigned>(blocks));
  frame[kUpgradeCodeOffset] = kUpgradeDataCode;
  job.dataPhase_.store(true);
  // Returning true is not a failure: RunUpgrade sees the stop request and records kStopped.
  if (job.StopRequested()) return true;

  unsigned blockIndex = 0;
  std::int64_t sent = 0;
  std::uint8_t runningSum = 0;
  std::uint8_t block[kUpgradeBlockSize];
  auto end = [&] {
    long long lengthNow = length;
    const ImageChange change = ChangeSince(file.get(), start, lengthNow);
    job.imageLengthAtEnd.store(lengthNow);
    // Fewer bytes sent than announced means the file ended early, whatever its length is by now.
    job.imageChange.store(sent < length ? ImageChange::kShorter : change);
    return true;  // complete, as far as the file goes
  };
  for (;;) {
    PutBigEndian16(&frame[kUpgradeBlockIndexOffset], blockIndex);
    // Never reads past the length taken at the start: 1000 bytes give 15 reads of 64, one of 40,
    // then 0, which ends the loop. An empty image gives 0 at once and sends no data frame.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(kUpgradeBlockSize, length - sent));
    if (want == 0) return end();
    const std::size_t got = std::fread(block, 1, want, file.get());
    if (got == 0) return end();  // the file ended early
    PutBigEndian16(&frame[kUpgradeLengthOffset], static_cast<unsigned>(length));
    std::uint8_t* data = &frame[kUpgradeDataOffset];
    std::uint8_t blockSum = 0;
    // Fills all 64 data bytes, with zeros after the last one read, so nothing of the previous
    // block stays in the frame. The sum wraps at 256 and the zeros do not alter it.
    for (std::size_t i = 0; i < kUpgradeBlockSize; ++i) {
      data[i] = i < got ? block[i] : 0;
      blockSum = static_cast<std::uint8_t>(blockSum + data[i]);
    }
    frame[kUpgradeBlockSumOffset] = blockSum;
    sent += static_cast<std::int64_t>(got);
    // Counts the block before it is acknowledged. The division rounds down, so 64 of 1000 bytes
    // show 6 and 100 appears only when the whole length is read; length cannot be 0 here, since
    // want was not.
    job.progress.store(static_cast<int>(sent * 100 / length));
    // Carries the sums of all blocks so far, this one included, modulo 256: block sums 200 and 100
    // give 44.
    runningSum = static_cast<std::uint8_t>(runningSum + blockSum);
    frame[kUpgradeRunningSumOffset] = runningSum;
    job.frameNumber_.store(static_cast<int>(blockIndex) + 1);
    if (Result<void> result = job.captureHandle->Send(frame); !result.Ok()) {
      job.EndAs(UpgradeEnd::kSendFailed, result.Reason());
      return false;
    }
    if (!job.WaitForAck(kUpgradeDataAck)) return false;
    // Must follow the wait, which also returns true for a stop; without this check the next block
    // would still go out.
    if (job.StopRequested()) return true;
    ++blockIndex;
  }
}

namespace {

// A phrase with its "%1" replaced by `number`.
std::string WithNumber(std::string_view phrase, int number) {
  return Substitute(phrase, std::to_string(number));
}

}  // namespace

UpgradeJob::UpgradeJob(UpgradeLink link, std::string path)
    : captureHandle(link.captureHandle), imagePath(std::move(path)), link_(std::move(link)) {}

// The worker uses this object's members, and destroying a joinable std::thread would terminate the
// program.
UpgradeJob::~UpgradeJob() { Stop(); }

bool UpgradeJob::Start() {
  // A worker that has ended by itself stays joinable until Stop joins it, so Start refuses in that
  // state too.
  if (worker_.joinable()) return false;
  stopRequest.store(0);
  // Set before the thread exists; set afterwards, it could overwrite the false of a worker that
  // ended quickly.
  running_.store(true);
  try {
    worker_ = std::thread([this] { RunUpgrade(*this); });
  } catch (const std::system_error& error) {
    EndAs(UpgradeEnd::kSendFailed,
          std::string("the upgrade thread could not be started: ") + error.what());
    progress.store(kUpgradeFailed);
    running_.store(false);
    return false;
  }
  return true;
}

void UpgradeJob::Stop() {
  stopRequest.store(1);
  if (worker_.joinable()) worker_.join();
}

// Stores the reason before the end, so a reader that sees a failed End() also finds its reason.
void UpgradeJob::EndAs(UpgradeEnd end, std::string reason) {
  {
    std::lock_guard lock(reasonLock_);
    failureReason_ = std::move(reason);
  }
  end_.store(end);
}

std::string UpgradeJob::FailureReason() const {
  std::lock_guard lock(reasonLock_);
  return failureReason_;
}

// Polls the byte until it equals `expected`; other values are waited over, not treated as errors.
// On a stop it returns true as well, so callers that must not go on check StopRequested()
// themselves.
bool UpgradeJob::WaitForAck(std::uint8_t expected) {
  // Stands in for a link without an acknowledgement byte. It stays 0, so a wait for a non-zero
  // code ends only by a stop, a time-out or the end of the receive path.
  static std::atomic<std::uint8_t> none{0};
  std::atomic<std::uint8_t>& ack = link_.ack != nullptr ? *link_.ack : none;
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  // With a time-out of 0 this deadline is ignored below.
  const auto deadline = std::chrono::steady_clock::now() + link_.ackTimeout;
  bool acknowledged = true;
  if (!StopRequested()) {
    while (ack.load() != expected) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAckPollMs));
      // Waiting on would only hide that nothing can come; looked at before the stop request,
      // since whoever stops a link stops the receive path first.
      if (link_.receiving && !link_.receiving()) {
        EndAs(UpgradeEnd::kReceiveEnded,
              "the receive path ended, so no acknowledgement can arrive");
        acknowledged = false;
        break;
      }
      if (StopRequested()) break;
      if (link_.ackTimeout.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
        const std::string frame =
            DataPhase()
                ? "block " + std::to_string(FrameNumber()) + " of " + std::to_string(Blocks())
                : "start frame " + std::to_string(FrameNumber()) + " of 3";
        EndAs(UpgradeEnd::kNoAck,
              "no acknowledgement for " + frame + " for " + SecondsText(link_.ackTimeout) + " s");
        acknowledged = false;
        break;
      }
    }
  }
  // Cleared on each way out. All data blocks expect the same code, so a byte left standing would
  // acknowledge the next block at once.
  ack.store(0);
  return acknowledged;
}

void RunUpgrade(UpgradeJob& job) {
  if (SendImage(job)) {
    // An empty image ends as complete at 0 percent, but as stopped if a stop was requested by
    // then.
    job.end_.store(job.StopRequested() && job.progress.load() < 100 ? UpgradeEnd::kStopped
                                                                    : UpgradeEnd::kComplete);
  } else {
    // SendImage has already recorded the end and its reason before returning false; only the
    // progress is left to mark.
    job.progress.store(kUpgradeFailed);
  }
  job.lock_.reset();  // free for the next upgrade before anyone sees this one ended
  // Last, so that whoever sees Running() false reads the final end and progress.
  job.running_.store(false);
}

// Rounds up, so a partial block counts as one: 0 bytes give 0, 64 give 1, 65 give 2.
long long UpgradeBlocks(long long length) {
  return (length + static_cast<long long>(kUpgradeBlockSize) - 1) /
         static_cast<long long>(kUpgradeBlockSize);
}

Result<long long> CheckUpgradeImage(const std::string& path) {
  std::string why;
  const int fd = OpenRegularFileDescriptor(path, &why);
  if (fd < 0) return Fail(FailureKind::kFile, "cannot read image " + path + ": " + why);
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  // Kept before the close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!known)
    return Fail(FailureKind::kFile, "cannot read image " + path + ": " + ErrorText(error));
  const long long blocks = UpgradeBlocks(info.st_size);
  // The largest image that passes is 65535 * 64 = 4194240 bytes. SendImage checks again, since the
  // file may change before the worker opens it.
  if (blocks > kMaxUpgradeBlocks) {
    return Fail(FailureKind::kInvalid,
                "image " + path + " has " + std::to_string(blocks) +
                    " blocks of 64 bytes; at most 65535 fit the upgrade frame");
  }
  return static_cast<long long>(info.st_size);
}

std::string UpgradeProgressText(int progress, bool english) {
  using namespace debug_texts;
  if (progress == kUpgradeFailed) return std::string(Tr(kUpgradeFailedText, english));
  return WithNumber(Tr(kUpgradeProgress, english), progress);
}

std::string UpgradeStatusText(const UpgradeJob& job, bool english) {
  using namespace debug_texts;
  const int progress = job.Progress();
  if (job.Running()) return UpgradeProgressText(progress, english);
  const std::string seconds = SecondsText(job.AckTimeout());
  const std::string frame = std::to_string(job.FrameNumber());
  switch (job.End()) {
    case UpgradeEnd::kComplete:
      // A file that ended early is also kComplete below 100 and falls through to the percentage.
      if (progress == 100) return std::string(Tr(kUpgradeComplete, english));
      break;  // an empty image: complete at 0 %, the percentage stays as the display shows it
    case UpgradeEnd::kStopped:
      return WithNumber(Tr(kUpgradeStopped, english), progress);
    case UpgradeEnd::kNoAck:
      // FrameNumber() counts start frames or blocks depending on the phase, so the phase chooses
      // the phrase: "block 7 of 16" or "start frame 2 of 3".
      return job.DataPhase() ? Substitute(Tr(kUpgradeNoAckBlock, english), frame,
                                          std::to_string(job.Blocks()), seconds)
                             : Substitute(Tr(kUpgradeNoAckStart, english), frame, seconds);
    case UpgradeEnd::kReceiveEnded:
      return std::string(Tr(kUpgradeReceiveEnded, english));
    case UpgradeEnd::kSendFailed:
    case UpgradeEnd::kImageUnreadable:
      return std::string(Tr(kUpgradeFailedText, english)) + ": " + job.FailureReason();
    // Reached for a job that was never started, which shows 0 percent.
    case UpgradeEnd::kRunning:
      break;
  }
  return UpgradeProgressText(progress, english);
}

}  // namespace tessaro

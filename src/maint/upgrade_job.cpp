// The upgrade worker, its acknowledgement wait, and the progress text.
#include "maint/upgrade_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/file_io.h"
#include "link/protocol.h"
#include "link/upgrade_ack.h"
#include "maint/debug_texts.h"

namespace tessaro {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How the open image differs now from what it was at `start`.
ImageChange ChangeSince(std::FILE* file, const struct stat& start, long long& lengthNow) {
  struct stat now {};
  if (::fstat(fileno(file), &now) != 0) return ImageChange::kNone;
  lengthNow = now.st_size;
  if (now.st_size < start.st_size) return ImageChange::kShorter;
  if (now.st_size > start.st_size) return ImageChange::kLonger;
  return SameTime(now.st_mtim, start.st_mtim) ? ImageChange::kNone : ImageChange::kModified;
}

// Runs the protocol; false when it ended as failed.
bool SendImage(UpgradeJob& job) {
  if (job.captureHandle == nullptr) return false;
  // Read only, and only a regular file: a FIFO would hold the worker in its open for good.
  File file(OpenRegularFile(job.imagePath));
  if (!file) return false;
  // Each block is read as it is sent, so that a change of the file shows at the next block.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  struct stat start {};
  if (::fstat(fileno(file.get()), &start) != 0) return false;
  // The length is fixed here: the frames announce this many blocks, and no more are sent.
  const long long length = start.st_size;
  job.imageLength.store(length);

  UpgradeFrame frame;
  InitUpgradeFrame(frame);
  // The three start frames always go out, also once a stop is requested.
  for (std::uint8_t code : kUpgradeStartCodes) {
    frame[kUpgradeCodeOffset] = code;
    if (job.captureHandle->Send(frame) != 0) return false;
    job.WaitForAck(code);
  }

  const long blocks = (length + static_cast<long>(kUpgradeBlockSize) - 1) /
                      static_cast<long>(kUpgradeBlockSize);
  PutBigEndian16(&frame[kUpgradeBlockCountOffset], static_cast<unsigned>(blocks));
  frame[kUpgradeCodeOffset] = kUpgradeDataCode;
  if (job.StopRequested()) return true;

  unsigned blockIndex = 0;
  std::int64_t sent = 0;
  std::uint8_t runningSum = 0;
  std::uint8_t block[kUpgradeBlockSize];
  auto end = [&] {
    long long lengthNow = length;
    const ImageChange change = ChangeSince(file.get(), start, lengthNow);
    job.imageLengthAtEnd.store(lengthNow);
    job.imageChange.store(sent < length ? ImageChange::kShorter : change);
    return true;  // complete, as far as the file goes
  };
  for (;;) {
    PutBigEndian16(&frame[kUpgradeBlockIndexOffset], blockIndex);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(kUpgradeBlockSize, length - sent));
    if (want == 0) return end();
    const std::size_t got = std::fread(block, 1, want, file.get());
    if (got == 0) return end();  // the file ended early
    PutBigEndian16(&frame[kUpgradeLengthOffset], static_cast<unsigned>(length));
    std::uint8_t* data = &frame[kUpgradeDataOffset];
    std::uint8_t blockSum = 0;
    for (std::size_t i = 0; i < kUpgradeBlockSize; ++i) {
      data[i] = i < got ? block[i] : 0;
      blockSum = static_cast<std::uint8_t>(blockSum + data[i]);
    }
    frame[kUpgradeBlockSumOffset] = blockSum;
    sent += static_cast<std::int64_t>(got);
    job.progress.store(static_cast<int>(sent * 100 / length));
    runningSum = static_cast<std::uint8_t>(runningSum + blockSum);
    frame[kUpgradeRunningSumOffset] = runningSum;
    if (job.captureHandle->Send(frame) != 0) return false;
    job.WaitForAck(kUpgradeDataAck);
    if (job.StopRequested()) return true;
    ++blockIndex;
  }
}

// A phrase with its "%1" replaced by `number`.
std::string WithNumber(std::string_view phrase, int number) {
  std::string text(phrase);
  const std::size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

}  // namespace

UpgradeJob::UpgradeJob(CaptureHandle* handle, std::string path)
    : captureHandle(handle), imagePath(std::move(path)) {}

UpgradeJob::~UpgradeJob() { Stop(); }

bool UpgradeJob::Start() {
  if (worker_.joinable()) return false;
  stopRequest.store(0);
  running_.store(true);
  worker_ = std::thread([this] { RunUpgrade(*this); });
  return true;
}

void UpgradeJob::Stop() {
  stopRequest.store(1);
  if (worker_.joinable()) worker_.join();
}

void UpgradeJob::WaitForAck(std::uint8_t expected) {
  if (!StopRequested()) {
    while (upgradeAck.load() != expected) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAckPollMs));
      if (StopRequested()) break;
    }
  }
  upgradeAck.store(0);
}

void RunUpgrade(UpgradeJob& job) {
  if (!SendImage(job)) job.progress.store(kUpgradeFailed);
  job.running_.store(false);
}

std::string UpgradeProgressText(int progress, bool english) {
  using namespace debug_texts;
  if (progress == kUpgradeFailed) return std::string(Tr(kUpgradeFailedText, english));
  return WithNumber(Tr(kUpgradeProgress, english), progress);
}

std::string UpgradeStatusText(const UpgradeJob& job, bool english) {
  using namespace debug_texts;
  const int progress = job.Progress();
  if (progress != kUpgradeFailed && !job.Running()) {
    if (progress == 100) return std::string(Tr(kUpgradeComplete, english));
    if (job.StopRequested()) return WithNumber(Tr(kUpgradeStopped, english), progress);
  }
  return UpgradeProgressText(progress, english);
}

}  // namespace tessaro

// The upgrade worker, its acknowledgement wait, and the progress text.
#include "maint/upgrade_job.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "link/protocol.h"
#include "link/upgrade_ack.h"
#include "maint/debug_texts.h"

namespace tessaro {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The image's length, leaving the file at its start; -1 when it cannot be measured.
long ImageLength(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return length;
}

// Runs the protocol; false when it ended as failed.
bool SendImage(UpgradeJob& job) {
  if (job.captureHandle == nullptr) return false;
  // The image is only read: opening it for reading lets read-only files through.
  File file(std::fopen(job.imagePath.c_str(), "rb"));
  if (!file) return false;
  const long length = ImageLength(file.get());
  if (length < 0) return false;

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
  for (;;) {
    PutBigEndian16(&frame[kUpgradeBlockIndexOffset], blockIndex);
    const std::size_t got = std::fread(block, 1, kUpgradeBlockSize, file.get());
    if (got == 0) return true;  // end of the image: complete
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

// The process-wide holder of the running firmware upgrade.
#include "maint/upgrade_owner.h"

namespace tessaro {

// Keeps one shared job behind a mutex: starting replaces it, stopping drops it, and a caller that
// still holds the pointer can read the ended job afterwards.
UpgradeOwner& UpgradeOwner::Instance() {
  static UpgradeOwner owner;
  return owner;
}

UpgradeOwner::~UpgradeOwner() { StopRunning(); }

std::shared_ptr<UpgradeJob> UpgradeOwner::Start(CaptureHandle* captureHandle,
                                                std::string imagePath) {
  std::lock_guard lock(jobLock_);
  // The old worker is joined first, or two could send frames at once.
  if (job_) job_->Stop();
  job_ = std::make_shared<UpgradeJob>(captureHandle, std::move(imagePath));
  job_->Start();
  return job_;
}

void UpgradeOwner::StopRunning() {
  std::lock_guard lock(jobLock_);
  if (!job_) return;
  job_->Stop();
  job_.reset();
}

std::shared_ptr<UpgradeJob> UpgradeOwner::Current() const {
  std::lock_guard lock(jobLock_);
  return job_;
}

}  // namespace tessaro

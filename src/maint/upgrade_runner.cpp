// The one upgrade of a link.
#include "maint/upgrade_runner.h"

namespace tessaro {

UpgradeRunner::~UpgradeRunner() { StopUpgrade(); }

Result<std::shared_ptr<UpgradeJob>> UpgradeRunner::StartUpgrade(const std::string& imagePath) {
  std::lock_guard lock(jobLock_);
  if (job_) job_->Stop();
  job_.reset();
  if (link_.captureHandle == nullptr) return Fail(FailureKind::kState, "no adapter is open");
  // An image the frame cannot describe is refused before a single frame goes out.
  if (Result<long long> length = CheckUpgradeImage(imagePath); !length.Ok()) return length.Error();
  job_ = std::make_shared<UpgradeJob>(link_, imagePath);
  if (!job_->Start()) return Fail(FailureKind::kState, job_->FailureReason());
  return job_;
}

void UpgradeRunner::StopUpgrade() {
  std::lock_guard lock(jobLock_);
  if (job_) job_->Stop();
}

std::shared_ptr<UpgradeJob> UpgradeRunner::CurrentUpgrade() const {
  std::lock_guard lock(jobLock_);
  return job_;
}

bool UpgradeRunner::Running() const {
  std::lock_guard lock(jobLock_);
  return job_ != nullptr && job_->Running();
}

}  // namespace tessaro

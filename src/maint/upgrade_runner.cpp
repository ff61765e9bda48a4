// The one upgrade of a link.
#include "maint/upgrade_runner.h"

#include <optional>
#include <utility>

namespace tessaro {

UpgradeRunner::~UpgradeRunner() { StopUpgrade(); }

Result<std::shared_ptr<UpgradeJob>> UpgradeRunner::StartUpgrade(const std::string& imagePath) {
  // Asked before jobLock_ is taken: the name comes from the link's owner, which holds its own lock
  // while it stops the upgrade.
  const std::string lockName = link_.lockName ? link_.lockName() : std::string();
  std::lock_guard lock(jobLock_);
  // A second start would stop the first half-way and leave the board part of an image.
  if (job_ && job_->Running()) {
    return Fail(FailureKind::kState,
                "a firmware upgrade is already running on this adapter; wait for its end or stop "
                "it first");
  }
  job_.reset();
  if (link_.captureHandle == nullptr) return Fail(FailureKind::kState, "no adapter is open");
  // An image the frame cannot describe is refused before a single frame goes out.
  if (Result<long long> length = CheckUpgradeImage(imagePath); !length.Ok()) return length.Error();
  std::optional<UpgradeLock> held;
  if (!lockName.empty()) {
    Result<UpgradeLock> taken = UpgradeLock::Take(lockName);
    if (!taken.Ok()) return taken.Error();
    held.emplace(std::move(taken).Value());
  }
  job_ = std::make_shared<UpgradeJob>(link_, imagePath);
  if (held) job_->HoldLock(std::move(*held));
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

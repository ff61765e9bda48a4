// The one place that knows the running firmware upgrade, so that at most one runs and no
// adapter is closed under it, whichever dialog started it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "link/capture_handle.h"
#include "maint/upgrade_job.h"

namespace tessaro {

class UpgradeOwner {
 public:
  // The process-wide owner.
  static UpgradeOwner& Instance();

  UpgradeOwner() = default;
  ~UpgradeOwner();  // stops what still runs
  UpgradeOwner(const UpgradeOwner&) = delete;
  UpgradeOwner& operator=(const UpgradeOwner&) = delete;

  // Stops the job it holds (waiting for its worker), then starts a new job and holds it. The
  // caller may keep the returned job to read its progress after it ended.
  std::shared_ptr<UpgradeJob> Start(CaptureHandle* captureHandle, std::string imagePath);

  // Stops the job it holds, if any, and waits for its worker; afterwards nothing of the upgrade
  // sends any more. Called before a capture handle is closed and at the program's end.
  void StopRunning();

  // The job it holds (running or ended), or null.
  std::shared_ptr<UpgradeJob> Current() const;

 private:
  mutable std::mutex jobLock_;  // guards job_; held while a stopped worker is joined
  std::shared_ptr<UpgradeJob> job_;
};

}  // namespace tessaro

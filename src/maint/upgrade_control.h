// What a front end needs of the one upgrade a link may run: start it, stop it, see it.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "maint/upgrade_job.h"

namespace tessaro {

// What the Debug dialog needs of the upgrade.
class UpgradeControl {
 public:
  virtual ~UpgradeControl() = default;
  // Stops a running job, checks the image and starts a job on it; the job, or why not (nothing
  // was sent then).
  [[nodiscard]] virtual Result<std::shared_ptr<UpgradeJob>> StartUpgrade(
      const std::string& imagePath) = 0;
  // Stops the running job, if any, and waits for its worker; afterwards nothing of the upgrade
  // sends any more.
  virtual void StopUpgrade() = 0;
  // The job last started (running or ended), or null.
  virtual std::shared_ptr<UpgradeJob> CurrentUpgrade() const = 0;
};

}  // namespace tessaro

// The one firmware upgrade a link may run: started, stopped and shown by whoever drives it, with
// the rules every front end shares (at most one at a time, the image checked before anything is
// sent, a time-out on each acknowledgement).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "maint/upgrade_control.h"
#include "maint/upgrade_job.h"

namespace tessaro {

class UpgradeRunner final : public UpgradeControl {
 public:
  explicit UpgradeRunner(UpgradeLink link) : link_(std::move(link)) {}
  ~UpgradeRunner() override;  // stops what still runs
  UpgradeRunner(const UpgradeRunner&) = delete;
  UpgradeRunner& operator=(const UpgradeRunner&) = delete;

  Result<std::shared_ptr<UpgradeJob>> StartUpgrade(const std::string& imagePath) override;
  void StopUpgrade() override;
  std::shared_ptr<UpgradeJob> CurrentUpgrade() const override;
  bool Running() const;

 private:
  const UpgradeLink link_;
  mutable std::mutex jobLock_;  // guards job_; held while a stopped worker is joined
  std::shared_ptr<UpgradeJob> job_;
};

}  // namespace tessaro

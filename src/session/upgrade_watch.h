// What the session says of the upgrade: its progress while it runs (each new figure once) and
// its end (once), for the job last started.
#pragma once

#include <memory>
#include <vector>

#include "maint/upgrade_job.h"
#include "session/session_events.h"

namespace tessaro {

class UpgradeWatch {
 public:
  // What has been said of the job watched now.
  enum class Said {
    kNothing,   // a job not seen before
    kProgress,  // its progress, as `progress_` holds it
    kEnd,       // its end: nothing more is said of it
  };

  // One look at the job last started (null: none); what is new goes to `events`.
  void Observe(const std::shared_ptr<UpgradeJob>& job, std::vector<SessionEvent>& events);
  Said SaidOfCurrent() const { return said_; }

 private:
  std::shared_ptr<UpgradeJob> job_;
  Said said_ = Said::kNothing;
  int progress_ = 0;
};

}  // namespace tessaro

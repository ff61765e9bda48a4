// What the session says of the upgrade.
#include "session/upgrade_watch.h"

namespace tessaro {

void UpgradeWatch::Observe(const std::shared_ptr<UpgradeJob>& job,
                           std::vector<SessionEvent>& events) {
  if (!job) return;
  if (job != job_) {
    job_ = job;
    said_ = Said::kNothing;
  }
  // Running before the figure: an ended job's figure is its last.
  const bool running = job->Running();
  const int progress = job->Progress();
  if (running) {
    if (said_ == Said::kProgress && progress == progress_) return;
    said_ = Said::kProgress;
    progress_ = progress;
    events.emplace_back(UpgradeProgressed{progress});
  } else if (said_ != Said::kEnd) {
    said_ = Said::kEnd;
    events.emplace_back(UpgradeEnded{job, progress, job->FailureReason()});
  }
}

}  // namespace tessaro

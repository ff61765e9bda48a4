// The table load's own thread.
#include "maint/table_run.h"

#include <utility>

namespace tessaro {

TableRun::TableRun(Load load)
    : worker_([this, load = std::move(load)] {
        TableOutcome outcome = load([this] { return stop_.load(); });
        {
          MutexLock lock(lock_);
          outcome_ = std::move(outcome);
        }
        // Set after the outcome is stored, so whoever sees Running() false finds Outcome() filled.
        ended_.store(true);
      }) {}

TableRun::~TableRun() {
  Stop();
  if (worker_.joinable()) worker_.join();
}

TableOutcome TableRun::Wait() {
  // Once joined, the worker has stored its outcome; a repeated call finds nothing to join and
  // reads it again.
  if (worker_.joinable()) worker_.join();
  MutexLock lock(lock_);
  return outcome_.value_or(TableOutcome{});
}

std::optional<TableOutcome> TableRun::Outcome() const {
  MutexLock lock(lock_);
  return outcome_;
}

}  // namespace tessaro

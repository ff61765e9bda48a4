// A register table load on a thread of its own, so that a window stays live while a long table
// is written, and a stop asked for takes effect before the next write.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "base/thread_annotations.h"
#include "maint/table_outcome.h"

namespace tessaro {

class TableRun {
 public:
  // The load: given the question "stop now?" to ask before each write, it gives the outcome.
  using Load = std::function<TableOutcome(const std::function<bool()>& stop)>;

  // Starts `load` at once on its own thread.
  explicit TableRun(Load load);
  // Asks the load to stop and waits for it (at most one write).
  ~TableRun();
  TableRun(const TableRun&) = delete;
  TableRun& operator=(const TableRun&) = delete;

  void Stop() { stop_.store(true); }
  bool Running() const { return !ended_.load(); }
  // The outcome once the load has ended; nullopt while it runs.
  std::optional<TableOutcome> Outcome() const;
  // Waits for the load to end (after Stop, at its next write) and gives its outcome.
  TableOutcome Wait();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  mutable Mutex lock_;
  std::optional<TableOutcome> outcome_ GUARDED_BY(lock_);
  std::thread worker_;  // last: starts after the members it uses
};

}  // namespace tessaro

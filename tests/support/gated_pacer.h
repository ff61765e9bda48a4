// A pacer whose pauses wait at a gate the test opens, so that a table load can be caught while
// it runs. A closed gate lets everything pass 3 s after it closed: a load wrongly run on the
// test's own thread then ends, and the test fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "camera/sensor_driver.h"

namespace tessaro::testing {

class GatedPacer final : public Pacer {
 public:
  void PauseMs(int) override {
    std::unique_lock lock(mutex_);
    ++pauses_;
    changed_.notify_all();
    changed_.wait_until(lock, deadline_, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  }
  int Pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int pauses_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace tessaro::testing

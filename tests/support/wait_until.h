// The tests' one way to wait for another thread: poll a condition until it holds or the test's
// patience runs out, instead of sleeping a fixed time and hoping.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tessaro::testing {

// True once `done` holds; false when it still does not after `patience`. `meanwhile` runs
// between two looks (a widget test processes its events there); without it the wait sleeps 2 ms.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(10),
                      const std::function<void()>& meanwhile = {}) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (meanwhile) {
      meanwhile();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

}  // namespace tessaro::testing

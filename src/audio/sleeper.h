// How the audio player waits: through this seam so that tests can see the chosen delays.
#pragma once

#include <chrono>
#include <thread>

namespace tessaro {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int milliseconds) = 0;
};

// Really sleeps.
class SystemSleeper final : public Sleeper {
 public:
  void Sleep(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  // The process-wide instance players use unless given another.
  static SystemSleeper& Instance() {
    static SystemSleeper sleeper;
    return sleeper;
  }
};

}  // namespace tessaro

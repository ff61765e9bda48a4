// CPU time of the calling thread, and a median-and-best timing of a body of code by it: the
// figures hold on a loaded machine too, where wall-clock time would count the other programs.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaro::bench {

inline std::int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

struct Timing {
  double median = 0;  // ms
  double best = 0;    // ms: the code alone on its core
};

// `runs` runs of `body` after one to warm the caches and the page tables.
inline Timing Time(int runs, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::int64_t start = ThreadCpuNs();
    body();
    times.push_back(static_cast<double>(ThreadCpuNs() - start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2] / 1e6, times.front() / 1e6};
}

}  // namespace tessaro::bench

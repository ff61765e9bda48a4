// The window's image-quality figures off the display thread: the newest picture handed in is
// measured on a worker of its own (the slanted-edge MTF, the colour checker's error, or both),
// and the front end picks the results up when it next looks. A picture handed in while another
// is measured waits; a newer one replaces it, so the worker never falls behind the pictures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "video/frame_measure.h"

namespace tessaro {

struct QualityRequest {
  std::vector<std::uint8_t> uyvy;  // width * 2 * height bytes
  int width = 0;
  int height = 0;
  FrameRegion region;
  bool mtf = false;
  bool chart = false;
};

struct QualityReading {
  std::uint64_t request = 0;  // the Submit it answers, counted from 1
  std::optional<EdgeSfr> mtf;
  std::optional<ChartColourError> chart;
};

class QualityMeter {
 public:
  QualityMeter();
  ~QualityMeter();
  QualityMeter(const QualityMeter&) = delete;
  QualityMeter& operator=(const QualityMeter&) = delete;

  // Hands a picture over; returns its number. One still waiting is dropped for it.
  std::uint64_t Submit(QualityRequest request) EXCLUDES(mutex_);
  // The results finished since the last call; false when none.
  bool Take(QualityReading& out) EXCLUDES(mutex_);
  // Results still to come are not wanted (the measurements were switched off).
  void Forget() EXCLUDES(mutex_);
  // Waits until every picture handed in is measured (for tests); false on time-out.
  bool WaitIdle(int timeoutMs) EXCLUDES(mutex_);

 private:
  void Run();

  Mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<QualityRequest> waiting_ GUARDED_BY(mutex_);
  std::uint64_t submitted_ GUARDED_BY(mutex_) = 0;
  std::uint64_t measuring_ GUARDED_BY(mutex_) = 0;  // the number being measured, 0: none
  std::uint64_t forgotten_ GUARDED_BY(mutex_) = 0;  // results up to this number are dropped
  std::optional<QualityReading> done_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread worker_;  // last: starts once the fields above exist
};

}  // namespace tessaro

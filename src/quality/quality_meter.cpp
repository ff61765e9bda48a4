/*
 * Passes pictures to one worker thread through a single waiting slot and returns readings through
 * a single result slot. Submit overwrites the waiting request, Run measures it without holding the
 * lock, and Take empties the result. One mutex guards both slots and the counters, and one
 * condition variable wakes both the worker and WaitIdle.
 */
#include "quality/quality_meter.h"

#include <chrono>

namespace tessaro {

QualityMeter::QualityMeter() : worker_([this] { Run(); }) {}

QualityMeter::~QualityMeter() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::uint64_t QualityMeter::Submit(QualityRequest request) {
  std::uint64_t number = 0;
  {
    MutexLock lock(mutex_);
    number = ++submitted_;
    waiting_ = std::move(request);
  }
  changed_.notify_all();
  return number;
}

bool QualityMeter::Take(QualityReading& out) {
  MutexLock lock(mutex_);
  if (!done_) return false;
  out = std::move(*done_);
  done_.reset();
  return true;
}

void QualityMeter::Forget() {
  MutexLock lock(mutex_);
  waiting_.reset();
  done_.reset();
  forgotten_ = submitted_;
}

bool QualityMeter::WaitIdle(int timeoutMs) {
  MutexLock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this]() REQUIRES(mutex_) { return !waiting_ && measuring_ == 0; });
}

void QualityMeter::Run() {
  EdgeSfrMeter edges;  // keeps its buffers from one picture to the next
  for (;;) {
    QualityRequest request;
    std::uint64_t number = 0;
    {
      MutexLock lock(mutex_);
      changed_.wait(lock, [this]() REQUIRES(mutex_) { return stop_ || waiting_.has_value(); });
      // Tested before the request is taken, so destruction drops a waiting picture but lets a
      // running measurement finish.
      if (stop_) return;
      request = std::move(*waiting_);
      waiting_.reset();
      // The number belongs to the request just taken, as both change under one lock. Being
      // nonzero, it keeps WaitIdle waiting although the slot is empty.
      number = measuring_ = submitted_;
    }
    QualityReading reading;
    reading.request = number;
    if (request.mtf) {
      reading.mtf.emplace();
      edges.Measure(request.uyvy.data(), request.width, request.height, request.region,
                    *reading.mtf);
    }
    if (request.chart) {
      reading.chart =
          MeasureChartColour(request.uyvy.data(), request.width, request.height, request.region);
    }
    {
      MutexLock lock(mutex_);
      // A Forget during the measurement has raised `forgotten_` to at least this number, so the
      // late reading is dropped.
      if (number > forgotten_) done_ = std::move(reading);
      measuring_ = 0;
    }
    changed_.notify_all();
  }
}

}  // namespace tessaro

// What the scopes cost: one 1080p frame through the scopes the window runs (every pixel) and
// through the sampled ones, against a copy of the frame, the sampled histograms' distance from
// the exact ones, and the receive thread's CPU time per packet in the window's own arrangement
// (the display thread's tap copying a frame on request, a GUI stand-in taking it and computing
// the scopes ten times a second) and without any of it, in the same run. Prints ratios; the
// goals are scopes <= 5x the copy and equal receive costs within noise.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "link/memory_link.h"
#include "link/video_path.h"
#include "sim/test_pattern.h"
#include "video/frame_scopes.h"
#include "video/shown_frame_store.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

using bench::ThreadCpuNs;

// Median CPU time of the calling thread per run: the figures hold on a loaded machine too.
double MedianNs(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::int64_t start = ThreadCpuNs();
    body();
    times.push_back(static_cast<double>(ThreadCpuNs() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The fastest run: what the code costs when nothing else competes for the core.
double BestNs(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const std::int64_t start = ThreadCpuNs();
    body();
    best = std::min(best, static_cast<double>(ThreadCpuNs() - start));
  }
  return best;
}

std::vector<std::uint8_t> PatternFrame(std::uint32_t number) {
  std::vector<std::uint8_t> frame(kFrameBufferBytes);
  for (int row = 0; row < 1080; ++row) {
    TestPatternRow(kLayout1080, number, row,
                   std::span(frame).subspan(static_cast<std::size_t>(row) * 3840, 3840));
  }
  return frame;
}

// The packets of one whole 1080p frame (lines 0..1080, both halves).
std::vector<std::vector<std::uint8_t>> FramePackets(const std::vector<std::uint8_t>& frame) {
  std::vector<std::vector<std::uint8_t>> packets;
  for (int line = 0; line <= 1080; ++line) {
    for (int half = 0; half < 2; ++half) {
      VideoPacketFields fields;
      fields.lineNumber = line;
      const std::size_t row = static_cast<std::size_t>(std::clamp(line - 1, 0, 1079));
      fields.halfLine =
          std::span(frame).subspan(row * 3840 + static_cast<std::size_t>(half) * 1920, 1920);
      std::vector<std::uint8_t> packet(kLayout1080.minLength);
      BuildVideoPacket(packet, kLayout1080, fields);
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

// The host end as the receive thread reads it, sampling that thread's CPU time.
class CpuWatchedHandle final : public CaptureHandle {
 public:
  explicit CpuWatchedHandle(CaptureHandle& inner) : inner_(inner) {}
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    return inner_.Send(frame);
  }
  int Next(CapturedFrame& frame) override {
    const int result = inner_.Next(frame);
    // The clock is a system call: read it now and then, and on the read a stop wakes.
    if (result != kNextFrame || ++reads_ % 1024 == 0)
      cpuNs.store(ThreadCpuNs(), std::memory_order_relaxed);
    return result;
  }
  void BreakLoop() override { inner_.BreakLoop(); }
  std::string Name() const override { return inner_.Name(); }
  std::atomic<std::int64_t> cpuNs{0};

 private:
  CaptureHandle& inner_;
  std::uint64_t reads_ = 0;
};

// CPU nanoseconds per packet of the video path's receive thread over `frames` frames fed through
// the in-process link; with `scopesOn` the display thread copies frames for a GUI stand-in that
// asks for one, takes it and computes the window's scopes ten times a second.
double ReceiveNsPerPacket(const std::vector<std::vector<std::uint8_t>>& packets, int frames,
                          bool scopesOn) {
  auto ends = CreateMemoryLink({.bufferBytes = 4'194'304,
                                .blockWhenFull = true,
                                .readTimeout = std::chrono::milliseconds(100)});
  CpuWatchedHandle host(*ends.host);
  ShownFrameStore store;
  VideoPath path(nullptr, nullptr);
  if (scopesOn) path.SetShownFrameTap(&store);
  std::atomic<bool> done{false};
  std::thread gui;
  std::atomic<int> computed{0};
  if (scopesOn) {
    gui = std::thread([&] {
      const FrameScopes window(1, 1);
      ScopeResult result;
      window.Prepare(result);
      InspectedFrame frame;
      while (!done.load()) {
        store.Request();
        if (store.Take(frame)) {
          window.Compute(frame.bytes.data(), frame.width, frame.height, result);
          computed.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  path.Start(&host);
  const std::uint64_t total = static_cast<std::uint64_t>(frames) * packets.size();
  for (int f = 0; f < frames; ++f) {
    for (const auto& p : packets) {
      // A lost packet would leave the measurement waiting for good.
      if (const tessaro::Result<void> sent = ends.board->Send(p); !sent.Ok()) {
        std::fprintf(stderr, "the board's send failed: %s\n", sent.Reason().c_str());
        std::exit(1);
      }
    }
  }
  while (path.Stats().packets < total) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  path.Stop();
  done.store(true);
  if (gui.joinable()) gui.join();
  if (scopesOn && computed.load() == 0) std::printf("  (no frame reached the scopes)\n");
  return static_cast<double>(host.cpuNs.load()) / static_cast<double>(total);
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> frame = PatternFrame(3);
  std::vector<std::uint8_t> copy(frame.size());
  const double copyNs = MedianNs(200, [&] {
    std::memcpy(copy.data(), frame.data(), frame.size());
    copy[0] ^= frame[frame.size() - 1];
  });

  const char* steps = std::getenv("TESSARO_SCOPE_STEPS");  // "rows,pairs" to try other sampling
  int rowStep = 0, pairStep = 0;
  // The sampled scopes (for a window that would need them cheaper); the window runs the exact ones.
  const FrameScopes window =
      steps != nullptr && std::sscanf(steps, "%d,%d", &rowStep, &pairStep) == 2
          ? FrameScopes(rowStep, pairStep)
          : FrameScopes();
  const FrameScopes exact(1, 1);
  ScopeResult sampledResult, exactResult;
  window.Prepare(sampledResult);
  exact.Prepare(exactResult);
  const double sampledNs =
      MedianNs(60, [&] { window.Compute(frame.data(), 1920, 1080, sampledResult); });
  const double exactNs =
      MedianNs(20, [&] { exact.Compute(frame.data(), 1920, 1080, exactResult); });
  const double copyBest = BestNs(200, [&] {
    std::memcpy(copy.data(), frame.data(), frame.size());
    copy[0] ^= frame[frame.size() - 1];
  });
  const double sampledBest =
      BestNs(60, [&] { window.Compute(frame.data(), 1920, 1080, sampledResult); });
  std::printf("CPU time of this thread, median of runs (best run in brackets)\n");
  std::printf("copy of a 1080p frame:            %8.1f us (%.1f)\n", copyNs / 1000,
              copyBest / 1000);
  std::printf(
      "scopes, sampled:                   %8.1f us (%.1f)  ratio to copy %.2f (best %.2f)\n",
      sampledNs / 1000, sampledBest / 1000, sampledNs / copyNs, sampledBest / copyBest);
  std::printf("scopes, every pixel (the window's): %8.1f us  ratio to copy %.2f (goal <= 5)\n",
              exactNs / 1000, exactNs / copyNs);
  std::printf(
      "sampled vs exact histogram distance, test pattern: luma %.4f red %.4f green %.4f blue %.4f "
      "(goal <= 0.01)\n",
      HistogramDistance(exactResult.luma, sampledResult.luma),
      HistogramDistance(exactResult.red, sampledResult.red),
      HistogramDistance(exactResult.green, sampledResult.green),
      HistogramDistance(exactResult.blue, sampledResult.blue));

  // A noisy gradient has few runs of equal pairs: the worst case for the sampled scopes, and
  // what a sensor's picture looks like to them.
  std::vector<std::uint8_t> noisy(kFrameBufferBytes);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < noisy.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    noisy[i] = static_cast<std::uint8_t>((i % 3840) / 16 + (seed >> 28));
  }
  const double noisyNs =
      MedianNs(60, [&] { window.Compute(noisy.data(), 1920, 1080, sampledResult); });
  exact.Compute(noisy.data(), 1920, 1080, exactResult);
  const double noisyExactNs =
      MedianNs(20, [&] { exact.Compute(noisy.data(), 1920, 1080, exactResult); });
  std::printf("scopes, sampled, noisy:            %8.1f us  ratio to copy %.2f\n", noisyNs / 1000,
              noisyNs / copyNs);
  std::printf("scopes, every pixel, noisy:        %8.1f us  ratio to copy %.2f (goal <= 5)\n",
              noisyExactNs / 1000, noisyExactNs / copyNs);
  std::printf(
      "sampled vs exact histogram distance, noisy: luma %.4f red %.4f green %.4f blue %.4f (goal "
      "<= 0.01)\n",
      HistogramDistance(exactResult.luma, sampledResult.luma),
      HistogramDistance(exactResult.red, sampledResult.red),
      HistogramDistance(exactResult.green, sampledResult.green),
      HistogramDistance(exactResult.blue, sampledResult.blue));

  const auto packets = FramePackets(frame);
  constexpr int kFrames = 150;             // 5 s of 1080p30
  ReceiveNsPerPacket(packets, 20, false);  // warm up
  constexpr int kRounds = 7;
  double off[kRounds], on[kRounds];
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so that a change of machine load hits both
    off[i] = ReceiveNsPerPacket(packets, kFrames, false);
    on[i] = ReceiveNsPerPacket(packets, kFrames, true);
  }
  std::sort(off, off + kRounds);
  std::sort(on, on + kRounds);
  std::printf(
      "receive path per packet (median of %d), scopes off: %6.1f ns (%.1f..%.1f)  on: %6.1f ns "
      "(%.1f..%.1f)  "
      "ratio %.3f (goal: equal within noise)\n",
      kRounds, off[kRounds / 2], off[0], off[kRounds - 1], on[kRounds / 2], on[0], on[kRounds - 1],
      on[kRounds / 2] / off[kRounds / 2]);
  return 0;
}

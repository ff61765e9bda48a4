// What the simulated camera costs per frame, stage by stage, at 1080p30 and 720p30 against the
// frame period and against copying one frame in the same run: a still chart (the lens image
// kept), the head panning, the lens zooming, focusing and closing its iris, and the flat field
// in manual linear mode.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "sim/sim_camera.h"

namespace {

using namespace tessaro;

struct Case {
  const char* name;
  const char* scene;
  PelcoMessage move;    // what the head does while timed; a stop for none
  double defocusFirst;  // seconds of focusing far before the timing starts
  bool linear;
};

constexpr PelcoMessage kStop{1, 0, 0, 0, 0};

void Run(const Case& c, int width, int height, double copyMs) {
  auto scene = Scene::Make(c.scene);
  if (!scene) return;
  SimCamera camera(SimCameraModel{}, *scene);
  CameraRegisters registers(5);
  if (c.linear) {
    registers.Write(0x54, kManualControlRegister, kManualExposureBit | kManualLinearBit);
  }
  const CameraControls controls = registers.Controls();
  const double period = 1.0 / 30;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * 2 * height);
  LensHead lens;
  if (c.defocusFirst > 0) {
    lens.Take(PelcoMessage{1, 0x00, 0x80, 0, 0});
    lens.Advance(c.defocusFirst);
    lens.Take(kStop);
  }
  // The first frame comes coarse, the second images the view in full: both before the timing.
  for (int i = 0; i < 2; ++i) camera.Render(controls, lens, width, height, period, frame);
  lens.Take(c.move);
  constexpr int kFrames = 12;
  double sampling = 0, optics = 0, sensor = 0, processing = 0;
  const bench::Timing whole = bench::Time(kFrames, [&] {
    lens.Advance(period);
    camera.Render(controls, lens, width, height, period, frame);
    sampling += camera.StageTimes().sampling;
    optics += camera.StageTimes().lens;
    sensor += camera.StageTimes().sensor;
    processing += camera.StageTimes().processing;
  });
  const double n = kFrames + 1;  // the warm-up run counts in the stage sums
  // The frame after the motion stops images the view in full again.
  lens.Take(kStop);
  lens.Advance(period);
  // Wall time: the full sampling of a settled view is shared among threads.
  const auto stopStart = std::chrono::steady_clock::now();
  camera.Render(controls, lens, width, height, period, frame);
  const double stopMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopStart)
          .count();
  std::printf(
      "%4dx%-4d %-20s %6.2f ms (best %6.2f) = %5.1f %% of the period, %5.1f x a frame copy; "
      "sampling %5.2f, lens %5.2f, sensor %5.2f, processing %5.2f ms",
      width, height, c.name, whole.median, whole.best, whole.median / (period * 1e3) * 100,
      whole.median / copyMs, sampling / n * 1e3, optics / n * 1e3, sensor / n * 1e3,
      processing / n * 1e3);
  if (c.move == kStop) {
    std::printf("\n");
  } else {
    std::printf("; the first frame after it stops %.1f ms wall\n", stopMs);
  }
}

// One frame's bytes copied: what any stage that touches every pixel costs at the least.
double CopyMs(int width, int height) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(width) * 2 * height, 7), to(from.size());
  const bench::Timing t = bench::Time(20, [&] {
    std::memcpy(to.data(), from.data(), from.size());
    from[to[from.size() / 2] % from.size()] ^= 1;  // keep the copy from being optimised away
  });
  return t.median;
}

}  // namespace

// With an argument, only the cases whose name holds it ("panning", "720p" is not a name).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const Case cases[] = {
      {"chart, still", "chart", kStop, 0, false},
      {"chart, panning", "chart", PelcoMessage{1, 0x00, 0x02, 0x10, 0x00}, 0, false},
      {"chart, zooming", "chart", PelcoMessage{1, 0x00, 0x20, 0, 0}, 0, false},
      {"chart, focusing", "chart", PelcoMessage{1, 0x00, 0x80, 0, 0}, 0, false},
      {"chart, defocused", "chart", PelcoMessage{1, 0x00, 0x80, 0, 0}, 1.0, false},
      {"chart, iris closing", "chart", PelcoMessage{1, 0x04, 0x00, 0, 0}, 0, false},
      {"flat, manual linear", "flat", kStop, 0, true},
  };
  std::printf(
      "The simulated camera per frame (CPU time, one core) against a 30 frame/s period "
      "(33.33 ms) and a copy of the frame:\n");
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
    const double copy = CopyMs(w, h);
    std::printf("%dx%d frame copy: %.3f ms\n", w, h, copy);
    for (const Case& c : cases) {
      if (std::string(c.name).find(only) != std::string::npos) Run(c, w, h, copy);
    }
  }
  return 0;
}

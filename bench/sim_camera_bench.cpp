// What the simulated camera costs per frame, stage by stage, against the frame period at
// 1080p30 and 720p30: a still chart (the lens image cached), the lens moving (re-imaged every
// frame) and the flat field in manual linear mode.
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "sim/sim_camera.h"

namespace {

using namespace tessaro;

struct Case {
  const char* name;
  const char* scene;
  bool moving;
  bool linear;
};

void Run(const Case& c, int width, int height) {
  auto scene = Scene::Make(c.scene);
  if (!scene) return;
  SimCamera camera(SimCameraModel{}, *scene);
  CameraRegisters registers(5);
  if (c.linear) {
    registers.Write(0x54, kManualControlRegister, kManualExposureBit | kManualLinearBit);
  }
  const CameraControls controls = registers.Controls();
  LensHead lens;
  if (c.moving) lens.Take(PelcoMessage{1, 0x00, 0x02, 0x10, 0x00});  // pan right
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * 2 * height);
  const double period = 1.0 / 30;
  constexpr int kFrames = 12;
  double optics = 0, sensor = 0, processing = 0;
  const bench::Timing whole = bench::Time(kFrames, [&] {
    lens.Advance(period);
    camera.Render(controls, lens, width, height, period, frame);
    optics += camera.StageTimes().optics;
    sensor += camera.StageTimes().sensor;
    processing += camera.StageTimes().processing;
  });
  const double n = kFrames + 1;  // the warm-up run counts in the stage sums
  std::printf(
      "%dx%d %-22s whole %6.2f ms (best %6.2f) = %5.1f %% of the frame period; optics %6.2f ms, "
      "sensor %6.2f ms, processing %6.2f ms per frame\n",
      width, height, c.name, whole.median, whole.best, whole.median / (period * 1e3) * 100,
      optics / n * 1e3, sensor / n * 1e3, processing / n * 1e3);
}

}  // namespace

int main() {
  constexpr Case kCases[] = {
      {"chart, still", "chart", false, false},
      {"chart, panning", "chart", true, false},
      {"flat, manual linear", "flat", false, true},
  };
  std::printf("The simulated camera per frame against a 30 frame/s period (33.33 ms), one core:\n");
  for (const Case& c : kCases) Run(c, 1920, 1080);
  for (const Case& c : kCases) Run(c, 1280, 720);
  return 0;
}

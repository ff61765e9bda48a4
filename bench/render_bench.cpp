// What showing a 1080p frame costs: ShowFrame on the staging path (memory backend, copy only)
// and, with an X server, the video area's draw per frame in each presentation (OpenGL window,
// CPU conversion); each against a plain copy of 4,147,200 bytes. Also counts heap allocations
// per ShowFrame after start.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "support/counting_allocator.h"
#include "video/memory_surface_backend.h"
#include "video/renderer.h"

#ifdef TESSARO_RENDER_BENCH_GL
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "app/video/gl_video_backend.h"
#include "app/video/video_widget.h"

namespace {
// This clock adds up the CPU time of all threads in the process, so work done by drawing threads
// counts as well. Only the difference between two readings is used.
double ProcessCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
}  // namespace
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrameBytes = 1920u * 1080u * 2u;  // 4,147,200

// Median nanoseconds of `runs` calls after `warm` unmeasured ones.
double MedianNs(int warm, int runs, const std::function<void()>& body) {
  for (int i = 0; i < warm; ++i) body();
  std::vector<double> times;
  // Reserving up front keeps the vector from growing between timed calls.
  times.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  // Only the middle element has to be in its sorted place, so a full sort is not needed. With 200
  // runs this takes index 100, the upper of the two middle values; runs must be at least 1.
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[static_cast<std::size_t>(runs / 2)];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> frame(kFrameBytes);
  // The bytes step by 31 modulo 256, and since 31 is odd they pass through all 256 values before
  // repeating.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> copy(kFrameBytes);

  const double memcpyNs = MedianNs(5, 200, [&] {
    std::memcpy(copy.data(), frame.data(), kFrameBytes);
    frame[0] = copy[kFrameBytes - 1];  // keeps the copy observable
  });
  std::printf("memcpy 4,147,200 bytes:             %9.1f us\n", memcpyNs / 1000);

  tessaro::MemorySurfaceBackend backend;
  int shown = 0;
  {
    // The backend is declared outside this block, so it outlives the renderer that refers to it.
    tessaro::Renderer renderer(backend);
    renderer.SetColorKey(tessaro::kVideoColorKey);
    renderer.SetFormat(1920, 1080);
    for (int overlay : {0, 1}) {
      renderer.SetOverlay(overlay);
      // One frame is shown before the measurement so that work done on the first frame after the
      // overlay switch stays out of it. Its result is not added to shown.
      renderer.ShowFrame(frame.data(), 1920);
      const double ns = MedianNs(5, 200, [&] { shown += renderer.ShowFrame(frame.data(), 1920); });
      // The counter is read after MedianNs has returned, because that function allocates its own
      // vector of times. Only the 100 calls below fall between the two readings.
      const std::uint64_t before = tessaro::testing::AllocationCount();
      for (int i = 0; i < 100; ++i) shown += renderer.ShowFrame(frame.data(), 1920);
      const double perFrame =
          static_cast<double>(tessaro::testing::AllocationCount() - before) / 100.0;
      std::printf(
          "ShowFrame 1080p staging (%s):  %9.1f us  ratio to memcpy %.2f  allocations/frame %.2f\n",
          overlay ? "overlay" : "blit   ", ns / 1000, ns / memcpyNs, perFrame);
    }
  }
  // Each overlay setting adds 5 warm-up, 200 timed and 100 counted frames, so two settings give
  // 610. The number must follow any change to those counts.
  if (shown != 610) std::printf("warning: %d of 610 frames shown\n", shown);

#ifdef TESSARO_RENDER_BENCH_GL
  // This test comes before the QApplication is created, because Qt ends the process when it cannot
  // connect to a display.
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("GL upload+draw: skipped, no X server (DISPLAY unset); run under xvfb-run\n");
    return 0;
  }
  QApplication app(argc, argv);
  QOpenGLContext probe;
  const bool haveGl = probe.create();
  for (const auto presentation :
       {tessaro::VideoPresentation::kOpenGl, tessaro::VideoPresentation::kSoftware}) {
    const bool gl = presentation == tessaro::VideoPresentation::kOpenGl;
    // Without a context only the OpenGL case is left out; the software presentation is still
    // measured.
    if (gl && !haveGl) {
      std::printf("OpenGL draw: skipped, the X server offers no OpenGL context\n");
      continue;
    }
    tessaro::VideoWidget window(presentation);
    window.setGeometry(0, 0, 960, 540);
    window.show();
    QElapsedTimer wait;
    wait.start();
    // Showing a window completes through events, so they are processed here until it is visible
    // and can draw. After 5 seconds the measurement goes on regardless.
    while ((!window.CachedWindowState().visible || !window.CanDraw()) && wait.elapsed() < 5000)
      app.processEvents();
    // The window, the backend and the renderer are declared in this order so that they are
    // destroyed in reverse, each before the one it uses.
    auto glBackend = tessaro::MakeGlBackend(window);
    tessaro::Renderer renderer(*glBackend);
    renderer.SetColorKey(tessaro::kVideoColorKey);
    renderer.SetFormat(1920, 1080);
    for (int overlay : {0, 1}) {
      renderer.SetOverlay(overlay);
      bool stalled = false;
      // One frame: the display thread's part, then the GUI thread's draw and the buffer swap or
      // backing store flush that puts it on the screen.
      auto oneFrame = [&] {
        // The count is taken before the frame is handed over; read later, it could already include
        // the paint that the loop below waits for.
        const std::uint64_t painted = window.PaintedFrames();
        renderer.ShowFrame(frame.data(), 1920);
        QElapsedTimer t;
        t.start();
        // The paint happens on this thread while events are processed, so the loop has to keep
        // pumping them. It gives up after 2 seconds, and stalled then stays set for the rest of
        // this overlay setting.
        while (window.PaintedFrames() == painted && t.elapsed() < 2000) {
          app.processEvents(QEventLoop::AllEvents);
        }
        stalled = stalled || window.PaintedFrames() == painted;
      };
      const double cpuBefore = ProcessCpuNs();
      const double ns = MedianNs(3, 30, oneFrame);
      // The CPU reading spans the 3 warm-up frames as well as the 30 timed ones, hence 33. It must
      // change together with the arguments of MedianNs.
      const double cpuPerFrame = (ProcessCpuNs() - cpuBefore) / 33.0;
      std::printf(
          "%s draw 1080p into 960x540 (%s): %9.1f us, CPU of all threads %9.1f us; ratio to memcpy "
          "%.1f%s\n",
          gl ? "OpenGL  " : "Software", overlay ? "overlay" : "blit   ", ns / 1000,
          cpuPerFrame / 1000, ns / memcpyNs, stalled ? "  (some frames were not painted)" : "");
    }
  }
  if (haveGl) {
    // A context must be current before glGetString can answer, and an offscreen surface in the
    // probe's format allows that without another window.
    QOffscreenSurface surface;
    surface.setFormat(probe.format());
    surface.create();
    if (probe.makeCurrent(&surface)) {
      const auto* name = reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
      std::printf("OpenGL renderer: %s\n", name != nullptr ? name : "?");
    }
  }
#else
  (void)argc;
  (void)argv;
  std::printf("GL upload+draw: skipped, built without the Qt front end\n");
#endif
  return 0;
}

// Heap allocations on the per-frame path of the renderer: there must be none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "video/memory_surface_backend.h"
#include "video/my_ddraw.h"

namespace {
std::atomic<long> gCounted{0};
thread_local bool tCounting = false;
}  // namespace

// These pair malloc with free; the compiler cannot see that through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts allocations made while a test has switched counting on for its own thread.
void* operator new(std::size_t size) {
  if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tessaro {
namespace {

// Catches a per-frame allocation (a temporary buffer, a vector of rectangles, a string)
// in blit or overlay mode, including the frame that moves the overlay.
TEST(ShowFrameAllocations, NoneOnceSurfacesExist) {
  MemorySurfaceBackend backend;
  CMyDDraw renderer(backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1920, 1080);
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u, 0x55);
  for (int overlay : {0, 1}) {
    renderer.SetOverlay(overlay);
    ASSERT_EQ(renderer.ShowFrame(frame.data(), 1920), 1);
    backend.SetWindow(WindowState{true, Rect{50, 60, 690, 420}});  // outside the count
    gCounted = 0;
    tCounting = true;
    int shown = 0;
    for (int i = 0; i < 5; ++i) shown += renderer.ShowFrame(frame.data(), 1920);
    tCounting = false;
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(gCounted.load(), 0) << (overlay ? "overlay" : "blit");
    backend.SetWindow(WindowState{true, Rect{100, 100, 740, 460}});
  }
  EXPECT_EQ(backend.Recorded().overlayUpdates, 2);
}

}  // namespace
}  // namespace tessaro

// Heap allocations on the per-frame path of the renderer: there must be none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/counting_allocator.h"
#include "video/memory_surface_backend.h"
#include "video/renderer.h"

namespace tessaro {
namespace {

// Catches a per-frame allocation (a temporary buffer, a vector of rectangles, a string)
// in blit or overlay mode, including the frame that moves the overlay.
TEST(ShowFrameAllocations, NoneOnceSurfacesExist) {
  MemorySurfaceBackend backend;
  Renderer renderer(backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1920, 1080);
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u, 0x55);
  for (int overlay : {0, 1}) {
    renderer.SetOverlay(overlay);
    ASSERT_EQ(renderer.ShowFrame(frame.data(), 1920), 1);
    backend.SetWindow(WindowState{true, Rect{50, 60, 690, 420}});  // outside the count
    const std::uint64_t before = testing::AllocationCount();
    int shown = 0;
    for (int i = 0; i < 5; ++i) shown += renderer.ShowFrame(frame.data(), 1920);
    const std::uint64_t during = testing::AllocationCount() - before;
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(during, 0u) << (overlay ? "overlay" : "blit");
    backend.SetWindow(WindowState{true, Rect{100, 100, 740, 460}});
  }
  EXPECT_EQ(backend.Recorded().overlayUpdates, 2);
}

}  // namespace
}  // namespace tessaro

// The renderer's decisions on the memory backend: building, device choice, blit and overlay
// rectangles, overlay placement and the fall-backs.
#include "video/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/memory_surface_backend.h"

namespace tessaro {
namespace {

constexpr Rect kScreen0{0, 0, 1920, 1080};
constexpr Rect kScreen1{1920, 0, 3840, 1080};

// A UYVY frame of 1920-pixel lines whose every byte depends on its row and column.
const std::vector<std::uint8_t>& PatternFrame() {
  static const std::vector<std::uint8_t> frame = [] {
    std::vector<std::uint8_t> bytes(1920u * 1080u * 2u);
    for (std::size_t row = 0; row < 1080; ++row) {
      for (std::size_t col = 0; col < 3840; ++col) {
        bytes[row * 3840 + col] = static_cast<std::uint8_t>(row * 7 + col * 13);
      }
    }
    return bytes;
  }();
  return frame;
}

WindowState Visible(Rect rect) { return WindowState{true, rect}; }

struct Rig {
  explicit Rig(std::vector<Rect> screens = {kScreen0}) : backend(std::move(screens)) {}
  MemorySurfaceBackend backend;
  const std::vector<std::uint8_t>& frame = PatternFrame();
};

// Catches a rebuild on an unchanged format, or none on the first SetFormat.
TEST(Renderer, SetFormatBuildsOnceAndRebuildsOnChange) {
  Rig r;
  Renderer renderer(r.backend);
  EXPECT_EQ(r.backend.Recorded().videoCreated, 0);  // nothing before the first format
  renderer.SetFormat(1280, 720);
  EXPECT_EQ(r.backend.Recorded().videoCreated, 1);
  renderer.SetFormat(1280, 720);
  EXPECT_EQ(r.backend.Recorded().videoCreated, 1);
  renderer.SetFormat(1920, 1080);
  const auto record = r.backend.Recorded();
  EXPECT_EQ(record.videoCreated, 2);
  EXPECT_EQ(record.surfacesAlive, 1);  // the old surface was released
  EXPECT_EQ(record.lastSurfaceWidth, 1920);
  EXPECT_EQ(record.lastSurfaceHeight, 1080);
}

// Catches a null frame that is touched, or a frame shown before any format.
TEST(Renderer, NullFrameAndNoFormatShowNothing) {
  Rig r;
  Renderer renderer(r.backend);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);  // finds its device: rebuild only
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 0);  // no format, so no surface
  renderer.SetFormat(1280, 720);
  EXPECT_EQ(renderer.ShowFrame(nullptr, 1280), 0);
  EXPECT_EQ(r.backend.Recorded().locks, 0);
  EXPECT_EQ(r.backend.Recorded().blits, 0);
}

// Catches copies that ignore the surface pitch or the line width, or touch more than height
// rows; and a blit of anything but slot 0's source rectangle into the window.
TEST(Renderer, BlitCopiesRowsAtPitchAndShowsSlotSource) {
  struct Case {
    int width, height, lineWidth;
  };
  for (const Case c : {Case{1280, 720, 1280}, Case{1920, 1080, 1920}, Case{1280, 720, 1920}}) {
    SCOPED_TRACE(c.width);
    Rig r;
    r.backend.SetPitchPadding(96);
    Renderer renderer(r.backend);
    renderer.SetFormat(c.width, c.height);
    ASSERT_EQ(renderer.ShowFrame(r.frame.data(), c.lineWidth), 1);
    const auto record = r.backend.Recorded();
    EXPECT_EQ(record.locks, 1);
    EXPECT_EQ(record.unlocks, 1);
    EXPECT_EQ(record.blits, 1);
    EXPECT_EQ(record.lastBlit.source, (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(record.lastBlit.dest, (Rect{100, 100, 740, 460}));
    int pitch = 0;
    const auto surface = r.backend.LastSurfaceBytes(pitch);
    ASSERT_EQ(pitch, c.width * 2 + 96);
    ASSERT_EQ(surface.size(), static_cast<std::size_t>(pitch) * c.height);
    bool same = true;
    for (int row = 0; row < c.height && same; ++row) {
      same = std::equal(surface.begin() + row * pitch, surface.begin() + row * pitch + c.width * 2,
                        r.frame.begin() + row * c.lineWidth * 2);
    }
    EXPECT_TRUE(same);
    // The padding past each row stays untouched.
    EXPECT_EQ(surface[static_cast<std::size_t>(c.width * 2)], 0);
  }
}

// Catches overlay mode showing the slot rectangle instead of the whole frame, a wrong key,
// or an overlay update sent again for an unchanged window.
TEST(Renderer, OverlayShowsWholeFrameAndPlacesOnlyOnChange) {
  Rig r;
  Renderer renderer(r.backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1920, 1080);
  renderer.SetOverlay(1);
  EXPECT_EQ(renderer.Overlay(), 1);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);
  auto record = r.backend.Recorded();
  EXPECT_EQ(record.overlayChainsCreated, 1);
  EXPECT_EQ(record.overlayUpdates, 1);
  EXPECT_EQ(record.lastOverlay.source, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(record.lastOverlay.dest, (Rect{100, 100, 740, 460}));
  EXPECT_EQ(record.lastOverlay.colorKey, 0x101010u);
  EXPECT_EQ(record.flips, 1);
  EXPECT_EQ(record.blits, 0);

  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);
  EXPECT_EQ(r.backend.Recorded().overlayUpdates, 1);  // same window: no update
  r.backend.SetWindow(Visible(Rect{110, 100, 750, 460}));
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);
  EXPECT_EQ(r.backend.Recorded().overlayUpdates, 2);
  renderer.SetFormat(1280, 720);  // rebuilt: the next frame places the overlay again
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  record = r.backend.Recorded();
  EXPECT_EQ(record.overlayUpdates, 3);
  EXPECT_EQ(record.lastOverlay.source, (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(record.flips, 4);
}

// Catches a frame drawn on the old device after a move, more than one dropped frame, or
// destination rectangles left in desktop rather than the new screen's coordinates.
TEST(Renderer, MoveToSecondScreenDropsOneFrameThenPresentsThere) {
  Rig r({kScreen0, kScreen1});
  Renderer renderer(r.backend);
  renderer.SetFormat(1280, 720);
  ASSERT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  EXPECT_EQ(renderer.CurrentScreen(), 0);
  r.backend.SetWindow(Visible(Rect{2000, 50, 2640, 410}));
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);  // dropped, rebuilt
  auto record = r.backend.Recorded();
  EXPECT_EQ(record.blits, 1);
  EXPECT_EQ(record.videoCreated, 2);
  EXPECT_EQ(renderer.CurrentScreen(), 1);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  record = r.backend.Recorded();
  EXPECT_EQ(record.blits, 2);
  EXPECT_EQ(record.lastBlit.screen, 1);
  EXPECT_EQ(record.lastBlit.dest, (Rect{80, 50, 720, 410}));
}

// Catches a hidden or off-screen window that still draws, a device kept while hidden, or a
// reappearing window drawn without rebuilding.
TEST(Renderer, HiddenOrOffScreenWindowShowsNothingAndRebuildsOnReturn) {
  for (const WindowState away : {WindowState{false, Rect{100, 100, 740, 460}},
                                 WindowState{true, Rect{-3000, 0, -2000, 500}}}) {
    Rig r;
    Renderer renderer(r.backend);
    renderer.SetFormat(1280, 720);
    ASSERT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
    r.backend.SetWindow(away);
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 0);
    EXPECT_EQ(renderer.CurrentScreen(), -1);
    r.backend.SetWindow(Visible(Rect{100, 100, 740, 460}));
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);  // rebuilt, not shown
    EXPECT_EQ(r.backend.Recorded().videoCreated, 2);
    EXPECT_EQ(r.backend.Recorded().blits, 1);
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
    EXPECT_EQ(r.backend.Recorded().blits, 2);
  }
}

// Catches overlay mode kept on hardware that cannot do it, or no rebuild in blit mode after
// a failure (chain, single overlay, its lock, its placement).
TEST(Renderer, OverlayFallsBackToBlit) {
  struct Case {
    const char* name;
    DeviceCaps caps;
    MemorySurfaceBackend::Failures failures;
    int overlayAfterSetOverlay;
    int firstFrameResult;
  };
  DeviceCaps full;
  full.overlay = full.overlayStretch = true;
  DeviceCaps noStretch;
  noStretch.overlay = true;
  MemorySurfaceBackend::Failures noSurface;
  noSurface.createOverlayChain = noSurface.createOverlay = true;
  MemorySurfaceBackend::Failures lockFails;
  lockFails.failedLocks = 1;
  MemorySurfaceBackend::Failures placementRejected;
  placementRejected.updateOverlay = true;
  const Case cases[] = {
      {"no overlay", DeviceCaps{}, {}, 0, 1},
      {"no stretch", noStretch, {}, 0, 1},
      {"no overlay surface", full, noSurface, 0, 1},
      {"overlay lock fails", full, lockFails, 0, 1},
      {"placement rejected", full, placementRejected, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.backend.SetCaps(c.caps);
    Renderer renderer(r.backend);
    renderer.SetFormat(1920, 1080);
    r.backend.SetFailures(c.failures);
    renderer.SetOverlay(1);
    EXPECT_EQ(renderer.Overlay(), c.overlayAfterSetOverlay);
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), c.firstFrameResult);
    EXPECT_EQ(renderer.Overlay(), 0);
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);
    const auto record = r.backend.Recorded();
    EXPECT_GE(record.blits, 1);
    EXPECT_EQ(record.lastBlit.source, (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(record.surfacesAlive, 1);
  }
}

// Catches a single overlay not tried when the flip chain fails.
TEST(Renderer, SingleOverlayWhenNoFlipChain) {
  Rig r;
  MemorySurfaceBackend::Failures f;
  f.createOverlayChain = true;
  r.backend.SetFailures(f);
  Renderer renderer(r.backend);
  renderer.SetFormat(1280, 720);
  renderer.SetOverlay(1);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  const auto record = r.backend.Recorded();
  EXPECT_EQ(record.overlaysCreated, 1);
  EXPECT_EQ(record.overlayUpdates, 1);
  EXPECT_EQ(renderer.Overlay(), 1);
}

// Placement rules on a 1920x1080 screen for a 1280x720 overlay: clipping at each edge,
// stretch limits and alignment. Catches wrong edges, orders or rounding.
struct PlacementCase {
  const char* name;
  Rect window;  // desktop coordinates (screen 0 at the origin)
  DeviceCaps extra;
  Rect source;
  Rect dest;
};

class OverlayPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OverlayPlacement, SendsClippedAlignedRectangles) {
  const PlacementCase& c = GetParam();
  Rig r;
  DeviceCaps caps = c.extra;
  caps.overlay = caps.overlayStretch = true;
  r.backend.SetCaps(caps);
  r.backend.SetWindow(Visible(c.window));
  Renderer renderer(r.backend);
  renderer.SetFormat(1280, 720);
  renderer.SetOverlay(1);
  ASSERT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  const auto record = r.backend.Recorded();
  ASSERT_EQ(record.overlayUpdates, 1);
  EXPECT_EQ(record.lastOverlay.source, c.source);
  EXPECT_EQ(record.lastOverlay.dest, c.dest);
}

DeviceCaps MinStretch(std::uint32_t s, int frame) {
  DeviceCaps caps;
  caps.minOverlayStretch = s;
  caps.frameBorder = frame;
  return caps;
}
DeviceCaps MaxStretch(std::uint32_t s) {
  DeviceCaps caps;
  caps.maxOverlayStretch = s;
  return caps;
}
DeviceCaps Aligned() {
  DeviceCaps caps;
  caps.alignBoundarySrc = 8;
  caps.alignSizeSrc = 8;
  caps.alignBoundaryDest = 4;
  caps.alignSizeDest = 16;
  return caps;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OverlayPlacement,
    ::testing::Values(
        // 1280x720 window: stretch 1000 both ways.
        PlacementCase{
            "inside", {100, 100, 1380, 820}, {}, {0, 0, 1280, 720}, {100, 100, 1380, 820}},
        PlacementCase{
            "past left", {-200, 100, 1080, 820}, {}, {200, 0, 1280, 720}, {0, 100, 1080, 820}},
        PlacementCase{
            "past top", {100, -120, 1380, 600}, {}, {0, 120, 1280, 720}, {100, 0, 1380, 600}},
        PlacementCase{
            "past right", {1000, 100, 2280, 820}, {}, {0, 0, 920, 720}, {1000, 100, 1920, 820}},
        PlacementCase{
            "past bottom", {100, 500, 1380, 1220}, {}, {0, 0, 1280, 580}, {100, 500, 1380, 1080}},
        // 2560x1440 window (stretch 2000) past left, right and bottom: source cuts halve.
        PlacementCase{
            "scaled corner", {-100, 0, 2460, 1440}, {}, {50, 0, 1010, 540}, {0, 0, 1920, 1080}},
        // Stretch 500 below a 600 minimum: widened to 601 * 1280 / 1000 + 2 * 4.
        PlacementCase{"min stretch",
                      {100, 100, 740, 460},
                      MinStretch(600, 4),
                      {0, 0, 1280, 720},
                      {100, 100, 877, 460}},
        PlacementCase{"max stretch",
                      {0, 0, 1920, 720},
                      MaxStretch(1200),
                      {0, 0, 1280, 720},
                      {0, 0, 1536, 720}},
        PlacementCase{"aligned",
                      {-101, 100, 1179, 820},
                      Aligned(),
                      {104, 0, 1280, 720},
                      {0, 100, 1168, 820}}),
    [](const ::testing::TestParamInfo<PlacementCase>& paramInfo) {
      std::string name = paramInfo.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Catches a lost surface not restored, or a failed restore reported as shown.
TEST(Renderer, LostSurfacesAreRestoredOnce) {
  Rig r;
  Renderer renderer(r.backend);
  renderer.SetFormat(1280, 720);
  MemorySurfaceBackend::Failures lostOnce;
  lostOnce.lostLocks = 1;
  lostOnce.lostBlits = 1;
  r.backend.SetFailures(lostOnce);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 1);
  EXPECT_EQ(r.backend.Recorded().restores, 2);  // the surface, then the primary
  EXPECT_EQ(r.backend.Recorded().blits, 1);

  MemorySurfaceBackend::Failures restoreFails;
  restoreFails.lostLocks = 1;
  restoreFails.restore = true;
  r.backend.SetFailures(restoreFails);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 0);
  MemorySurfaceBackend::Failures blitFails;
  blitFails.failedBlits = 1;
  r.backend.SetFailures(blitFails);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 0);
  EXPECT_EQ(r.backend.Recorded().blits, 1);
}

// Catches a renderer that draws with no usable device or after a failed surface creation,
// and one that never retries on the next format.
TEST(Renderer, NoDeviceOrNoSurfaceShowsNothing) {
  {
    Rig r;
    MemorySurfaceBackend::Failures f;
    f.openDevice = 1;
    r.backend.SetFailures(f);
    Renderer renderer(r.backend);
    renderer.SetFormat(1280, 720);
    EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 0);
    EXPECT_EQ(r.backend.Recorded().videoCreated, 0);
  }
  Rig r;
  MemorySurfaceBackend::Failures f;
  f.createVideo = true;
  r.backend.SetFailures(f);
  Renderer renderer(r.backend);
  renderer.SetFormat(1280, 720);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1280), 0);
  r.backend.SetFailures({});
  renderer.SetFormat(1920, 1080);
  EXPECT_EQ(renderer.ShowFrame(r.frame.data(), 1920), 1);
  EXPECT_EQ(r.backend.Recorded().blits, 1);
}

}  // namespace
}  // namespace tessaro

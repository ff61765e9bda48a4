// Zoom and pan arithmetic: where each view puts the frame, the pixel under a point, and where the
// missing half lines are ticked.
#include "video/view_zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro {
namespace {

ViewRequest Request(ZoomMode mode, int frameWidth, int frameHeight, int areaWidth, int areaHeight,
                    int cx = 0, int cy = 0) {
  ViewRequest r;
  r.mode = mode;
  r.frameWidth = frameWidth;
  r.frameHeight = frameHeight;
  r.areaWidth = areaWidth;
  r.areaHeight = areaHeight;
  r.fit = ViewPlacement{Rect{0, 0, 1280, 720}, Rect{0, 0, areaWidth, areaHeight}};
  r.centreX = cx;
  r.centreY = cy;
  return r;
}

struct PlaceCase {
  const char* name;
  ViewRequest request;
  ViewPlacement expected;
};

// Catches a fit that is not the renderer's own, a lost aspect, a zoom whose screen size is not
// n times its source (blurred or uneven pixels), a pan that leaves the frame, and a small frame
// not centred.
TEST(PlaceView, EachMode) {
  const PlaceCase cases[] = {
      {"fit is the renderer's placement",
       Request(ZoomMode::kFit, 1920, 1080, 800, 600),
       {{0, 0, 1280, 720}, {0, 0, 800, 600}}},
      {"aspect: bars above and below",
       Request(ZoomMode::kFitAspect, 1920, 1080, 800, 600),
       {{0, 0, 1920, 1080}, {0, 75, 800, 525}}},
      {"aspect: bars left and right",
       Request(ZoomMode::kFitAspect, 1280, 720, 1000, 360),
       {{0, 0, 1280, 720}, {180, 0, 820, 360}}},
      {"1:1 centred",
       Request(ZoomMode::kOne, 1280, 720, 640, 360, 640, 360),
       {{320, 180, 960, 540}, {0, 0, 640, 360}}},
      {"4:1 odd area rounds up a pixel",
       Request(ZoomMode::kFour, 1280, 720, 641, 361, 640, 360),
       {{560, 315, 721, 406}, {0, 0, 644, 364}}},
      {"2:1 pushed back at the top left",
       Request(ZoomMode::kTwo, 1280, 720, 640, 360, 3, 5),
       {{0, 0, 320, 180}, {0, 0, 640, 360}}},
      {"2:1 pushed back at the bottom right",
       Request(ZoomMode::kTwo, 1280, 720, 640, 360, 5000, 5000),
       {{960, 540, 1280, 720}, {0, 0, 640, 360}}},
      {"1:1 frame smaller than the area",
       Request(ZoomMode::kOne, 1280, 720, 1600, 1000, 0, 0),
       {{0, 0, 1280, 720}, {160, 140, 1440, 860}}},
      {"no frame yet", Request(ZoomMode::kFour, 0, 0, 640, 360), {}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(PlaceView(c.request), c.expected) << c.name;
  }
}

// Catches an inspector that reads a neighbour of the pixel drawn under the pointer: at 4:1 each
// 4x4 block is one pixel, scaled down the same nearest-centre rule as the painters.
TEST(FramePixelAt, SamePixelThePaintersDraw) {
  const ViewPlacement zoomed{{100, 50, 260, 140}, {0, 0, 640, 360}};
  EXPECT_EQ(FramePixelAt(zoomed, 0, 0), (FramePoint{100, 50}));
  EXPECT_EQ(FramePixelAt(zoomed, 3, 3), (FramePoint{100, 50}));
  EXPECT_EQ(FramePixelAt(zoomed, 4, 7), (FramePoint{101, 51}));
  EXPECT_EQ(FramePixelAt(zoomed, 639, 359), (FramePoint{259, 139}));
  EXPECT_EQ(FramePixelAt(zoomed, 640, 0), std::nullopt);
  EXPECT_EQ(FramePixelAt(zoomed, -1, 0), std::nullopt);
  // Halved (1280 -> 640): area pixel x shows source 2x + 1, the centre of its two.
  const ViewPlacement halved{{0, 0, 1280, 720}, {10, 20, 650, 380}};
  EXPECT_EQ(FramePixelAt(halved, 10, 20), (FramePoint{1, 1}));
  EXPECT_EQ(FramePixelAt(halved, 649, 379), (FramePoint{1279, 719}));
  EXPECT_EQ(FramePixelAt(halved, 9, 20), std::nullopt);
}

// Catches ticks on the wrong rows, rows lost when scaled down, ticks for rows outside the zoomed
// view, and a lone half line marked as if it were known which half it is.
TEST(MissingLineTicks, AtTheRowsMissingAndOfTheirKind) {
  HalfLineMap received;
  for (int row = 0; row < 720; ++row) {
    received.Mark(row, 0);
    received.Mark(row, 1);
  }
  // Rows 99, 299 and 300 received one half (the receiver files a lone packet as the left half,
  // whichever it was); row 500 nothing.
  HalfLineMap gaps;
  for (int row = 0; row < 720; ++row) {
    if (row != 99 && row != 500) gaps.Mark(row, 0);
    if (row != 299 && row != 300 && row != 500) gaps.Mark(row, 1);
  }
  EXPECT_EQ(MissingHalves(gaps, 98), 0);
  EXPECT_EQ(MissingHalves(gaps, 99), 1);
  EXPECT_EQ(MissingHalves(gaps, 299), 1);
  EXPECT_EQ(MissingHalves(gaps, 500), 2);
  std::vector<MissingTick> ticks;
  MissingLineTicks(received, 720, ViewPlacement{{0, 0, 1280, 720}, {0, 0, 640, 360}}, 640, 8,
                   ticks);
  EXPECT_TRUE(ticks.empty());

  // Halved: each row still gets one area row, marked at both edges.
  constexpr auto kHalf = MissingTick::Kind::kOneHalf;
  constexpr auto kWhole = MissingTick::Kind::kWholeLine;
  MissingLineTicks(gaps, 720, ViewPlacement{{0, 0, 1280, 720}, {0, 0, 640, 360}}, 640, 8, ticks);
  EXPECT_EQ(ticks, (std::vector<MissingTick>{{{0, 49, 8, 50}, kHalf},
                                             {{632, 49, 640, 50}, kHalf},
                                             {{0, 149, 8, 150}, kHalf},
                                             {{632, 149, 640, 150}, kHalf},
                                             {{0, 150, 8, 151}, kHalf},
                                             {{632, 150, 640, 151}, kHalf},
                                             {{0, 250, 8, 251}, kWhole},
                                             {{632, 250, 640, 251}, kWhole}}));

  // 4:1 around rows 90..179: only row 99 is in view, four area rows high, at the area's edge
  // where the picture reaches past it.
  MissingLineTicks(gaps, 720, ViewPlacement{{0, 90, 161, 180}, {0, 0, 644, 360}}, 640, 8, ticks);
  EXPECT_EQ(ticks,
            (std::vector<MissingTick>{{{0, 36, 8, 40}, kHalf}, {{632, 36, 640, 40}, kHalf}}));

  // Columns follow the same rule: column 101 of that view is area columns 4..7.
  int first = 0, end = 0;
  ASSERT_TRUE(AreaColumnsOf(ViewPlacement{{100, 90, 261, 180}, {0, 0, 644, 360}}, 101, first, end));
  EXPECT_EQ(std::pair(first, end), std::pair(4, 8));
  EXPECT_FALSE(AreaColumnsOf(ViewPlacement{{100, 90, 261, 180}, {0, 0, 644, 360}}, 99, first, end));
}

// Catches a fitted view that crops without saying so, and a notice where the whole frame shows
// or where a zoom shows part of it by choice.
TEST(FitViewCrops, OnlyAFittedViewOfPartOfTheFrame) {
  const struct {
    const char* name;
    ViewPlacement view;
    ZoomMode mode;
    int width, height;
    bool crops;
  } cases[] = {
      {"1080p blit", {{0, 0, 1280, 720}, {0, 0, 944, 420}}, ZoomMode::kFit, 1920, 1080, true},
      {"720p blit", {{0, 0, 1280, 720}, {0, 0, 944, 420}}, ZoomMode::kFit, 1280, 720, false},
      {"1080p overlay", {{0, 0, 1920, 1080}, {0, 0, 944, 420}}, ZoomMode::kFit, 1920, 1080, false},
      {"1080p aspect kept",
       {{0, 0, 1920, 1080}, {98, 0, 845, 420}},
       ZoomMode::kFitAspect,
       1920,
       1080,
       false},
      {"1080p at 2:1",
       {{480, 270, 1440, 810}, {0, 0, 1920, 1080}},
       ZoomMode::kTwo,
       1920,
       1080,
       false},
      {"no frame yet", {}, ZoomMode::kFit, 0, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitViewCrops(c.view, c.mode, c.width, c.height), c.crops) << c.name;
}

// --- A region dragged on the picture --------------------------------------------------------

struct DragCase {
  const char* name;
  ViewRequest request;
  int x0, y0, x1, y1;            // the drag, in area pixels
  std::optional<Rect> expected;  // the frame rectangle it selects
};

// Catches a region that is not the frame pixels under the drag (off by one at an end, mapped
// through another rectangle than the picture's, mirrored for a drag up and left), a drag past
// the picture's edge that is lost instead of stopping at the edge, and one started beside the
// picture that selects anything, in every zoom mode at both geometries.
TEST(RegionDrag, SelectsTheFramePixelsUnderIt) {
  // An area of 960x540: the fitted views scale 720p by 3/4 and 1080p by 1/2; the renderer's own
  // fit shows only the top-left 1280x720 of a 1080p frame.
  const DragCase cases[] = {
      {"720p fit, whole area", Request(ZoomMode::kFit, 1280, 720, 960, 540), 0, 0, 959, 539,
       Rect{0, 0, 1280, 720}},
      {"720p fit, small", Request(ZoomMode::kFit, 1280, 720, 960, 540), 3, 3, 5, 5,
       Rect{4, 4, 8, 8}},
      {"1080p fit shows the crop", Request(ZoomMode::kFit, 1920, 1080, 960, 540), 0, 0, 959, 539,
       Rect{0, 0, 1280, 720}},
      {"720p aspect, up and left", Request(ZoomMode::kFitAspect, 1280, 720, 960, 540), 500, 300,
       100, 50, Rect{134, 67, 668, 401}},
      {"1080p aspect, whole area", Request(ZoomMode::kFitAspect, 1920, 1080, 960, 540), 0, 0, 959,
       539, Rect{0, 0, 1920, 1080}},
      {"720p 1:1 around the middle", Request(ZoomMode::kOne, 1280, 720, 960, 540, 640, 360), 0, 0,
       99, 49, Rect{160, 90, 260, 140}},
      {"1080p 1:1 at the bottom right", Request(ZoomMode::kOne, 1920, 1080, 960, 540, 5000, 5000),
       950, 530, 959, 539, Rect{1910, 1070, 1920, 1080}},
      {"720p 2:1", Request(ZoomMode::kTwo, 1280, 720, 960, 540, 640, 360), 10, 10, 19, 19,
       Rect{405, 230, 410, 235}},
      {"1080p 2:1", Request(ZoomMode::kTwo, 1920, 1080, 960, 540, 960, 540), 10, 10, 19, 19,
       Rect{725, 410, 730, 415}},
      {"720p 4:1 at the top left", Request(ZoomMode::kFour, 1280, 720, 960, 540), 3, 3, 8, 8,
       Rect{0, 0, 3, 3}},
      {"1080p 4:1, one pixel", Request(ZoomMode::kFour, 1920, 1080, 960, 540, 960, 540), 4, 4, 7, 7,
       Rect{841, 474, 842, 475}},
      {"720p 1:1 in a larger area, past the edge", Request(ZoomMode::kOne, 1280, 720, 1400, 800),
       100, 100, 1399, 799, Rect{40, 60, 1280, 720}},
      {"past the top left edge", Request(ZoomMode::kOne, 1280, 720, 1400, 800), 100, 100, -50, -50,
       Rect{0, 0, 41, 61}},
      {"started beside the picture", Request(ZoomMode::kOne, 1280, 720, 1400, 800), 10, 10, 500,
       500, std::nullopt},
      {"no frame yet", Request(ZoomMode::kFit, 0, 0, 960, 540), 3, 3, 5, 5, std::nullopt},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewPlacement view = PlaceView(c.request);
    const std::optional<Rect> region = FrameRectOfDrag(view, c.x0, c.y0, c.x1, c.y1);
    ASSERT_EQ(region, c.expected);
    if (!region) continue;
    // The outline drawn for it covers exactly the area pixels that show its frame pixels (scaled
    // down, the frame's edge pixels are in it without an area pixel of their own).
    const Rect outline = AreaRectOf(view, *region);
    ASSERT_FALSE(outline.Empty());
    for (int y = std::max(view.dest.top, outline.top - 2);
         y < std::min(view.dest.bottom, outline.bottom + 2); ++y) {
      for (int x = std::max(view.dest.left, outline.left - 2);
           x < std::min(view.dest.right, outline.right + 2); ++x) {
        const std::optional<FramePoint> p = FramePixelAt(view, x, y);
        ASSERT_TRUE(p.has_value());
        const bool inRegion = p->x >= region->left && p->x < region->right && p->y >= region->top &&
                              p->y < region->bottom;
        const bool inOutline =
            x >= outline.left && x < outline.right && y >= outline.top && y < outline.bottom;
        ASSERT_EQ(inRegion, inOutline) << "area pixel " << x << "," << y;
      }
    }
  }
}

// Catches an outline drawn for a region out of view (zoomed elsewhere), one that is not cut at
// the view's edge, and a region smaller than an area pixel that vanishes when scaled down.
TEST(RegionDrag, OutlineOfARegionPartlyOrNotInView) {
  // Frame columns 400..880 and rows 225..495 in view.
  const ViewPlacement zoomed = PlaceView(Request(ZoomMode::kTwo, 1280, 720, 960, 540, 640, 360));
  EXPECT_TRUE(AreaRectOf(zoomed, Rect{0, 0, 100, 100}).Empty());
  EXPECT_EQ(AreaRectOf(zoomed, Rect{300, 200, 500, 300}), (Rect{0, 0, 200, 150}));
  EXPECT_EQ(AreaRectOf(zoomed, Rect{500, 300, 501, 301}), (Rect{200, 150, 202, 152}));
  const ViewPlacement fitted =
      PlaceView(Request(ZoomMode::kFitAspect, 1920, 1080, 960, 540));  // 1/2
  EXPECT_EQ(AreaRectOf(fitted, Rect{101, 101, 102, 102}), (Rect{50, 50, 51, 51}));
  EXPECT_TRUE(AreaRectOf(fitted, Rect{}).Empty());
}

}  // namespace
}  // namespace tessaro

// Rectangle rules of the video windows, without any window system.
#include "video/video_rect.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Catches a selection that is not centred, loses its size, or is pushed back to the wrong
// edge (right and bottom must win over left and top).
TEST(VideoRect, MoveSelectionCentresAndKeepsInside) {
  struct Case {
    Rect selection, bounds;
    int x, y;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 40, 30}, {0, 0, 100, 80}, 10, 10, {0, 0, 40, 30}},
      {{0, 0, 40, 30}, {0, 0, 100, 80}, 90, 70, {60, 50, 100, 80}},
      {{0, 0, 40, 30}, {0, 0, 100, 80}, 50, 40, {30, 25, 70, 55}},
      {{5, 5, 46, 36}, {0, 0, 100, 80}, 51, 41, {31, 26, 72, 57}},    // odd size: w / 2 = 20
      {{0, 0, 120, 30}, {0, 0, 100, 80}, 10, 10, {-20, 0, 100, 30}},  // wider than bounds
      {{0, 0, 40, 30}, {0, 0, 0, 0}, 10, 10, {-40, -30, 0, 0}},       // bounds never set
  };
  for (const Case& c : cases) {
    Rect selection = c.selection;
    MoveSelection(selection, c.bounds, c.x, c.y);
    EXPECT_EQ(selection, c.expected) << c.x << "," << c.y;
  }
}

// Catches touching edges counted as overlap, which would put a window beside a screen on it.
TEST(VideoRect, IntersectNeedsACommonPixel) {
  EXPECT_TRUE(RectsIntersect({0, 0, 10, 10}, {9, 9, 20, 20}));
  EXPECT_FALSE(RectsIntersect({0, 0, 10, 10}, {10, 0, 20, 10}));
  EXPECT_FALSE(RectsIntersect({0, 0, 0, 0}, {0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace tessaro

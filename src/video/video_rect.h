// Integer rectangles in window-system convention (right and bottom exclusive) and the
// rectangle rules the video windows share.
#pragma once

namespace tessaro {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// True when a and b overlap in at least one pixel; an empty rectangle overlaps nothing.
bool RectsIntersect(const Rect& a, const Rect& b);

// The rectangle moved by (dx, dy).
Rect OffsetRect(const Rect& rect, int dx, int dy);

// The navigator's rule: keep the selection's size, centre it on (x, y), push it back to
// 0 at the left/top and inside bounds at the right/bottom (right/bottom win).
void MoveSelection(Rect& selection, const Rect& bounds, int x, int y);

}  // namespace tessaro

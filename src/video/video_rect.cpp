// Rectangle helpers of the video windows.
#include "video/video_rect.h"

#include <algorithm>

namespace tessaro {

// Plain integer arithmetic on half-open rectangles: an overlap test, a shift and the bounded
// re-centring of a selection, none of which keeps state.
bool RectsIntersect(const Rect& a, const Rect& b) {
  if (a.Empty() || b.Empty()) return false;
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Rect OffsetRect(const Rect& rect, int dx, int dy) {
  return Rect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

void MoveSelection(Rect& selection, const Rect& bounds, int x, int y) {
  const int w = selection.Width();
  const int h = selection.Height();
  selection.left = std::max(x - w / 2, 0);
  selection.right = selection.left + w;
  selection.top = std::max(y - h / 2, 0);
  selection.bottom = selection.top + h;
  // Tested after the limit at 0, so an oversized selection goes negative: width 120 with
  // bounds.right 100 ends at left -20, right 100.
  if (selection.right > bounds.right) {
    selection.right = bounds.right;
    selection.left = bounds.right - w;
  }
  if (selection.bottom > bounds.bottom) {
    selection.bottom = bounds.bottom;
    selection.top = bounds.bottom - h;
  }
}

}  // namespace tessaro

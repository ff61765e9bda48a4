// Placement arithmetic of the zoomed views; integer throughout, so that at n:1 every frame pixel
// covers exactly n x n area pixels.
#include "video/view_zoom.h"

#include <algorithm>
#include <cstdint>

namespace tessaro {

namespace {

// One axis of a zoomed view: the visible span of the frame and where it lands in the area.
void PlaceAxis(int frame, int area, int zoom, int centre, int& srcFirst, int& srcEnd,
               int& destFirst) {
  const int visible = std::min(frame, (area + zoom - 1) / zoom);
  srcFirst = std::clamp(centre - visible / 2, 0, frame - visible);
  srcEnd = srcFirst + visible;
  // A frame smaller than the area at this zoom sits in its middle.
  destFirst = visible * zoom < area ? (area - visible * zoom) / 2 : 0;
}

// ceil(n / d) for d > 0.
std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
  return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

}  // namespace

int ZoomFactor(ZoomMode mode) {
  switch (mode) {
    case ZoomMode::kOne:
      return 1;
    case ZoomMode::kTwo:
      return 2;
    case ZoomMode::kFour:
      return 4;
    default:
      return 0;
  }
}

ViewPlacement PlaceView(const ViewRequest& r) {
  if (r.frameWidth <= 0 || r.frameHeight <= 0 || r.areaWidth <= 0 || r.areaHeight <= 0) return {};
  if (r.mode == ZoomMode::kFit) return r.fit;
  ViewPlacement view;
  if (r.mode == ZoomMode::kFitAspect) {
    view.source = Rect{0, 0, r.frameWidth, r.frameHeight};
    const std::int64_t byWidth = static_cast<std::int64_t>(r.areaWidth) * r.frameHeight;
    const std::int64_t byHeight = static_cast<std::int64_t>(r.areaHeight) * r.frameWidth;
    int w = r.areaWidth, h = r.areaHeight;
    if (byWidth > byHeight) {
      w = static_cast<int>(byHeight / r.frameHeight);  // the height decides
    } else {
      h = static_cast<int>(byWidth / r.frameWidth);
    }
    const int left = (r.areaWidth - w) / 2;
    const int top = (r.areaHeight - h) / 2;
    view.dest = Rect{left, top, left + w, top + h};
    return view;
  }
  const int zoom = ZoomFactor(r.mode);
  int destLeft = 0, destTop = 0;
  PlaceAxis(r.frameWidth, r.areaWidth, zoom, r.centreX, view.source.left, view.source.right,
            destLeft);
  PlaceAxis(r.frameHeight, r.areaHeight, zoom, r.centreY, view.source.top, view.source.bottom,
            destTop);
  view.dest = Rect{destLeft, destTop, destLeft + view.source.Width() * zoom,
                   destTop + view.source.Height() * zoom};
  return view;
}

std::optional<FramePoint> FramePixelAt(const ViewPlacement& view, int x, int y) {
  const Rect& s = view.source;
  const Rect& d = view.dest;
  if (s.Empty() || d.Empty() || x < d.left || x >= d.right || y < d.top || y >= d.bottom)
    return std::nullopt;
  // The source pixel under the centre of the area pixel, as the scaler and the shader pick it.
  const auto fx = s.left + (2 * static_cast<std::int64_t>(x - d.left) + 1) * s.Width() /
                               (std::int64_t{2} * d.Width());
  const auto fy = s.top + (2 * static_cast<std::int64_t>(y - d.top) + 1) * s.Height() /
                              (std::int64_t{2} * d.Height());
  return FramePoint{static_cast<int>(fx), static_cast<int>(fy)};
}

namespace {

// Area pixels [first, end) of the destination span [destFirst, destEnd) that show source index
// `index` of [srcFirst, srcEnd): area pixel k shows srcFirst + floor((2k + 1) * s / (2 d)).
bool AreaSpanOf(int srcFirst, int srcEnd, int destFirst, int destEnd, int index, int& first,
                int& end) {
  if (srcEnd <= srcFirst || destEnd <= destFirst || index < srcFirst || index >= srcEnd)
    return false;
  const std::int64_t a = index - srcFirst;
  const std::int64_t s = srcEnd - srcFirst, d = destEnd - destFirst;
  first = destFirst + static_cast<int>(CeilDiv(2 * a * d - s, 2 * s));
  end = destFirst + static_cast<int>(CeilDiv(2 * (a + 1) * d - s, 2 * s));
  first = std::max(first, destFirst);
  end = std::min(std::max(end, first + 1), destEnd);  // scaled down, an index still gets one
  return true;
}

}  // namespace

bool AreaRowsOf(const ViewPlacement& view, int row, int& first, int& end) {
  return AreaSpanOf(view.source.top, view.source.bottom, view.dest.top, view.dest.bottom, row,
                    first, end);
}

bool AreaColumnsOf(const ViewPlacement& view, int column, int& first, int& end) {
  return AreaSpanOf(view.source.left, view.source.right, view.dest.left, view.dest.right, column,
                    first, end);
}

std::optional<Rect> FrameRectOfDrag(const ViewPlacement& view, int x0, int y0, int x1, int y1) {
  const Rect& d = view.dest;
  const Rect& s = view.source;
  // The picture's first and last area pixels take the frame's edge pixels with them: scaled down,
  // the nearest-centre rule would leave the frame's first column out of a drag from edge to edge.
  auto pixel = [&](int x, int y) -> std::optional<FramePoint> {
    std::optional<FramePoint> p = FramePixelAt(view, x, y);
    if (!p) return p;
    if (x == d.left) p->x = s.left;
    if (x == d.right - 1) p->x = s.right - 1;
    if (y == d.top) p->y = s.top;
    if (y == d.bottom - 1) p->y = s.bottom - 1;
    return p;
  };
  const std::optional<FramePoint> start = pixel(x0, y0);
  if (!start) return std::nullopt;
  const std::optional<FramePoint> end =
      pixel(std::clamp(x1, d.left, d.right - 1), std::clamp(y1, d.top, d.bottom - 1));
  if (!end) return std::nullopt;
  return Rect{std::min(start->x, end->x), std::min(start->y, end->y),
              std::max(start->x, end->x) + 1, std::max(start->y, end->y) + 1};
}

namespace {

// The first area pixel of [destFirst, destEnd) whose source index is `index` or beyond (destEnd
// when none): area pixel k shows srcFirst + floor((2k + 1) * s / (2 d)), which grows with k.
int FirstAreaFrom(int srcFirst, int srcEnd, int destFirst, int destEnd, int index) {
  const std::int64_t a = index - srcFirst;
  const std::int64_t s = srcEnd - srcFirst, d = destEnd - destFirst;
  return destFirst +
         static_cast<int>(std::clamp<std::int64_t>(CeilDiv(2 * a * d - s, 2 * s), 0, d));
}

}  // namespace

Rect AreaRectOf(const ViewPlacement& view, const Rect& frame) {
  const Rect& s = view.source;
  const Rect& d = view.dest;
  const Rect shown{std::max(frame.left, s.left), std::max(frame.top, s.top),
                   std::min(frame.right, s.right), std::min(frame.bottom, s.bottom)};
  if (shown.Empty() || s.Empty() || d.Empty()) return {};
  Rect area{FirstAreaFrom(s.left, s.right, d.left, d.right, shown.left),
            FirstAreaFrom(s.top, s.bottom, d.top, d.bottom, shown.top),
            FirstAreaFrom(s.left, s.right, d.left, d.right, shown.right),
            FirstAreaFrom(s.top, s.bottom, d.top, d.bottom, shown.bottom)};
  // Scaled down, a rectangle narrower than an area pixel still gets one, so that it shows.
  area.right = std::min(std::max(area.right, area.left + 1), d.right);
  area.bottom = std::min(std::max(area.bottom, area.top + 1), d.bottom);
  area.left = std::min(area.left, area.right - 1);
  area.top = std::min(area.top, area.bottom - 1);
  return area;
}

int MissingHalves(const HalfLineMap& received, int row) {
  return (received.Marked(row, 0) ? 0 : 1) + (received.Marked(row, 1) ? 0 : 1);
}

void MissingLineTicks(const HalfLineMap& received, int height, const ViewPlacement& view,
                      int areaWidth, int tickWidth, std::vector<MissingTick>& ticks) {
  ticks.clear();
  const int left = std::max(view.dest.left, 0);
  const int right = std::min(view.dest.right, areaWidth);
  if (right <= left) return;
  const int width = std::min(tickWidth, right - left);
  for (int row = 0; row < height; ++row) {
    const int missing = MissingHalves(received, row);
    if (missing == 0) continue;
    int first = 0, end = 0;
    if (!AreaRowsOf(view, row, first, end)) continue;
    const auto kind = missing == 2 ? MissingTick::Kind::kWholeLine : MissingTick::Kind::kOneHalf;
    ticks.push_back(MissingTick{Rect{left, first, left + width, end}, kind});
    ticks.push_back(MissingTick{Rect{right - width, first, right, end}, kind});
  }
}

bool FitViewCrops(const ViewPlacement& view, ZoomMode mode, int frameWidth, int frameHeight) {
  if (ZoomFactor(mode) != 0 || frameWidth <= 0 || frameHeight <= 0 || view.source.Empty())
    return false;
  return view.source.Width() < frameWidth || view.source.Height() < frameHeight;
}

}  // namespace tessaro

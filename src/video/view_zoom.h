// Zoom and pan of the video area: which part of the frame goes where in the area for each view,
// the frame pixel under a point of the area, and where the missing half lines are marked.
#pragma once

#include <optional>
#include <vector>

#include "link/video_path.h"
#include "video/video_rect.h"

namespace tessaro {

enum class ZoomMode {
  kFit,        // the renderer's own placement, as the window always drew it
  kFitAspect,  // the whole frame, as large as fits with its aspect kept
  kOne,        // 1:1
  kTwo,        // 2:1
  kFour,       // 4:1
};

// Screen pixels per frame pixel; 0 for the fitted views.
int ZoomFactor(ZoomMode mode);

// `source` in frame pixels is drawn into `dest` in area pixels (dest may reach past the area).
struct ViewPlacement {
  Rect source;
  Rect dest;
  friend bool operator==(const ViewPlacement&, const ViewPlacement&) = default;
};

struct ViewRequest {
  ZoomMode mode = ZoomMode::kFit;
  int frameWidth = 0;
  int frameHeight = 0;
  int areaWidth = 0;
  int areaHeight = 0;
  ViewPlacement fit;  // the renderer's placement, for kFit
  // The frame pixel the zoomed views centre on (pushed back so the view stays inside the frame).
  int centreX = 0;
  int centreY = 0;
};

ViewPlacement PlaceView(const ViewRequest& request);

// The frame pixel under area pixel (x, y): the same nearest-centre rule both paint paths use.
// nullopt outside the picture.
struct FramePoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const FramePoint&, const FramePoint&) = default;
};
std::optional<FramePoint> FramePixelAt(const ViewPlacement& view, int x, int y);

// Area rows [first, end) that show frame row `row` (at least one row while it is in the source),
// and the same for columns.
bool AreaRowsOf(const ViewPlacement& view, int row, int& first, int& end);
bool AreaColumnsOf(const ViewPlacement& view, int column, int& first, int& end);

// The frame rectangle (in frame pixels, right and bottom exclusive) that a drag over the area
// from (x0, y0) to (x1, y1) selects: the frame pixels under both ends and all between, by the
// same nearest-centre rule, the picture's edge pixels taking the frame's edge pixels. The far end
// is pulled onto the picture first (a drag may run past its edge); nullopt when the drag starts
// off the picture.
std::optional<Rect> FrameRectOfDrag(const ViewPlacement& view, int x0, int y0, int x1, int y1);
// The area rectangle that shows the frame rectangle `frame` (the part of it in view): the area
// pixels whose frame pixel lies inside it, at least one while any of it is in view (scaled
// down, a small rectangle may fall between area pixels). Empty when none of it is in view.
Rect AreaRectOf(const ViewPlacement& view, const Rect& frame);

// A missing-line mark beside a frame row. A packet does not say which half of its line it
// carries (the receiver files a lone one as the left half), so a row of which one half arrived
// is marked as such, at both edges, without naming the half.
struct MissingTick {
  enum class Kind { kWholeLine, kOneHalf };
  Rect rect;
  Kind kind = Kind::kWholeLine;
  friend bool operator==(const MissingTick&, const MissingTick&) = default;
};

// How much of row `row` the frame lacks: 0, 1 (one half, which one unknown) or 2 half lines.
int MissingHalves(const HalfLineMap& received, int row);

// Ticks for the rows 0..height-1 that lack a half line or both and that the view shows: at the
// picture's left and right edges, `tickWidth` wide, clipped to an area `areaWidth` wide; a whole
// line and a lone half each have their kind. Written into `ticks` (cleared first).
void MissingLineTicks(const HalfLineMap& received, int height, const ViewPlacement& view,
                      int areaWidth, int tickWidth, std::vector<MissingTick>& ticks);

// True while a fitted view shows only part of the frame (the renderer's blit of a 1920x1080
// frame draws its top-left 1280x720); zoomed views show part of it by choice.
bool FitViewCrops(const ViewPlacement& view, ZoomMode mode, int frameWidth, int frameHeight);

}  // namespace tessaro

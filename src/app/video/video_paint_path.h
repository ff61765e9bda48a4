// How the video area is drawn, chosen once when the area is made: converted on the CPU and
// painted into the widget, or uploaded and converted by a shader in a native OpenGL window.
#pragma once

#include <QImage>
#include <cstdint>

namespace tessaro {

class VideoPaintPath {
 public:
  virtual ~VideoPaintPath() = default;

  // Asks for a repaint of the area; never draws at once.
  virtual void Update() = 0;
  // The view moved or zoomed: a picture kept for the view before no longer fits.
  virtual void ViewChanged() = 0;
  // A still was set or cleared: what was drawn or uploaded last is not what shows now.
  virtual void StillChanged() = 0;
  // The area changed size.
  virtual void Resized() = 0;
  // The area's own paint event.
  virtual void Paint() = 0;
  // True once the path can draw (the OpenGL window has its context).
  virtual bool CanDraw() const = 0;
  // Draws the newest frame as a repaint would and gives the picture at the area's size in
  // device pixels (null when it cannot draw yet).
  virtual QImage Grab() = 0;
  // Paints whose picture went straight into the window's backing store (for tests and
  // benchmarks; 0 for a path that never does).
  virtual std::uint64_t BackingStorePaints() const { return 0; }
};

}  // namespace tessaro

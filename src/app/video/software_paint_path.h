// The CPU paint path of the video area: the frame converted to RGB at its destination's size
// and painted into the widget with the key colour, the ticks and the outlines.
#pragma once

#include <QImage>

#include "app/video/video_paint_path.h"
#include "video/uyvy_scaler.h"

namespace tessaro {

class VideoWidget;

class SoftwarePaintPath final : public VideoPaintPath {
 public:
  // `area` holds the frames and the view, and outlives this path.
  explicit SoftwarePaintPath(VideoWidget& area);

  void Update() override;
  void ViewChanged() override { pictureStale_ = true; }
  void StillChanged() override { pictureStale_ = true; }
  void Resized() override { pictureStale_ = true; }
  void Paint() override;
  bool CanDraw() const override { return true; }
  QImage Grab() override;

 private:
  VideoWidget& area_;
  // The last frame converted at its destination's size, so that a repaint alone (no new frame,
  // no new view) reuses it.
  UyvyScaler scaler_;
  QImage picture_;
  bool pictureStale_ = true;
};

}  // namespace tessaro

// The CPU paint path of the video area: the frame converted to RGB at its destination's size
// straight into the window's backing store (or, where the paint goes elsewhere, into a picture
// drawn from there), with the key colour, the ticks and the outlines.
#pragma once

#include <QImage>
#include <QPainter>

#include "app/video/video_paint_path.h"
#include "app/video/video_widget.h"
#include "video/uyvy_scaler.h"

namespace tessaro {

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
  std::uint64_t BackingStorePaints() const override { return backingStorePaints_; }

 private:
  // Converts the part of the picture the paint may touch straight into the backing store's
  // image; false when the paint does not go to a plain 32-bit image (a grab, a scaled screen).
  bool DrawIntoBackingStore(QPainter& painter, const VideoWidget::Frame& frame,
                            const ViewPlacement& view, const QRect& target);
  // The cached picture at the destination's size, made again only for a new frame or view.
  void UpdatePicture(bool have, const VideoWidget::Frame& frame, const ViewPlacement& view);

  VideoWidget& area_;
  UyvyScaler scaler_;
  // The last frame converted at its destination's size, for paints that do not reach the
  // backing store, so that a repaint alone (no new frame, no new view) reuses it.
  QImage picture_;
  bool pictureStale_ = true;
  std::uint64_t backingStorePaints_ = 0;
};

}  // namespace tessaro

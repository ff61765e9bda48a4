// Zoom and the navigator: the zoom choice under the picture, and, while zoomed, the small whole
// frame with the part in view marked, dragged to move the view.
#pragma once

#include "video/shown_frame_store.h"
#include "video/uyvy_scaler.h"
#include "video/view_zoom.h"

class QComboBox;

namespace tessaro {

class NavigatorWidget;
class VideoWidget;

inline constexpr int kZoomComboId = 1162;

class ZoomNavigator {
 public:
  // Reads `frame` (the frame the instruments read now) for the navigator's picture. The area,
  // the navigator and the frame must outlive this; the combo box it makes belongs to the
  // caller's layout once placed.
  ZoomNavigator(VideoWidget& area, NavigatorWidget& navigator, const InspectedFrame& frame);

  QComboBox* Combo() const { return combo_; }
  void SetEnglish(bool english);

  void SetZoom(ZoomMode mode);
  ZoomMode Zoom() const;
  // The window went to full screen or back: the navigator hides with the other controls.
  void SetFullScreen(bool on);
  // The navigator follows the view and the frame.
  void Update();
  // The navigator's selection moved: its centre becomes the view's centre. False when there is
  // nothing to move.
  bool NavigatorMoved();

 private:
  Rect NavigatorBounds() const;

  VideoWidget& area_;
  NavigatorWidget& navigator_;
  const InspectedFrame& frame_;
  QComboBox* combo_;
  UyvyScaler thumbnailScaler_;
  bool fullScreen_ = false;
};

}  // namespace tessaro

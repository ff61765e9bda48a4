// The pixel inspector: the frame pixel under the pointer, or the one pinned by a click, with its
// values and what its row lacks, shown in one label under the picture.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

#include "video/frame_scopes.h"
#include "video/shown_frame_store.h"
#include "video/view_zoom.h"

class QLabel;

namespace tessaro {

class VideoWidget;

inline constexpr int kInspectorLabelId = 1161;

class PixelInspector {
 public:
  // Reads `frame` (the frame the instruments read now); `area` draws the pin's outline. Both
  // must outlive the inspector; the label it makes belongs to the caller's layout once placed.
  PixelInspector(VideoWidget& area, const InspectedFrame& frame);

  QLabel* Label() const { return label_; }
  void SetEnglish(bool english);

  // The pixel read (none while the pointer is off the picture), and whether it is pinned.
  std::optional<FramePoint> Pixel() const { return pixel_; }
  bool Pinned() const { return pinned_; }
  PixelValues Values() const;
  QString Text() const;
  // Shows the text in the label (after the frame changed).
  void Show();

  // The pointer moved over the area (ignored while a pixel is pinned), left it, or the picture
  // moved under it.
  void PointerMoved(QPoint at);
  void PointerLeft();
  void PictureMoved();
  // A press on the picture: pins the pixel under it, or unpins it when it is the pinned one.
  // False when the press is off the picture (nothing changed).
  bool Press(QPoint at);
  // The press became a drag: the pin goes back to how it was before the press.
  void UndoPress();
  // A double click toggles full screen and nothing else: the pin goes back to how it was before
  // the `presses` (1 or 2: the window system may pass the second press on too) it began with.
  void UndoDoubleClick(int presses);

 private:
  void ShowPin();

  VideoWidget& area_;
  const InspectedFrame& frame_;
  QLabel* label_;
  bool english_ = false;
  bool pinned_ = false;
  std::optional<FramePoint> pixel_;
  // The pin before the last press, which a drag puts back.
  bool pinnedBeforePress_ = false;
  std::optional<FramePoint> pixelBeforePress_;
  // The pin before the press before that.
  bool pinnedBeforeEarlier_ = false;
  std::optional<FramePoint> pixelBeforeEarlier_;
};

}  // namespace tessaro

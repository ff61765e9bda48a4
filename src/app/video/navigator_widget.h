// NavigatorWidget: the navigator over the video area's corner; shows the whole frame with the
// part the zoomed area shows outlined, moves its selection on a left release or drag and
// reports clicks to the main window.
#pragma once

#include <QImage>
#include <QWidget>

#include "video/video_rect.h"

namespace tessaro {

class NavigatorWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1024;

  explicit NavigatorWidget(QWidget* parent = nullptr);

  const Rect& Selection() const { return selection_; }
  const Rect& Bounds() const { return bounds_; }
  void SetSelection(const Rect& selection) { selection_ = selection; }
  void SetBounds(const Rect& bounds);
  // The whole frame, drawn into the bounds (null: the bounds stay black).
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }

 signals:
  // The "MSGVIDEOPOS" message: 0 = left button released (selection moved), 1 = right
  // button pressed. The main window may connect it queued; it takes no action on it.
  void videoPosition(int button);
  // The selection moved while the left button is held (a drag).
  void selectionDragged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  Rect selection_;
  Rect bounds_;
};

}  // namespace tessaro

// The window's bench instruments around the classic controls: the stream health readout, the
// pixel inspector, zoom and pan through the navigator, missing-line marks, the scopes panel and
// Freeze. Everything reads the frame the display thread hands over, never the receive thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "session/bench_session.h"
#include "session/stream_health.h"
#include "video/frame_scopes.h"
#include "video/shown_frame_store.h"
#include "video/uyvy_scaler.h"
#include "video/view_zoom.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tessaro {

class HealthBar;
class NavigatorWidget;
class ScopePanel;
class VideoWidget;

inline constexpr int kInspectorLabelId = 1161;
inline constexpr int kZoomComboId = 1162;
inline constexpr int kMarksCheckId = 1163;
inline constexpr int kScopesCheckId = 1164;
inline constexpr int kFreezeButtonId = 1165;
inline constexpr int kHealthTickMs = 1000;
inline constexpr int kFrameTickMs = 100;  // scopes, inspector and navigator: up to 10 a second

class InstrumentView : public QObject {
  Q_OBJECT

 public:
  // The session's shown frames and counters feed it. The session, the area and the navigator
  // must outlive it, or Detach must come first; the widgets it makes belong to the caller's
  // layout once placed.
  InstrumentView(BenchSession& session, VideoWidget& area, NavigatorWidget& navigator,
                 QObject* parent = nullptr);
  ~InstrumentView() override;
  // Lets go of the session's frames (before the session goes).
  void Detach();

  // The rows to place under the classic controls: the health readout, then the inspector and
  // the view controls; and the scopes panel (hidden until asked for).
  QWidget* HealthRow() const;
  QWidget* ToolRow() const { return toolRow_; }
  ScopePanel* Scopes() const { return scopes_; }
  HealthBar* Health() const { return health_; }

  void SetEnglish(bool english);
  // The window's end: no more ticks (the video path goes next).
  void Stop();
  // The window went to full screen or back: the navigator hides with the other controls.
  void SetFullScreen(bool on);

  void SetFrozen(bool frozen);
  bool Frozen() const { return frozen_; }
  // The frozen frame's copy for a snapshot; false when not frozen or nothing was frozen.
  bool CopyFrozenFrame(std::vector<std::uint8_t>& out, int& width, int& height) const;
  void SetZoom(ZoomMode mode);
  void SetMarks(bool on);
  void SetScopesShown(bool shown);
  ZoomMode Zoom() const;
  bool Marks() const { return marks_; }
  bool ScopesShown() const;

  // The frame the instruments read now: the latest copy, or the frozen one.
  const InspectedFrame& Inspected() const { return current_; }
  // The inspector: the pixel it reads (none while the pointer is off the picture), pinned or
  // following the pointer, its values, and the text shown.
  std::optional<FramePoint> InspectedPixel() const { return pixel_; }
  bool Pinned() const { return pinned_; }
  PixelValues InspectedValues() const;
  QString InspectorText() const;

  // The navigator's selection moved: its centre becomes the zoomed view's centre.
  void NavigatorMoved();
  // The health readout's "Reset counters": every count from zero, the link left as it is.
  void ResetCounters();
  // The timers' work, callable by tests.
  void HealthTick();
  void FrameTick();

 private:
  void PointerMoved(QPoint at);
  void PointerPressed(QPoint at);
  void PointerLeft();
  void ShowInspector();
  void ApplyFrame();  // the instruments follow `current_`
  void UpdateCropNotice();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void UpdateNavigator();
  Rect NavigatorBounds() const;

  BenchSession* session_;
  VideoWidget& area_;
  NavigatorWidget& navigator_;
  ShownFrameStore store_;
  InspectedFrame current_;
  StreamHealth streamHealth_;
  FrameScopes frameScopes_{1, 1};  // every pixel: the clipping counts are real pixel counts
  ScopeResult scopeResult_;
  bool scopesStale_ = true;
  UyvyScaler thumbnailScaler_;

  bool english_ = false;
  bool frozen_ = false;
  bool fullScreen_ = false;
  bool marks_ = false;
  bool pinned_ = false;
  std::optional<FramePoint> pixel_;

  QWidget* toolRow_ = nullptr;
  HealthBar* health_ = nullptr;
  ScopePanel* scopes_ = nullptr;
  QLabel* inspector_ = nullptr;
  QComboBox* zoom_ = nullptr;
  QCheckBox* marksCheck_ = nullptr;
  QCheckBox* scopesCheck_ = nullptr;
  QPushButton* freeze_ = nullptr;
  QTimer healthTimer_;
  QTimer frameTimer_;
};

}  // namespace tessaro

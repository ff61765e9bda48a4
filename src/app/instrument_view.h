// The window's bench instruments around the classic controls: the stream health readout, the
// pixel inspector (PixelInspector), zoom and pan through the navigator (ZoomNavigator),
// missing-line marks, the scopes panel, Freeze, and the picture measurements (a region dragged on
// the picture, statistics, focus, a reference with PSNR and the difference picture). Everything
// reads the frame the display thread hands over, never the receive thread; the measurements are the
// picture meter's, computed on its own thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/pixel_inspector.h"
#include "app/zoom_navigator.h"
#include "base/phrase.h"
#include "quality/quality_meter.h"
#include "session/bench_session.h"
#include "session/picture_meter.h"
#include "session/stream_health.h"
#include "video/frame_scopes.h"
#include "video/shown_frame_store.h"
#include "video/view_zoom.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tessaro {

class HealthBar;
class MeasurementPanel;
class QualityPanel;
class NavigatorWidget;
class Prompts;
class ScopePanel;
class StatusLine;
class VideoWidget;

inline constexpr int kMarksCheckId = 1163;
inline constexpr int kScopesCheckId = 1164;
inline constexpr int kFreezeButtonId = 1165;
inline constexpr int kMeasureCheckId = 1166;
inline constexpr int kHealthTickMs = 1000;
inline constexpr int kFrameTickMs = 100;  // scopes, inspector and navigator: up to 10 a second

class InstrumentView : public QObject {
  Q_OBJECT

 public:
  // The session's shown frames and counters feed it. The session, the area and the navigator
  // must outlive it, or Detach must come first; the widgets it makes belong to the caller's
  // layout once placed. `prompts` asks for a reference file, `status` says what was refused.
  InstrumentView(BenchSession& session, VideoWidget& area, NavigatorWidget& navigator,
                 Prompts& prompts, StatusLine& status, QObject* parent = nullptr);
  ~InstrumentView() override;
  // Lets go of the session's frames (before the session goes).
  void Detach();

  // The rows to place under the classic controls: the health readout, then the inspector and
  // the view controls; and the scopes panel (hidden until asked for).
  QWidget* HealthRow() const;
  QWidget* ToolRow() const { return toolRow_; }
  ScopePanel* Scopes() const { return scopes_; }
  HealthBar* Health() const { return health_; }
  // The measurement panel (hidden until asked for).
  MeasurementPanel* Measurement() const { return measure_; }
  // The MTF and colour-checker figures, shown with the measurements.
  QualityPanel* Quality() const { return quality_; }

  void SetEnglish(bool english);
  // The window's end: no more ticks (the video path goes next).
  void Stop();
  // The window went to full screen or back: the navigator hides with the other controls.
  void SetFullScreen(bool on);

  void SetFrozen(bool frozen);
  // Whether the picture is live (frames are coming): the measurements pause while it is not.
  void SetLive(bool live);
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
  std::optional<FramePoint> InspectedPixel() const { return inspector_.Pixel(); }
  bool Pinned() const { return inspector_.Pinned(); }
  PixelValues InspectedValues() const { return inspector_.Values(); }
  QString InspectorText() const { return inspector_.Text(); }

  // The navigator's selection moved: its centre becomes the zoomed view's centre.
  void NavigatorMoved();
  // The health readout's "Reset counters": every count from zero, the link left as it is.
  void ResetCounters();
  // The timers' work, callable by tests.
  void HealthTick();
  void FrameTick();

  // --- Picture measurements (instrument_view_measure.cpp) ------------------------------------
  void SetMeasureShown(bool shown);
  bool MeasureShown() const;
  // The region measured (frame pixels; none: the whole frame), as a drag on the picture sets it.
  void SetRegion(std::optional<FrameRegion> region);
  std::optional<FrameRegion> Region() const { return region_; }
  // The reference: the picture shown (the frozen one while frozen), a snapshot file the
  // operator picks, or none. Refusals are said in the status line.
  void SetReference();
  void LoadReference();
  void ClearReference();
  void SetDifference(bool on);
  bool DifferenceShown() const { return differenceOn_; }
  void ResetFocusPeak();
  // The reading the panel shows, and the text beside "PSNR:".
  const PictureReading& Reading() const { return reading_; }
  QString PsnrText() const { return psnrText_; }
  PictureMeter& Meter() { return *meter_; }

 signals:
  // The text beside the status group's "PSNR:" changed.
  void psnrChanged(const QString& text);

 private:
  void PointerMoved(QPoint at);
  void PointerPressed(QPoint at);
  void PointerReleased(QPoint at);
  void PointerLeft();
  void PointerDoubleClicked();
  void MeasureTick();
  // The MTF and colour error of the region in the newest picture, up to twice a second: handed to
  // the quality meter's worker, whose results the next ticks show.
  void QualityTick();
  void ShowQualityResults();
  void SetMeasureEnglish(bool english);
  // A drag of the region on the picture, while a press is held: true when the pointer's move
  // belongs to it (and not to the inspector).
  bool DragTo(QPoint at);
  // What the area draws instead of the stream: the difference picture, the frozen frame, or none.
  void UpdateStill();
  void UpdateMeterRunning();
  void UpdateRegionOutline();
  void BuildMeasurement();
  void ApplyFrame();  // the instruments follow `current_`
  void ShowReferenceFailure(const Phrase& phrase, const std::string& why);
  void ClearReferenceFailure();
  void UpdateCropNotice();
  bool eventFilter(QObject* watched, QEvent* event) override;

  BenchSession* session_;
  VideoWidget& area_;
  NavigatorWidget& navigator_;
  ShownFrameStore store_;
  InspectedFrame current_;
  StreamHealth streamHealth_;
  FrameScopes frameScopes_{1, 1};  // every pixel: the clipping counts are real pixel counts
  ScopeResult scopeResult_;
  bool scopesStale_ = true;

  bool english_ = false;
  bool frozen_ = false;
  bool live_ = true;
  bool marks_ = false;
  // The tools that read `current_`.
  PixelInspector inspector_;
  ZoomNavigator zoom_;

  QWidget* toolRow_ = nullptr;
  HealthBar* health_ = nullptr;
  ScopePanel* scopes_ = nullptr;
  QCheckBox* marksCheck_ = nullptr;
  QCheckBox* scopesCheck_ = nullptr;
  QPushButton* freeze_ = nullptr;
  QCheckBox* measureCheck_ = nullptr;
  MeasurementPanel* measure_ = nullptr;
  QualityPanel* quality_ = nullptr;
  int qualityTicks_ = 0;
  QualityMeter qualityMeter_;

  // The picture measurements.
  Prompts& prompts_;
  StatusLine& status_;
  // The last two presses on the picture, for a double click to undo: whether each changed the
  // pin, and whether the last one's release is still to come.
  bool lastPressPinned_ = false;
  bool earlierPressPinned_ = false;
  bool pressOpen_ = false;
  // The reference refusal the status line was last given, in both languages: a later good
  // reference clears it, where nothing newer took its place.
  std::pair<QString, QString> referenceFailure_;
  std::unique_ptr<PictureMeter> meter_;
  PictureReading reading_;
  QString psnrText_;
  std::optional<FrameRegion> region_;
  bool differenceOn_ = false;
  InspectedFrame difference_{InspectedFrame::Unallocated{}};
  // A press on the picture that may become a drag of the region, and where it began.
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressedAt_;

  QTimer healthTimer_;
  QTimer frameTimer_;
};

}  // namespace tessaro

// VideoWidget: the video area. Paints RGB(16,16,16) until frames arrive, draws them (by an
// OpenGL shader in a native window, or converted on the CPU where OpenGL is software) fitted or
// zoomed, or a still frame instead, marks missing half lines, reports the pointer for the pixel
// inspector, and turns a double click into a full-screen request to the main window.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/video/video_presentation.h"
#include "video/frame_mailbox.h"
#include "video/renderer_backend.h"
#include "video/shown_frame_store.h"
#include "video/view_zoom.h"

namespace tessaro {

class UyvyGlWindow;
class VideoPaintPath;

// The missing-line ticks' colours (0xRRGGBB): a line not received, and one half of a line.
inline constexpr std::uint32_t kWholeLineTickColour = 0xFF0000;
inline constexpr std::uint32_t kHalfLineTickColour = 0xFFA000;
// The outlines: the inspector's pinned pixel, and the measured region.
inline constexpr std::uint32_t kPinColour = 0xFFFF00;
inline constexpr std::uint32_t kRegionColour = 0x00FFFF;
// The colour checker's patch grid inside the region.
inline constexpr std::uint32_t kPatchColour = 0xFF40FF;

class VideoWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1003;

  // With DefaultVideoPresentation().
  explicit VideoWidget(QWidget* parent = nullptr);
  explicit VideoWidget(VideoPresentation presentation, QWidget* parent = nullptr);
  ~VideoWidget() override;

  VideoPresentation Presentation() const { return presentation_; }

  // 1 while full screen was last requested, 0 otherwise; flipped by each double click.
  int FullScreen() const { return fullScreen_; }
  // The window went in or out of full screen by a key: the area's state follows, so that its
  // next double click goes the other way. Nothing is requested.
  void SetFullScreen(bool on) { fullScreen_ = on ? 1 : 0; }

  // Any thread: the window's desktop rectangle and visibility as last seen by the GUI thread.
  WindowState CachedWindowState() const;

  // Any thread: where frames come from (null = none; the area shows the key colour).
  void SetFrameSource(std::shared_ptr<FrameMailbox> source);
  // Any thread: clears the source only if it is still `source`.
  void DropFrameSource(const FrameMailbox* source);
  // Any thread: a new frame was published; asks the GUI thread to repaint, never waits.
  void FrameReady();

  // Frames drawn so far (GUI thread).
  std::uint64_t PaintedFrames() const { return paintedFrames_; }

  // GUI thread. The view: fitted as the renderer places it (the default), fitted with the aspect
  // kept, or n:1 around a centre in frame pixels.
  void SetZoom(ZoomMode mode);
  ZoomMode Zoom() const { return zoom_; }
  void SetCentre(FramePoint centre);
  // Where the frame shown lands now, and the size of that frame (0 x 0 before the first).
  ViewPlacement View() const;
  int ShownWidth() const { return shownWidth_; }
  int ShownHeight() const { return shownHeight_; }
  // GUI thread: draw `still` instead of the stream until cleared with null; it must stay valid
  // and unchanged while set (call again after changing it).
  void SetStill(const InspectedFrame* still);
  // GUI thread: marks the half lines `received` lacks (of a frame `height` rows high); null: none.
  void SetMissingLines(const HalfLineMap* received, int height);
  const std::vector<MissingTick>& MissingTicks() const { return ticks_; }
  // GUI thread: outlines the pinned pixel of the inspector (nullopt: none). PinOutline() is the
  // area rectangle the outline runs just outside of (empty while the pixel is out of view).
  void SetPinnedPixel(std::optional<FramePoint> pixel);
  const Rect& PinOutline() const { return pinOutline_; }
  // GUI thread: outlines a region of the frame (in frame pixels; nullopt: none).
  // RegionOutline() is the area rectangle showing it, which the outline runs just outside of
  // (empty while none of it is in view).
  void SetRegion(std::optional<Rect> region);
  const Rect& RegionOutline() const { return regionOutline_; }
  // GUI thread: outlines the colour checker's patches (frame pixels; empty: none), and the area
  // rectangles showing them.
  void SetPatches(std::vector<Rect> patches);
  const std::vector<Rect>& PatchOutlines() const { return patchOutlines_; }

  // GUI thread: true once the area can draw (the OpenGL window has its context).
  bool CanDraw() const;
  // GUI thread: draws the newest frame, as a repaint would, and gives the area's picture at its
  // size in device pixels (null when it cannot draw yet). For tests and benchmarks.
  QImage GrabFrame();
  // GUI thread: paints whose picture went straight into the window's backing store (the CPU
  // path's own paints; grabs and the OpenGL path do not). For tests and benchmarks.
  std::uint64_t BackingStorePaints() const;

 signals:
  // The "FULLSCREEN" message: 1 = enter full screen, 0 = leave. Emitted synchronously;
  // connect with Qt::DirectConnection so the main window has resized when emit returns.
  void fullScreenRequested(int enter);
  // The pointer over the area (area pixels), a left press there, and the pointer leaving it.
  void pointerMoved(QPoint at);
  void pointerPressed(QPoint at);
  void pointerReleased(QPoint at);
  // A double click with the left button (it toggles full screen; the presses before it came as
  // pointerPressed).
  void pointerDoubleClicked();
  void pointerLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class UyvyGlWindow;
  friend class SoftwarePaintPath;

  struct Frame {
    // Keeps the mailbox alive while its bytes are read: the display thread may drop it meanwhile
    // (a new format rebuilds the surfaces).
    std::shared_ptr<FrameMailbox> source;
    const std::uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
  };
  // The newest frame published since the last call, if any; its bytes stay valid while `frame`
  // lives and until the next call. Forgets the picture when the source is gone.
  bool TakeFrame(Frame& frame);
  // Whether the picture shows: the window's own paint is the key colour, so an overlay shows
  // over all of its rectangle when its key is that colour, and nowhere otherwise.
  bool PictureShows() const;
  // The bytes to draw now (the still or the last frame taken); false when there are none.
  bool Current(Frame& frame) const;
  // The missing-line ticks and the pin's outline for the view drawn now.
  void UpdateTicks();
  // The four one-pixel sides just outside `r` (nothing when it is empty): the pin's and the
  // region's outlines.
  static std::array<Rect, 4> OutlineSides(const Rect& r);
  void ToggleFullScreen();
  void UpdateCachedWindowState();
  void WatchTopLevel();

  const VideoPresentation presentation_;
  int fullScreen_ = 0;
  bool hasFrame_ = false;
  FramePlacement placement_;
  std::uint64_t paintedFrames_ = 0;
  QPointer<QWidget> watchedTopLevel_;

  // Draws the area: the CPU path or the OpenGL one, as the presentation says.
  std::unique_ptr<VideoPaintPath> paintPath_;
  // The last frame taken, so that a new view can be drawn without a new frame.
  Frame lastFrame_;

  ZoomMode zoom_ = ZoomMode::kFit;
  FramePoint centre_;
  const InspectedFrame* still_ = nullptr;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  bool marksOn_ = false;
  HalfLineMap marked_;
  int markedHeight_ = 0;
  std::vector<MissingTick> ticks_;
  std::optional<FramePoint> pinned_;
  Rect pinOutline_;
  std::optional<Rect> region_;
  Rect regionOutline_;
  std::vector<Rect> patches_;
  std::vector<Rect> patchOutlines_;

  mutable std::mutex stateLock_;  // guards the two fields below
  WindowState windowState_;
  std::shared_ptr<FrameMailbox> source_;

  std::atomic<bool> updatePosted_{false};
};

}  // namespace tessaro

// Qt/OpenGL backend of the renderer surface seam. The display thread only fills staging
// buffers and posts repaints; screens and the window's state are cached by the GUI thread.
#include "app/video/gl_video_backend.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <array>
#include <mutex>

#include "app/video/video_widget.h"
#include "link/protocol.h"
#include "video/frame_mailbox.h"

namespace tessaro {

namespace {

// Turns the renderer's calls into frames published to a mailbox that the video widget takes as its
// frame source. A blit converts its destination to window coordinates, publishes the frame with
// that placement and notifies the widget. An overlay needs two steps: UpdateOverlay stores the
// placement, and a later Flip publishes with it. Screen rectangles are gathered into a cache when
// screens change, and one lock guards that cache for its readers.
constexpr int kMaxScreens = 16;

// Staging surface: frames are written into the mailbox's write buffer and published.
class StagingSurface : public Surface {
 public:
  StagingSurface(VideoWidget& window, int width, int height, bool overlay)
      : window_(window),
        // Buffers of a whole frame buffer's size, so that the display thread's can be traded in.
        mailbox_(std::make_shared<FrameMailbox>(width, height, width * 2, kFrameBufferBytes)),
        overlay_(overlay) {
    window_.SetFrameSource(mailbox_);
  }
  // The destructor body runs before the members are destroyed, so the mailbox still exists while
  // the widget is told to drop it.
  ~StagingSurface() override { window_.DropFrameSource(mailbox_.get()); }

  // The mailbox is built with a pitch of width * 2, two bytes a pixel: a 720-pixel line asks for
  // 1440 bytes.
  int Pitch() const override { return mailbox_->Pitch(); }
  SurfaceResult Lock(std::uint8_t*& bytes, int& pitch) override {
    bytes = mailbox_->WriteBuffer();
    pitch = mailbox_->Pitch();
    return SurfaceResult::kOk;
  }
  void Unlock() override {}
  // There is no device memory to lose here, so a restore reports success at once.
  int Restore() override { return 1; }
  bool Trade(std::unique_ptr<std::uint8_t[]>& frame, std::size_t capacity) override {
    return mailbox_->TradeWriteBuffer(frame, capacity);
  }
  bool CopyNewest(std::vector<std::uint8_t>& out) override { return mailbox_->CopyNewest(out); }

  // The overlay shows each written frame at the place its last update gave.
  void Flip() override {
    // A plain video surface is published by Blit instead, and an overlay that has had no
    // UpdateOverlay yet has no place to appear.
    if (!overlay_ || !placed_) return;
    Publish(overlayPlacement_);
  }

  // Only remembers the placement. What is on screen changes at the next Flip, and later flips
  // reuse the same placement until it is replaced.
  void PlaceOverlay(const FramePlacement& placement) {
    overlayPlacement_ = placement;
    placed_ = true;
  }

  void Publish(const FramePlacement& placement) {
    // Published first, so the frame is already in the mailbox when the widget hears of it.
    mailbox_->Publish(placement);
    window_.FrameReady();
  }

 private:
  VideoWidget& window_;
  std::shared_ptr<FrameMailbox> mailbox_;
  const bool overlay_;
  bool placed_ = false;
  FramePlacement overlayPlacement_;
};

class GlVideoBackend : public RendererBackend {
 public:
  GlVideoBackend(VideoWidget& window, const GlBackendOptions& options)
      : window_(window), options_(options) {
    // Screens are read on the GUI thread only; the display thread reads the cache.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
      // Without its own geometry connection, a screen added later could move or change resolution
      // and leave the cache stale.
      Watch(screen);
      RefreshScreens();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context_,
                     [this](QScreen*) { RefreshScreens(); });
    // Screens already present send no screenAdded, so they are connected and read here; otherwise
    // the count would stay 0 and OpenDevice would refuse them.
    for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
    RefreshScreens();
  }

  int ScreenCount() const override {
    std::lock_guard lock(screenLock_);
    return screenCount_;
  }

  int ScreenRect(int screen, Rect& rect) const override {
    std::lock_guard lock(screenLock_);
    // Checked under the same lock as the read, so a refresh cannot shrink the list between the
    // two.
    if (screen < 0 || screen >= screenCount_) return 0;
    rect = screens_[static_cast<std::size_t>(screen)];
    return 1;
  }

  // Only checks the index against the cached count; nothing is opened.
  int OpenDevice(int screen) override { return screen >= 0 && screen < ScreenCount() ? 1 : 0; }

  int GetCaps(int screen, DeviceCaps& caps) override {
    if (screen < 0 || screen >= ScreenCount()) return 0;
    caps = DeviceCaps{};
    // GL scales freely: no stretch limits and no alignment rules.
    caps.overlay = options_.overlay;
    caps.overlayStretch = options_.overlay;
    return 1;
  }

  WindowState Window() const override { return window_.CachedWindowState(); }

  std::unique_ptr<Surface> CreateSurface(int screen, SurfaceKind kind, int width,
                                         int height) override {
    // UYVY stores pixels in pairs that share one U and one V, so the narrowest surface is 2 pixels
    // wide.
    if (screen < 0 || screen >= ScreenCount() || width < 2 || height < 1) return nullptr;
    if (kind != SurfaceKind::kVideo && !options_.overlay) return nullptr;
    return std::make_unique<StagingSurface>(window_, width, height, kind != SurfaceKind::kVideo);
  }

  SurfaceResult Blit(int screen, Surface& source, const Rect& sourceRect,
                     const Rect& dest) override {
    FramePlacement placement;
    placement.source = sourceRect;
    // Converted before publishing, so a screen index that is no longer valid fails the blit and
    // leaves the frame unpublished.
    if (!ToWindow(screen, dest, placement.dest)) return SurfaceResult::kFailed;
    // The cast relies on `source` having come from CreateSurface of this backend.
    static_cast<StagingSurface&>(source).Publish(placement);
    return SurfaceResult::kOk;
  }

  int RestorePrimary(int /*screen*/) override { return 1; }

  int UpdateOverlay(int screen, Surface& overlay, const Rect& sourceRect, const Rect& dest,
                    std::uint32_t colorKey) override {
    if (!options_.overlay) return 0;
    FramePlacement placement;
    placement.source = sourceRect;
    placement.overlay = true;
    placement.colorKey = colorKey;
    // On failure the overlay keeps the placement it had before.
    if (!ToWindow(screen, dest, placement.dest)) return 0;
    static_cast<StagingSurface&>(overlay).PlaceOverlay(placement);
    return 1;
  }

 private:
  void Watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_,
                     [this](const QRect&) { RefreshScreens(); });
  }

  void RefreshScreens() {
    // Filled before the lock is taken, so a reader waits only for the copy and never sees a
    // half-built list.
    std::array<Rect, kMaxScreens> rects{};
    int count = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
      // Screens past the sixteenth are left out, and their indexes are then refused as out of
      // range.
      if (count == kMaxScreens) break;
      const QRect g = screen->geometry();
      // Right and bottom lie one past the last pixel: a 1920x1080 screen at x 1920 becomes 1920,
      // 0, 3840, 1080.
      rects[static_cast<std::size_t>(count++)] =
          Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    }
    std::lock_guard lock(screenLock_);
    screens_ = rects;
    screenCount_ = count;
  }

  // From the screen's coordinates to the window's own.
  bool ToWindow(int screen, const Rect& dest, Rect& out) const {
    Rect monitor;
    if (ScreenRect(screen, monitor) != 1) return false;
    const Rect window = window_.CachedWindowState().rect;
    // `dest` counts from its screen's corner. With the screen's left at 1920, the window's at 2000
    // and a dest left of 100, the result is 100 + 1920 - 2000 = 20.
    out = OffsetRect(dest, monitor.left - window.left, monitor.top - window.top);
    return true;
  }

  VideoWidget& window_;
  const GlBackendOptions options_;
  QObject context_;  // ends the screen connections with the backend
  mutable std::mutex screenLock_;
  std::array<Rect, kMaxScreens> screens_{};
  int screenCount_ = 0;
};

}  // namespace

std::unique_ptr<RendererBackend> MakeGlBackend(VideoWidget& window,
                                               const GlBackendOptions& options) {
  return std::make_unique<GlVideoBackend>(window, options);
}

}  // namespace tessaro

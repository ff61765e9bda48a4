// The surface seam behind Renderer: display devices (screens), the video window, UYVY
// surfaces to lock and fill, and presenting them by blit or as an overlay.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "video/video_rect.h"

namespace tessaro {

// What one display device can do with an overlay. Every value of 0 means "no such rule".
struct DeviceCaps {
  bool overlay = false;                 // can show an overlay surface at all
  bool overlayStretch = false;          // can scale the overlay
  std::uint32_t minOverlayStretch = 0;  // in thousandths (1000 = unscaled)
  std::uint32_t maxOverlayStretch = 0;
  std::uint32_t alignBoundarySrc = 0;   // source left edge rounded to a multiple of this
  std::uint32_t alignSizeSrc = 0;       // source right edge rounded to a multiple of this
  std::uint32_t alignBoundaryDest = 0;  // destination left edge rounded to a multiple of this
  std::uint32_t alignSizeDest = 0;      // destination right edge cut down to a multiple of this
  int frameBorder = 0;  // window frame width, added twice when the minimum stretch widens
};

// The video window as the display thread sees it: rect in desktop coordinates.
struct WindowState {
  bool visible = false;
  Rect rect;
};

enum class SurfaceKind {
  kVideo,             // offscreen surface that is blitted into the window
  kOverlayFlipChain,  // overlay with one back buffer that frames are written into
  kOverlay,           // single overlay surface, written in place
};

enum class SurfaceResult { kOk, kFailed, kLost };

// A UYVY surface (2 bytes per pixel, rows `pitch` bytes apart).
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int Pitch() const = 0;
  // Gives the memory frames are written into (an overlay chain's back buffer).
  virtual SurfaceResult Lock(std::uint8_t*& bytes, int& pitch) = 0;
  virtual void Unlock() = 0;
  // After kLost: 1 when the surface is usable again.
  virtual int Restore() = 0;
  // Overlay: show what was just written. Nothing to do for other surfaces.
  virtual void Flip() = 0;
  // Instead of Lock, a copy and Unlock: makes `frame` (a whole frame at this surface's pitch, in
  // a buffer of `capacity` bytes) the memory that was written, and gives the surface's former
  // write memory back in `frame`. False (nothing changed) where the surface cannot.
  virtual bool Trade(std::unique_ptr<std::uint8_t[]>& /*frame*/, std::size_t /*capacity*/) {
    return false;
  }
  // A copy of the newest frame presented (height rows of Pitch() bytes); false where the surface
  // keeps none to read.
  virtual bool CopyNewest(std::vector<std::uint8_t>& /*out*/) { return false; }
};

// Everything is called with the renderer lock held, from whichever thread called the
// renderer; an implementation must therefore be callable from any thread.
class RendererBackend {
 public:
  virtual ~RendererBackend() = default;

  // Display devices, in order; the index is the device's identity.
  virtual int ScreenCount() const = 0;
  // 1 and the screen's desktop rectangle, or 0 for an index that no longer exists.
  virtual int ScreenRect(int screen, Rect& rect) const = 0;
  // Sets a device up when the device list is built: 1 usable, 0 not.
  virtual int OpenDevice(int screen) = 0;
  virtual int GetCaps(int screen, DeviceCaps& caps) = 0;

  virtual WindowState Window() const = 0;

  // A w x h UYVY surface on the screen's device, or null.
  virtual std::unique_ptr<Surface> CreateSurface(int screen, SurfaceKind kind, int width,
                                                 int height) = 0;
  // Scales `sourceRect` of `source` into `dest` (screen coordinates), clipped to the window.
  virtual SurfaceResult Blit(int screen, Surface& source, const Rect& sourceRect,
                             const Rect& dest) = 0;
  // After a lost blit: 1 when the screen's primary surface is usable again.
  virtual int RestorePrimary(int screen) = 0;
  // Places and shows the overlay: `sourceRect` of it over `dest` (screen coordinates) where
  // the screen shows `colorKey`. 1 accepted, 0 rejected.
  virtual int UpdateOverlay(int screen, Surface& overlay, const Rect& sourceRect, const Rect& dest,
                            std::uint32_t colorKey) = 0;
};

}  // namespace tessaro

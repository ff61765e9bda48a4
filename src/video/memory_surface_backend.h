// A renderer backend in memory: configurable screens, window, capabilities and failures, and
// a record of what the renderer created and presented. For tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "video/renderer_backend.h"

namespace tessaro {

class MemorySurfaceBackend : public RendererBackend {
 public:
  // Failures to inject. Counters fail that many of the next calls, then calls succeed.
  struct Failures {
    int openDevice = 0;        // OpenDevice gives 0
    bool getCaps = false;      // GetCaps gives 0
    bool createVideo = false;  // CreateSurface(kVideo) gives null
    bool createOverlayChain = false;
    bool createOverlay = false;
    int lostLocks = 0;     // Lock gives kLost
    int failedLocks = 0;   // Lock gives kFailed
    bool restore = false;  // Surface::Restore gives 0
    int lostBlits = 0;     // Blit gives kLost
    int failedBlits = 0;   // Blit gives kFailed
    bool restorePrimary = false;
    bool updateOverlay = false;  // UpdateOverlay gives 0
  };

  struct Presented {
    int screen = -1;
    Rect source;
    Rect dest;
    std::uint32_t colorKey = 0;
  };

  struct Record {
    int videoCreated = 0;
    int overlayChainsCreated = 0;
    int overlaysCreated = 0;
    int surfacesAlive = 0;
    int locks = 0;
    int unlocks = 0;
    int restores = 0;
    int flips = 0;
    int blits = 0;           // successful blits
    int overlayUpdates = 0;  // UpdateOverlay calls, accepted or not
    Presented lastBlit;
    Presented lastOverlay;
    int lastSurfaceWidth = 0;
    int lastSurfaceHeight = 0;
  };

  // Screens in desktop coordinates; the window starts visible at (100, 100, 740, 460).
  explicit MemorySurfaceBackend(std::vector<Rect> screens = {Rect{0, 0, 1920, 1080}});
  ~MemorySurfaceBackend() override;

  // Configuration; safe to change from any thread.
  void SetWindow(const WindowState& window);
  void SetCaps(const DeviceCaps& caps);
  void SetFailures(const Failures& failures);
  // Extra bytes at the end of each surface row, so that a copy ignoring the pitch shows.
  void SetPitchPadding(int bytes);

  Record Recorded() const;
  // Copies the bytes of the last written surface (pitch included); empty when none.
  std::vector<std::uint8_t> LastSurfaceBytes(int& pitch) const;

  int ScreenCount() const override;
  int ScreenRect(int screen, Rect& rect) const override;
  int OpenDevice(int screen) override;
  int GetCaps(int screen, DeviceCaps& caps) override;
  WindowState Window() const override;
  std::unique_ptr<Surface> CreateSurface(int screen, SurfaceKind kind, int width,
                                         int height) override;
  SurfaceResult Blit(int screen, Surface& source, const Rect& sourceRect,
                     const Rect& dest) override;
  int RestorePrimary(int screen) override;
  int UpdateOverlay(int screen, Surface& overlay, const Rect& sourceRect, const Rect& dest,
                    std::uint32_t colorKey) override;

 private:
  class MemorySurface;
  friend class MemorySurface;

  mutable std::mutex mutex_;
  std::vector<Rect> screens_;
  WindowState window_;
  DeviceCaps caps_;
  Failures failures_;
  int pitchPadding_ = 0;
  Record record_;
  const MemorySurface* lastWritten_ = nullptr;
};

}  // namespace tessaro

// Renderer: puts UYVY frames into the video window by blit or overlay, over a RendererBackend.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/video_sinks.h"
#include "video/renderer_backend.h"
#include "video/video_rect.h"

namespace tessaro {

// The colour the overlay shows through: RGB(16, 16, 16) as a 32-bit pixel.
inline constexpr std::uint32_t kVideoColorKey = 0x101010;

// Part of the frame shown in the window in blit mode.
inline constexpr Rect kSlot0Source{0, 0, 1280, 720};

// The backend is borrowed and must outlive the renderer. Every operation may be called from
// any thread; SetFormat, SetOverlay and ShowFrame are serialised by the renderer lock.
class Renderer : public FrameSink {
 public:
  explicit Renderer(RendererBackend& backend);
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void SetColorKey(std::uint32_t key);
  void SetFormat(int width, int height) override;
  // 1 = shown, or surfaces rebuilt because the window reached another device; 0 = nothing.
  int ShowFrame(const std::uint8_t* frame, int lineWidth) override;
  // The frame's buffer goes to the surface when it can take it (no copy).
  int ShowFrameBuffer(std::unique_ptr<std::uint8_t[]>& frame, int lineWidth) override;
  bool CopyKeptFrame(std::vector<std::uint8_t>& out, int& width, int& height) override;
  void SetOverlay(int on);

  // Read-outs for the main window and tests; each takes the renderer lock.
  int Overlay() const;
  int CurrentScreen() const;  // -1 when no device is current

 private:
  struct DisplayDevice {
    int screen = 0;
  };
  struct WindowSlot {
    Rect source;
    bool hasWindow = false;
  };

  // Class-wide: built by the first renderer, freed by the last.
  static std::vector<DisplayDevice>& DeviceList();
  static void BuildDeviceList(RendererBackend& backend);
  static void FreeDeviceList();
  const DisplayDevice* FindDevice(Rect* rect) const;
  bool ToMonitorRect(Rect& rect, const DisplayDevice& device) const;

  int CreateSurfaces();
  void ReleaseSurfaces();
  int UpdateOverlayPosition(Rect source, Rect dest);
  void CopyRows(std::uint8_t* target, const std::uint8_t* frame, int lineWidth) const;
  // ShowFrame's work; `owned` is the frame's buffer when the surface may take it, else null.
  int Show(const std::uint8_t* frame, int lineWidth, std::unique_ptr<std::uint8_t[]>* owned);

  RendererBackend& backend_;
  mutable std::mutex lock_;  // the renderer lock
  const DisplayDevice* currentDevice_ = nullptr;
  int overlay_ = 0;
  DeviceCaps caps_;
  std::uint32_t colorKey_ = 0;
  Rect lastOverlayRect_;
  int pitch_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<Surface> videoSurface_;
  std::unique_ptr<Surface> overlaySurface_;  // written through its back buffer, if it has one
  std::array<WindowSlot, 5> slots_{};
};

}  // namespace tessaro

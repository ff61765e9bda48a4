// The renderer's decisions: which device, which surfaces, which rectangles, when to rebuild.
#include "video/renderer.h"

#include <cstring>

#include "link/protocol.h"

namespace tessaro {

namespace {

// Guards the device list and the count of live renderers, which every renderer shares;
// only constructors and destructors take it, never together with a renderer lock.
std::mutex deviceListLock;
int liveRenderers = 0;

// Rounds to the nearest multiple of `a`, a tie going up, for an `a` that is a power of two, since
// -step then masks off the low bits. With a = 8, 11 gives 15 & -8 = 8 and 12 gives 16 & -8 = 16.
// The callers skip a = 0.
int Align(int x, std::uint32_t a) {
  const int step = static_cast<int>(a);
  return (x + step / 2) & -step;
}

}  // namespace

std::vector<Renderer::DisplayDevice>& Renderer::DeviceList() {
  // Entries never move while a renderer is alive: built by the first, freed by the last.
  static std::vector<DisplayDevice> devices;
  return devices;
}

// Runs with deviceListLock held and no renderer counted yet, which is what lets FindDevice read
// the list later without that lock.
void Renderer::BuildDeviceList(RendererBackend& backend) {
  auto& devices = DeviceList();
  devices.clear();
  const int count = backend.ScreenCount();
  // A negative count reserves nothing and skips the loop.
  devices.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int screen = 0; screen < count; ++screen) {
    // A device that cannot be set up leaves the list empty: no frame is ever shown.
    if (backend.OpenDevice(screen) != 1) {
      FreeDeviceList();
      return;
    }
    devices.push_back(DisplayDevice{screen});
  }
}

void Renderer::FreeDeviceList() {
  auto& devices = DeviceList();
  devices.clear();
  // clear() alone would keep the capacity in the static vector.
  devices.shrink_to_fit();
}

Renderer::Renderer(RendererBackend& backend) : backend_(backend) {
  {
    std::lock_guard classLock(deviceListLock);
    if (liveRenderers == 0) BuildDeviceList(backend_);
    ++liveRenderers;
  }
  // Only slot 0 is marked as having a window, so the blit loop in Show passes over the other
  // slots.
  slots_[0] = WindowSlot{kSlot0Source, true};
}

Renderer::~Renderer() {
  {
    // The inner scope drops the class lock before the renderer lock is taken, so the two are never
    // held together.
    std::lock_guard classLock(deviceListLock);
    if (--liveRenderers == 0) FreeDeviceList();
  }
  std::lock_guard lock(lock_);
  ReleaseSurfaces();
}

// Turns a desktop rectangle into one relative to the device's screen: left 2000 on a monitor
// starting at 1920 becomes 80. On false `rect` is untouched, so FindDevice can try the next device
// with it.
bool Renderer::ToMonitorRect(Rect& rect, const DisplayDevice& device) const {
  Rect monitor;
  if (backend_.ScreenRect(device.screen, monitor) != 1) return false;
  if (!RectsIntersect(rect, monitor)) return false;
  rect = OffsetRect(rect, -monitor.left, -monitor.top);
  return true;
}

// Null picks the first device. Otherwise the first device in list order that the rectangle touches
// wins, even if more of it lies on a later one, and the rectangle is rewritten in that screen's
// coordinates.
const Renderer::DisplayDevice* Renderer::FindDevice(Rect* rect) const {
  const auto& devices = DeviceList();
  if (rect == nullptr) return devices.empty() ? nullptr : &devices.front();
  for (const DisplayDevice& device : devices) {
    if (ToMonitorRect(*rect, device)) return &device;
  }
  return nullptr;
}

// Needs the renderer lock. Callers ignore the result, because Show finds a missing surface by its
// null pointer.
int Renderer::CreateSurfaces() {
  // Existing video surface: nothing is rebuilt, so callers run ReleaseSurfaces first.
  if (videoSurface_) return 0;
  Rect windowRect = backend_.Window().rect;
  const DisplayDevice* device = FindDevice(slots_[0].hasWindow ? &windowRect : nullptr);
  if (device == nullptr) return 0;
  currentDevice_ = device;
  if (backend_.GetCaps(device->screen, caps_) != 1) return 0;
  // Falling back to blit mode lasts: only SetOverlay turns the overlay on again.
  if (!caps_.overlay || !caps_.overlayStretch) overlay_ = 0;

  if (overlay_) {
    overlaySurface_.reset();
    overlaySurface_ =
        backend_.CreateSurface(device->screen, SurfaceKind::kOverlayFlipChain, width_, height_);
    if (!overlaySurface_) {
      overlaySurface_ =
          backend_.CreateSurface(device->screen, SurfaceKind::kOverlay, width_, height_);
      if (!overlaySurface_) overlay_ = 0;
    }
    if (overlaySurface_) {
      std::uint8_t* bytes = nullptr;
      int pitch = 0;
      // A trial lock learns the pitch and proves that the surface can be written; if it fails, the
      // code goes on to the video surface.
      if (overlaySurface_->Lock(bytes, pitch) == SurfaceResult::kOk) {
        pitch_ = pitch;
        overlaySurface_->Unlock();
      } else {
        overlaySurface_.reset();
        overlay_ = 0;
      }
    }
    // Forces the first frame on the new surfaces to place the overlay.
    lastOverlayRect_.top = 0;
    lastOverlayRect_.right = 0;
    // In overlay mode no video surface is made; overlay_ tells Show which of the two to use.
    if (overlay_) return 1;
  }

  videoSurface_ = backend_.CreateSurface(device->screen, SurfaceKind::kVideo, width_, height_);
  if (!videoSurface_) return 0;
  if (videoSurface_->Pitch() <= 0) {
    videoSurface_.reset();
    return 0;
  }
  pitch_ = videoSurface_->Pitch();
  return 1;
}

// Leaves currentDevice_ and pitch_ as they were; CreateSurfaces sets them again.
void Renderer::ReleaseSurfaces() {
  videoSurface_.reset();
  overlaySurface_.reset();
}

void Renderer::SetColorKey(std::uint32_t key) {
  std::lock_guard lock(lock_);
  // The backend gets a new key with the next UpdateOverlay call, which Show makes when the
  // destination rectangle changes.
  colorKey_ = key;
}

void Renderer::SetFormat(int width, int height) {
  std::lock_guard lock(lock_);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  ReleaseSurfaces();
  CreateSurfaces();
}

void Renderer::SetOverlay(int on) {
  std::lock_guard lock(lock_);
  // This is a request: CreateSurfaces may set it back to 0, so Overlay() reports the mode really
  // in use.
  overlay_ = on != 0 ? 1 : 0;
  ReleaseSurfaces();
  CreateSurfaces();
}

int Renderer::Overlay() const {
  std::lock_guard lock(lock_);
  return overlay_;
}

int Renderer::CurrentScreen() const {
  std::lock_guard lock(lock_);
  return currentDevice_ != nullptr ? currentDevice_->screen : -1;
}

// Works in the current screen's coordinates with stretches in thousandths: 1280 source pixels over
// 640 columns give 500. The order matters: limit the stretch, clip to the screen, then align the
// clipped edges.
int Renderer::UpdateOverlayPosition(Rect source, Rect dest) {
  if (currentDevice_ == nullptr || !overlaySurface_) return 0;
  if (source.Width() <= 0 || source.Height() <= 0) return 0;
  int stretchX = dest.Width() * 1000 / source.Width();
  if (caps_.overlayStretch) {
    const int minStretch = static_cast<int>(caps_.minOverlayStretch);
    const int maxStretch = static_cast<int>(caps_.maxOverlayStretch);
    if (minStretch != 0 && stretchX < minStretch) {
      // The extra thousandth makes up for truncation. With a minimum of 333 and width 1280, 333
      // would give 426 columns, a stretch of 332; 334 gives 427 and a stretch of 333.
      dest.right = dest.left + (minStretch + 1) * width_ / 1000 + 2 * caps_.frameBorder;
    }
    // Floor division keeps the new stretch at or below the maximum.
    if (maxStretch != 0 && stretchX > maxStretch) {
      dest.right = dest.left + maxStretch * source.Width() / 1000;
    }
  }
  // Measured again because the limits above may have moved dest.right, and the clipping divides by
  // the final stretch.
  stretchX = dest.Width() * 1000 / source.Width();
  const int stretchY = dest.Height() * 1000 / source.Height();
  // A window too small to scale into cannot be placed (and would divide by zero below).
  if (stretchX <= 0 || stretchY <= 0) return 0;

  Rect screen;
  if (backend_.ScreenRect(currentDevice_->screen, screen) != 1) return 0;
  const int screenWidth = screen.Width();
  const int screenHeight = screen.Height();
  // What is cut off the destination is cut off the source at the same scale: left = -100 at
  // stretch 500 skips 200 source pixels.
  if (dest.left < 0) {
    source.left = (-dest.left * 1000) / stretchX;
    dest.left = 0;
  }
  if (dest.right > screenWidth) {
    source.right = width_ - (dest.right - screenWidth) * 1000 / stretchX;
    dest.right = screenWidth;
  }
  if (dest.bottom > screenHeight) {
    source.bottom = height_ - (dest.bottom - screenHeight) * 1000 / stretchY;
    dest.bottom = screenHeight;
  }
  if (dest.top < 0) {
    source.top = (-dest.top * 1000) / stretchY;
    dest.top = 0;
  }

  if (caps_.alignBoundarySrc != 0) source.left = Align(source.left, caps_.alignBoundarySrc);
  if (caps_.alignSizeSrc != 0) source.right = Align(source.right, caps_.alignSizeSrc);
  if (caps_.alignBoundaryDest != 0) dest.left = Align(dest.left, caps_.alignBoundaryDest);
  // Cut down, not rounded, so the edge cannot move back past the screen's right side: with 4, 1918
  // becomes 1916.
  if (caps_.alignSizeDest != 0) dest.right &= -static_cast<int>(caps_.alignSizeDest);

  return backend_.UpdateOverlay(currentDevice_->screen, *overlaySurface_, source, dest, colorKey_);
}

void Renderer::CopyRows(std::uint8_t* target, const std::uint8_t* frame, int lineWidth) const {
  // Row by row: the frame's stride and the surface's pitch differ.
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 2;
  // lineWidth counts pixels: 1284 steps 2568 bytes, while width 1280 copies 2560. It must not be
  // below width_, or the last row reads past the frame.
  const std::ptrdiff_t sourceStride = static_cast<std::ptrdiff_t>(lineWidth) * 2;
  for (int row = 0; row < height_; ++row) {
    std::memcpy(target + static_cast<std::ptrdiff_t>(row) * pitch_, frame + row * sourceStride,
                rowBytes);
  }
}

int Renderer::ShowFrame(const std::uint8_t* frame, int lineWidth) {
  return Show(frame, lineWidth, nullptr);
}

int Renderer::ShowFrameBuffer(std::unique_ptr<std::uint8_t[]>& frame, int lineWidth) {
  // After a trade `frame` owns the surface's former write memory, so the caller must not expect
  // its pixels there.
  return Show(frame.get(), lineWidth, &frame);
}

bool Renderer::CopyKeptFrame(std::vector<std::uint8_t>& out, int& width, int& height) {
  std::lock_guard lock(lock_);
  Surface* target = overlay_ ? overlaySurface_.get() : videoSurface_.get();
  if (target == nullptr || !target->CopyNewest(out)) return false;
  // Read under the same lock as the copy, so the size belongs to these bytes. On false the size
  // outputs are unchanged.
  width = width_;
  height = height_;
  return true;
}

int Renderer::Show(const std::uint8_t* frame, int lineWidth,
                   std::unique_ptr<std::uint8_t[]>* owned) {
  if (frame == nullptr) return 0;
  std::lock_guard lock(lock_);

  const WindowState window = backend_.Window();
  const Rect screenRect = window.visible ? window.rect : Rect{};
  Rect monitorRect = screenRect;
  const DisplayDevice* device = FindDevice(&monitorRect);
  if (device == nullptr) {
    // Forgetting the device makes the window's return count as a device change, which rebuilds the
    // surfaces first.
    currentDevice_ = nullptr;
    return 0;
  }
  // The difference between desktop and screen coordinates is the monitor's origin: 2000 - 80 =
  // 1920.
  const int offsetX = screenRect.left - monitorRect.left;
  const int offsetY = screenRect.top - monitorRect.top;

  if (device != currentDevice_) {
    // The window reached another device: rebuild there; this frame is not shown.
    ReleaseSurfaces();
    CreateSurfaces();
    return 1;
  }

  Surface* target = overlay_ ? overlaySurface_.get() : videoSurface_.get();
  if (target == nullptr) return 0;
  const Rect dest = OffsetRect(screenRect, -offsetX, -offsetY);

  // The overlay is placed only when its rectangle changes, not for each frame.
  if (overlay_ && dest != lastOverlayRect_) {
    lastOverlayRect_ = dest;
    if (UpdateOverlayPosition(Rect{0, 0, width_, height_}, dest) != 1) {
      // Placement rejected: blit mode from now on.
      overlay_ = 0;
      ReleaseSurfaces();
      CreateSurfaces();
      return 0;
    }
  }

  // A frame laid out as the surface's rows changes hands instead of being copied.
  const bool traded =
      owned != nullptr && lineWidth == width_ && pitch_ == width_ * 2 &&
      static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height_) <= kFrameBufferBytes &&
      target->Trade(*owned, kFrameBufferBytes);
  if (!traded) {
    std::uint8_t* bytes = nullptr;
    int pitch = 0;
    SurfaceResult locked = target->Lock(bytes, pitch);
    // A lost surface gets one restore and one more lock; after that the frame is dropped.
    if (locked == SurfaceResult::kLost) {
      if (target->Restore() != 1) return 0;
      locked = target->Lock(bytes, pitch);
    }
    if (locked != SurfaceResult::kOk) return 0;
    CopyRows(bytes, frame, lineWidth);
    target->Unlock();
  }

  if (overlay_) {
    target->Flip();
    return 1;
  }

  int result = 1;
  for (const WindowSlot& slot : slots_) {
    if (!slot.hasWindow) continue;
    const Rect slotDest = OffsetRect(window.rect, -offsetX, -offsetY);
    SurfaceResult blitted = backend_.Blit(device->screen, *target, slot.source, slotDest);
    // One retry as well, after the primary surface is restored; the frame in `target` is not
    // written again.
    if (blitted == SurfaceResult::kLost && backend_.RestorePrimary(device->screen) == 1) {
      blitted = backend_.Blit(device->screen, *target, slot.source, slotDest);
    }
    result = blitted == SurfaceResult::kOk ? 1 : 0;
  }
  return result;
}

}  // namespace tessaro

// Memory backend of the renderer surface seam.
#include "video/memory_surface_backend.h"

#include <utility>

namespace tessaro {

// Keeps surfaces in ordinary memory, counts the calls made on them and fails those it has been
// told to fail. The counters, the pending failures and the pointer to the last written surface
// live in the backend, and the surfaces reach them through its one mutex. A surface must therefore
// be destroyed before its backend. Lock marks a surface as last written, and LastSurfaceBytes
// later copies that surface's bytes out.
class MemorySurfaceBackend::MemorySurface : public Surface {
 public:
  // Both factors are widened before they are multiplied, so the size is not computed in int. The
  // vector starts filled with zeros.
  MemorySurface(MemorySurfaceBackend& owner, int width, int height, int pitch)
      : owner_(owner),
        width_(width),
        height_(height),
        pitch_(pitch),
        bytes_(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)) {}

  ~MemorySurface() override {
    std::lock_guard lock(owner_.mutex_);
    --owner_.record_.surfacesAlive;
    // Without this, LastSurfaceBytes would read a destroyed surface. A surface written earlier
    // does not take its place, so the result is empty until the next successful Lock.
    if (owner_.lastWritten_ == this) owner_.lastWritten_ = nullptr;
  }

  int Pitch() const override { return pitch_; }

  SurfaceResult Lock(std::uint8_t*& bytes, int& pitch) override {
    std::lock_guard lock(owner_.mutex_);
    ++owner_.record_.locks;
    // Lost locks are used up before failed ones: with lostLocks 2 and failedLocks 1, four calls
    // give kLost, kLost, kFailed and kOk, and `locks` grows by 4.
    if (owner_.failures_.lostLocks > 0) {
      --owner_.failures_.lostLocks;
      return SurfaceResult::kLost;
    }
    if (owner_.failures_.failedLocks > 0) {
      --owner_.failures_.failedLocks;
      return SurfaceResult::kFailed;
    }
    // The mutex covers only this call, not the writing through the pointer, so a caller has to
    // finish writing before another thread reads the bytes back.
    bytes = bytes_.data();
    pitch = pitch_;
    owner_.lastWritten_ = this;
    return SurfaceResult::kOk;
  }

  void Unlock() override {
    std::lock_guard lock(owner_.mutex_);
    ++owner_.record_.unlocks;
  }

  int Restore() override {
    std::lock_guard lock(owner_.mutex_);
    // RestorePrimary adds to the same counter.
    ++owner_.record_.restores;
    return owner_.failures_.restore ? 0 : 1;
  }

  void Flip() override {
    std::lock_guard lock(owner_.mutex_);
    ++owner_.record_.flips;
  }

  // Blit calls Width and Height, and LastSurfaceBytes calls Pitch and Bytes, with the mutex
  // already held; locking it in these getters would deadlock.
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  MemorySurfaceBackend& owner_;
  int width_;
  int height_;
  int pitch_;
  std::vector<std::uint8_t> bytes_;
};

MemorySurfaceBackend::MemorySurfaceBackend(std::vector<Rect> screens)
    : screens_(std::move(screens)) {
  // The window measures 640 by 360. Without screens, window_ keeps its default state.
  if (!screens_.empty()) window_ = WindowState{true, Rect{100, 100, 740, 460}};
  caps_.overlay = true;
  caps_.overlayStretch = true;
}

MemorySurfaceBackend::~MemorySurfaceBackend() = default;

void MemorySurfaceBackend::SetWindow(const WindowState& window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

void MemorySurfaceBackend::SetCaps(const DeviceCaps& caps) {
  std::lock_guard lock(mutex_);
  caps_ = caps;
}

void MemorySurfaceBackend::SetFailures(const Failures& failures) {
  std::lock_guard lock(mutex_);
  // The whole set is replaced, including counters that are partly used up, so passing a default
  // Failures ends all injected failures.
  failures_ = failures;
}

void MemorySurfaceBackend::SetPitchPadding(int bytes) {
  std::lock_guard lock(mutex_);
  // Surfaces that already exist keep their pitch; the padding counts from the next CreateSurface
  // on.
  pitchPadding_ = bytes;
}

MemorySurfaceBackend::Record MemorySurfaceBackend::Recorded() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::vector<std::uint8_t> MemorySurfaceBackend::LastSurfaceBytes(int& pitch) const {
  std::lock_guard lock(mutex_);
  if (lastWritten_ == nullptr) {
    pitch = 0;
    return {};
  }
  pitch = lastWritten_->Pitch();
  return lastWritten_->Bytes();
}

int MemorySurfaceBackend::ScreenCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(screens_.size());
}

int MemorySurfaceBackend::ScreenRect(int screen, Rect& rect) const {
  std::lock_guard lock(mutex_);
  if (screen < 0 || screen >= static_cast<int>(screens_.size())) return 0;
  rect = screens_[static_cast<std::size_t>(screen)];
  return 1;
}

int MemorySurfaceBackend::OpenDevice(int /*screen*/) {
  std::lock_guard lock(mutex_);
  if (failures_.openDevice > 0) {
    --failures_.openDevice;
    return 0;
  }
  return 1;
}

int MemorySurfaceBackend::GetCaps(int /*screen*/, DeviceCaps& caps) {
  std::lock_guard lock(mutex_);
  if (failures_.getCaps) return 0;
  caps = caps_;
  return 1;
}

WindowState MemorySurfaceBackend::Window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::unique_ptr<Surface> MemorySurfaceBackend::CreateSurface(int screen, SurfaceKind kind,
                                                             int width, int height) {
  std::lock_guard lock(mutex_);
  if (screen < 0 || screen >= static_cast<int>(screens_.size())) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  // A refused creation returns before any counter changes, so the record holds successful
  // creations only.
  switch (kind) {
    case SurfaceKind::kVideo:
      if (failures_.createVideo) return nullptr;
      ++record_.videoCreated;
      break;
    case SurfaceKind::kOverlayFlipChain:
      if (failures_.createOverlayChain) return nullptr;
      ++record_.overlayChainsCreated;
      break;
    case SurfaceKind::kOverlay:
      if (failures_.createOverlay) return nullptr;
      ++record_.overlaysCreated;
      break;
  }
  ++record_.surfacesAlive;
  record_.lastSurfaceWidth = width;
  record_.lastSurfaceHeight = height;
  // A width of 640 with 16 bytes of padding gives a pitch of 1296. The mutex is still held here,
  // so the surface's constructor must not lock it.
  return std::make_unique<MemorySurface>(*this, width, height, width * 2 + pitchPadding_);
}

SurfaceResult MemorySurfaceBackend::Blit(int screen, Surface& source, const Rect& sourceRect,
                                         const Rect& dest) {
  std::lock_guard lock(mutex_);
  if (failures_.lostBlits > 0) {
    --failures_.lostBlits;
    return SurfaceResult::kLost;
  }
  if (failures_.failedBlits > 0) {
    --failures_.failedBlits;
    return SurfaceResult::kFailed;
  }
  // A source rectangle outside the surface is refused, as display hardware refuses it.
  const auto& surface = static_cast<const MemorySurface&>(source);
  // Right and bottom are exclusive: a surface 640 wide accepts a right edge of 640 and refuses
  // 641. Injected failures come first and are used up even by a call with a bad rectangle.
  if (sourceRect.left < 0 || sourceRect.top < 0 || sourceRect.right > surface.Width() ||
      sourceRect.bottom > surface.Height() || sourceRect.Empty()) {
    return SurfaceResult::kFailed;
  }
  ++record_.blits;
  record_.lastBlit = Presented{screen, sourceRect, dest, 0};
  return SurfaceResult::kOk;
}

int MemorySurfaceBackend::RestorePrimary(int /*screen*/) {
  std::lock_guard lock(mutex_);
  ++record_.restores;
  return failures_.restorePrimary ? 0 : 1;
}

int MemorySurfaceBackend::UpdateOverlay(int screen, Surface& /*overlay*/, const Rect& sourceRect,
                                        const Rect& dest, std::uint32_t colorKey) {
  std::lock_guard lock(mutex_);
  ++record_.overlayUpdates;
  // The request is recorded before the result is chosen, so lastOverlay also holds an update that
  // was refused.
  record_.lastOverlay = Presented{screen, sourceRect, dest, colorKey};
  return failures_.updateOverlay ? 0 : 1;
}

}  // namespace tessaro

// SDL2 sound buffer: a looping ring that the audio callback plays from; the callback gives
// silence while the buffer is stopped.
#include "app/audio/sdl_sound_buffer.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessaro {

namespace {

std::string& LastFailure() {
  static std::string failure;
  return failure;
}

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Samples SDL asks for per callback: 32 ms at 8000 Hz, well inside the 250 ms ring.
constexpr Uint16 kCallbackSamples = 256;

class SdlSoundBuffer final : public SoundBuffer {
 public:
  explicit SdlSoundBuffer(std::uint32_t bytes) : ring_(bytes, 0), staging_(bytes, 0) {}
  ~SdlSoundBuffer() override { Close(); }
  SdlSoundBuffer(const SdlSoundBuffer&) = delete;
  SdlSoundBuffer& operator=(const SdlSoundBuffer&) = delete;

  bool Open(const WaveFormat& format) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSecond);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kCallbackSamples;
    want.callback = &SdlSoundBuffer::Callback;
    want.userdata = this;
    format_ = format;
    // No changes allowed: SDL converts to whatever the hardware wants.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  std::uint32_t Size() const override { return static_cast<std::uint32_t>(ring_.size()); }

  SoundResult GetCurrentPosition(std::uint32_t& playCursor, std::uint32_t& writeCursor) override {
    std::lock_guard lock(bufferLock_);
    if (device_ == 0) return kSoundFailed;
    SDL_LockAudioDevice(device_);
    // What SDL took last is being heard now; past it writing is safe.
    writeCursor = position_;
    playCursor = playing_ ? (position_ + Size() - inFlight_) % Size() : position_;
    SDL_UnlockAudioDevice(device_);
    return kSoundOk;
  }

  SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, SoundSpans& spans) override {
    std::lock_guard lock(bufferLock_);
    if (device_ == 0 || Lost()) return kSoundBufferLost;
    if (offset >= Size() || bytes == 0 || bytes > Size()) return kSoundFailed;
    // Writers fill a copy; Unlock puts it back under the device lock, so the callback never
    // reads bytes while they are being written.
    SDL_LockAudioDevice(device_);
    std::copy(ring_.begin(), ring_.end(), staging_.begin());
    SDL_UnlockAudioDevice(device_);
    const std::uint32_t first = std::min(bytes, Size() - offset);
    spans.first = std::span<std::uint8_t>(staging_.data() + offset, first);
    spans.second = std::span<std::uint8_t>(staging_.data(), bytes - first);
    lockedOffset_ = offset;
    return kSoundOk;
  }

  SoundResult Unlock(const SoundSpans& spans) override {
    std::lock_guard lock(bufferLock_);
    if (device_ == 0) return kSoundFailed;
    if (spans.first.data() != staging_.data() + lockedOffset_ ||
        spans.first.size() + spans.second.size() > Size()) {
      return kSoundFailed;
    }
    SDL_LockAudioDevice(device_);
    std::memcpy(ring_.data() + lockedOffset_, spans.first.data(), spans.first.size());
    if (!spans.second.empty()) std::memcpy(ring_.data(), spans.second.data(), spans.second.size());
    SDL_UnlockAudioDevice(device_);
    return kSoundOk;
  }

  SoundResult Play(bool looping) override {
    std::lock_guard lock(bufferLock_);
    if (device_ == 0 || Lost()) return kSoundBufferLost;
    SDL_LockAudioDevice(device_);
    playing_ = true;
    looping_ = looping;
    SDL_UnlockAudioDevice(device_);
    return kSoundOk;
  }

  SoundResult Stop() override {
    std::lock_guard lock(bufferLock_);
    if (device_ == 0) return kSoundFailed;
    SDL_LockAudioDevice(device_);
    playing_ = false;
    inFlight_ = 0;
    SDL_UnlockAudioDevice(device_);
    return kSoundOk;
  }

  // A device that went away (unplugged, server restarted) is opened afresh; the cursors and the
  // contents stay, the buffer comes back stopped.
  SoundResult Restore() override {
    std::lock_guard lock(bufferLock_);
    if (device_ != 0 && !Lost()) return kSoundOk;
    Close();
    playing_ = false;
    inFlight_ = 0;
    return Open(format_) ? kSoundOk : kSoundBufferLost;
  }

 private:
  bool Lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

  void Close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

  static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
    static_cast<SdlSoundBuffer*>(userdata)->Fill(stream, static_cast<std::uint32_t>(length));
  }

  // Runs on SDL's audio thread with the device lock held.
  void Fill(Uint8* stream, std::uint32_t length) {
    std::uint32_t done = 0;
    const std::uint32_t size = Size();
    while (playing_ && done < length) {
      const std::uint32_t piece = std::min(length - done, size - position_);
      std::memcpy(stream + done, ring_.data() + position_, piece);
      done += piece;
      position_ = (position_ + piece) % size;
      if (position_ == 0 && !looping_) playing_ = false;
    }
    inFlight_ = playing_ ? std::min(done, size) : 0;
    if (done < length) std::memset(stream + done, have_.silence, length - done);
  }

  std::vector<std::uint8_t> ring_;
  std::vector<std::uint8_t> staging_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  WaveFormat format_;
  // Guarded by the device lock once the device is open.
  std::uint32_t position_ = 0;  // the next byte the callback takes
  std::uint32_t inFlight_ = 0;  // bytes the callback took last, being heard now
  bool playing_ = false;
  bool looping_ = true;
  std::uint32_t lockedOffset_ = 0;
  // Serialises the seam's calls, so that Restore can reopen the device under them.
  std::mutex bufferLock_;
};

class SdlSoundDevice final : public SoundDevice {
 public:
  SdlSoundDevice() = default;
  ~SdlSoundDevice() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  SdlSoundDevice(const SdlSoundDevice&) = delete;
  SdlSoundDevice& operator=(const SdlSoundDevice&) = delete;

  std::unique_ptr<SoundBuffer> CreateSoundBuffer(const WaveFormat& format,
                                                 std::uint32_t bytes) override {
    auto buffer = std::make_unique<SdlSoundBuffer>(bytes);
    if (!buffer->Open(format)) {
      LastFailure() = SDL_GetError();
      std::fprintf(stderr, "Audio off: cannot open a sound output device (%s)\n", SDL_GetError());
      return nullptr;
    }
    return buffer;
  }
};

}  // namespace

std::string SdlSoundFailure() { return LastFailure(); }

std::unique_ptr<SoundDevice> OpenSdlSoundDevice() {
  // The program ends on SIGINT and SIGTERM by itself; SDL's handlers would only queue a quit
  // event that nobody reads, and the signals would no longer end it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a sound card the ALSA library prints its attempts line by line; SDL's one reason
  // below says all the user needs.
  snd_lib_error_set_handler(&IgnoreAlsaError);
  LastFailure().clear();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LastFailure() = SDL_GetError();
    std::fprintf(stderr, "Audio off: no sound output available (%s)\n", SDL_GetError());
    return nullptr;
  }
  return std::make_unique<SdlSoundDevice>();
}

}  // namespace tessaro

// The sound output seam: a looping buffer with a play cursor and a write cursor, and the device
// that opens it. The SDL2 backend plays it; a fake backend moves its cursors by a test clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace tessaro {

// Results of the sound buffer's operations.
enum SoundResult : int {
  kSoundOk = 0,
  kSoundFailed = -1,
  // The output was taken away (device reset, another program); Restore makes the buffer usable
  // again, with its contents lost.
  kSoundBufferLost = -2,
};

// The player's audio format: 8000 Hz, mono, signed 16-bit little-endian.
struct WaveFormat {
  std::uint16_t formatTag = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSecond = 8000;
  std::uint16_t bitsPerSample = 16;
  std::uint16_t blockAlign = 2;
  std::uint32_t averageBytesPerSecond = 16000;
};

// What Lock hands out: a span that starts at the asked offset and, when the asked range runs
// past the end of the buffer, a second span from the start of the buffer.
struct SoundSpans {
  std::span<std::uint8_t> first;
  std::span<std::uint8_t> second;
};

// A looping buffer. Every operation may be called from any thread.
class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;
  virtual std::uint32_t Size() const = 0;
  // The play cursor (what is being heard) and the write cursor (from where on writing is safe).
  // A stopped buffer reports both cursors at the same place.
  virtual SoundResult GetCurrentPosition(std::uint32_t& playCursor, std::uint32_t& writeCursor) = 0;
  // Opens `bytes` bytes from `offset` (1 <= bytes <= Size, offset < Size) for writing; the spans
  // show what the buffer holds now and stay valid until Unlock.
  virtual SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, SoundSpans& spans) = 0;
  // Hands the spans of the last Lock back, whole.
  virtual SoundResult Unlock(const SoundSpans& spans) = 0;
  // Starts playing from the play cursor where it stands.
  virtual SoundResult Play(bool looping) = 0;
  // Halts the play cursor where it is.
  virtual SoundResult Stop() = 0;
  // Makes a lost buffer usable again.
  virtual SoundResult Restore() = 0;
};

// An opened sound output that makes buffers. It outlives every buffer it made.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // A stopped looping buffer of `bytes` bytes in `format`, or null when the output cannot give one.
  virtual std::unique_ptr<SoundBuffer> CreateSoundBuffer(const WaveFormat& format,
                                                         std::uint32_t bytes) = 0;
};

// Opens the system's default sound output; null when there is none.
using SoundDeviceFactory = std::function<std::unique_ptr<SoundDevice>()>;

}  // namespace tessaro

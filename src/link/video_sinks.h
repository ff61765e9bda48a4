// Where the receive and display threads hand their results: the renderer and the audio player.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaro {

// The renderer as the video threads see it (Renderer implements it).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A change of geometry; the renderer rebuilds its surfaces.
  virtual void SetFormat(int width, int height) = 0;
  // Shows a UYVY frame whose rows are lineWidth * 2 bytes apart. 1 shown (or surfaces rebuilt),
  // 0 nothing shown. Callers ignore the result.
  virtual int ShowFrame(const std::uint8_t* frame, int lineWidth) = 0;
  // As ShowFrame, for a frame in a buffer of kFrameBufferBytes that the caller owns. A sink that
  // keeps frames may take the buffer instead of copying it, giving one of its own of the same
  // size in `frame` (holding no frame the caller can use); the caller must not read the old
  // buffer after the call. The default copies.
  virtual int ShowFrameBuffer(std::unique_ptr<std::uint8_t[]>& frame, int lineWidth) {
    return ShowFrame(frame.get(), lineWidth);
  }
  // A copy of the last frame the sink kept by taking its buffer, with its size; false when it
  // kept none (and `out` is left alone).
  virtual bool CopyKeptFrame(std::vector<std::uint8_t>& /*out*/, int& /*width*/, int& /*height*/) {
    return false;
  }
};

// The audio player as the receive thread sees it (AudioPlayer implements it).
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Queues `length` bytes; with wait 1 it waits for room in the queue, with 0 it drops the excess.
  virtual void PushSamples(const std::uint8_t* bytes, int length, int wait) = 0;
};

// Sees every audio sample the receive thread takes from a packet, before the player queues it:
// a recording or a GStreamer source that needs the samples with their time.
class SampleTap {
 public:
  virtual ~SampleTap() = default;
  // On the receive thread: `sample` arrived at `arrived`, the capture clock frames are stamped
  // by; `recorded` is when a replayed capture file recorded its packet (zero from a live link).
  // Must not block, or the receive thread falls behind the link.
  virtual void SampleArrived(std::int16_t sample, std::chrono::system_clock::time_point arrived,
                             std::chrono::microseconds recorded) = 0;
};

}  // namespace tessaro

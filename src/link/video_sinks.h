// Where the receive and display threads hand their results: the renderer and the audio player.
#pragma once

#include <cstdint>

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
};

// The audio player as the receive thread sees it (AudioPlayer implements it).
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Queues `length` bytes; with wait 1 it waits for room in the queue, with 0 it drops the excess.
  virtual void PushSamples(const std::uint8_t* bytes, int length, int wait) = 0;
};

}  // namespace tessaro

// Feeds arbitrary frames into the video packet handlers: any length, any bytes, any claimed
// wire length, in sequences long enough to complete frames.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/video_path.h"

namespace {

// Touches every byte it is handed, so that a frame or sample read out of bounds is reported.
class CheckingSink final : public tessaro::FrameSink, public tessaro::SampleSink {
 public:
  void SetFormat(int width, int height) override {
    if ((width != 1280 || height != 720) && (width != 1920 || height != 1080)) __builtin_trap();
    height_ = height;
  }
  int ShowFrame(const std::uint8_t* frame, int lineWidth) override {
    const std::size_t bytes =
        static_cast<std::size_t>(lineWidth) * 2 * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < bytes; i += 4096) sum_ += frame[i];
    sum_ += frame[bytes - 1];
    return 1;
  }
  void PushSamples(const std::uint8_t* bytes, int length, int wait) override {
    if (length != 2 || wait != 1) __builtin_trap();
    sum_ += bytes[0] + bytes[1];
  }
  unsigned sum_ = 0;
  int height_ = 720;
};

}  // namespace

// Input: records of [claimed wire length: 2 bytes big-endian][captured length: 2 bytes][bytes].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CheckingSink sink;
  static tessaro::VideoPath path(&sink, &sink);  // 12 MB of buffers, made once
  std::span<const std::uint8_t> input(data, size);
  while (input.size() >= 4) {
    const std::uint32_t wireLength = (input[0] << 8) | input[1];
    std::size_t captured = (static_cast<std::size_t>(input[2]) << 8) | input[3];
    input = input.subspan(4);
    if (captured > input.size()) captured = input.size();
    // A heap copy of exactly the captured bytes, so that a read past its end is reported.
    const std::vector<std::uint8_t> frame(input.begin(),
                                          input.begin() + static_cast<std::ptrdiff_t>(captured));
    path.HandlePacket(frame, wireLength);
    input = input.subspan(captured);
  }
  if (path.Geometry().width != 1280 && path.Geometry().width != 1920) __builtin_trap();
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  if (path.frameCount.load() % 64 == 1) path.CopyReadyFrame(copy, width, height);
  return 0;
}

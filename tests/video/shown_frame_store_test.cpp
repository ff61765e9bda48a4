// The shown-frame store: copies only on request, hands each copy over once with its own geometry
// and half-line map, allocates nothing per frame, and never hands over a torn frame.
#include "video/shown_frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/memory_link.h"
#include "support/counting_allocator.h"

namespace tessaro {
namespace {

const HalfLineMap kNoGaps{};

// Catches a display thread that copies every frame (a cost nobody asked for), a copy handed over
// twice or with another frame's size or gaps, and an allocation per copy or hand-over.
TEST(ShownFrameStore, CopiesOnRequestAndHandsOverOnce) {
  ShownFrameStore store;
  InspectedFrame frame;
  std::vector<std::uint8_t> first(1280u * 720u * 2u, 0x21);
  std::vector<std::uint8_t> second(1920u * 1080u * 2u, 0x42);
  HalfLineMap gaps;
  gaps.Mark(5, 1);

  store.FrameShown(ShownFrame{first.data(), FrameGeometry{1280, 720}, &gaps, 1, {}});
  EXPECT_FALSE(store.Take(frame));  // nothing requested, nothing copied

  const std::uint64_t before = testing::AllocationCount();
  store.Request();
  store.FrameShown(ShownFrame{first.data(), FrameGeometry{1280, 720}, &gaps, 1, {}});
  store.FrameShown(ShownFrame{
      second.data(), FrameGeometry{1920, 1080}, &kNoGaps, 2, {}});  // not asked for again
  ASSERT_TRUE(store.Take(frame));
  EXPECT_FALSE(store.Take(frame));
  EXPECT_EQ(testing::AllocationCount(), before);
  EXPECT_EQ(frame.width, 1280);
  EXPECT_EQ(frame.height, 720);
  EXPECT_EQ(frame.bytes[0], 0x21);
  EXPECT_EQ(frame.bytes[1280u * 720u * 2u - 1], 0x21);
  EXPECT_TRUE(frame.received.Marked(5, 1));
  EXPECT_FALSE(frame.received.Marked(5, 0));

  store.Request();
  store.FrameShown(ShownFrame{second.data(), FrameGeometry{1920, 1080}, &kNoGaps, 2, {}});
  ASSERT_TRUE(store.Take(frame));
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.bytes[1920u * 1080u * 2u - 1], 0x42);
  EXPECT_FALSE(frame.received.Marked(5, 1));
  EXPECT_EQ(frame.bytes.size(), kFrameBufferBytes);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Catches a torn frame: the display thread writing into a buffer the GUI side holds, or a copy
// of one frame with another's size. Frames stream through the real video threads while another
// thread asks and takes as the window does; every frame taken is one frame, whole.
TEST(ShownFrameStore, FramesTakenWhileStreamingAreWhole) {
  auto ends = CreateMemoryLink({.bufferBytes = 4'194'304,
                                .blockWhenFull = true,
                                .readTimeout = std::chrono::milliseconds(100)});
  ShownFrameStore store;
  VideoPath path(nullptr, nullptr);
  path.SetShownFrameTap(&store);
  ASSERT_TRUE(path.Start(ends.host.get()));
  std::atomic<bool> done{false};
  int taken = 0, torn = 0;
  std::thread gui([&] {
    InspectedFrame frame;
    while (!done.load()) {
      store.Request();
      if (store.Take(frame)) {
        ++taken;
        // Rows 0..H-2 carry the frame's tag in every byte (row H-1 comes with the next frame).
        const std::size_t bytes =
            static_cast<std::size_t>(frame.width) * 2 * static_cast<std::size_t>(frame.height - 1);
        if (frame.width != 1280 ||
            std::any_of(frame.bytes.begin(),
                        frame.bytes.begin() + static_cast<std::ptrdiff_t>(bytes),
                        [&](std::uint8_t b) { return b != frame.bytes[0]; })) {
          ++torn;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::uint8_t> half(kLayout720.halfLineBytes);
  std::vector<std::uint8_t> packet(kLayout720.minLength);
  for (int tag = 1; tag <= 60; ++tag) {
    std::fill(half.begin(), half.end(), static_cast<std::uint8_t>(tag));
    for (int line = 0; line < kLayout720.height; ++line) {
      for (int side = 0; side < 2; ++side) {
        VideoPacketFields fields;
        fields.lineNumber = line;
        fields.halfLine = half;
        BuildVideoPacket(packet, kLayout720, fields);
        EXPECT_TRUE(ends.board->Send(packet).Ok());
      }
    }
  }
  while (path.Stats().framesCompleted < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  done.store(true);
  gui.join();
  path.Stop();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace tessaro

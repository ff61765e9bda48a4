// The shown-frame store: copies only on request, hands each copy over once with its own geometry
// and half-line map, and allocates nothing per frame.
#include "video/shown_frame_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/counting_allocator.h"

namespace tessaro {
namespace {

// Catches a display thread that copies every frame (a cost nobody asked for), a copy handed over
// twice or with another frame's size or gaps, and an allocation per copy or hand-over.
TEST(ShownFrameStore, CopiesOnRequestAndHandsOverOnce) {
  ShownFrameStore store;
  InspectedFrame frame;
  std::vector<std::uint8_t> first(1280u * 720u * 2u, 0x21);
  std::vector<std::uint8_t> second(1920u * 1080u * 2u, 0x42);
  HalfLineMap gaps;
  gaps.Mark(5, 1);

  store.FrameShown(first.data(), FrameGeometry{1280, 720}, gaps);
  EXPECT_FALSE(store.Take(frame));  // nothing requested, nothing copied

  const std::uint64_t before = testing::AllocationCount();
  store.Request();
  store.FrameShown(first.data(), FrameGeometry{1280, 720}, gaps);
  store.FrameShown(second.data(), FrameGeometry{1920, 1080}, HalfLineMap{});  // not asked for again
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
  store.FrameShown(second.data(), FrameGeometry{1920, 1080}, HalfLineMap{});
  ASSERT_TRUE(store.Take(frame));
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.bytes[1920u * 1080u * 2u - 1], 0x42);
  EXPECT_FALSE(frame.received.Marked(5, 1));
  EXPECT_EQ(frame.bytes.size(), kFrameBufferBytes);
}

}  // namespace
}  // namespace tessaro

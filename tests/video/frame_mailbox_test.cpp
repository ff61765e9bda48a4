// Frame hand-over between the filling and the drawing thread, and the renderer under two
// threads (run under ThreadSanitizer in the threaded build).
#include "video/frame_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "video/memory_surface_backend.h"
#include "video/renderer.h"

namespace tessaro {
namespace {

// Catches a consumer that sees the same frame twice, a stale frame, or its own buffer
// handed back to the producer.
TEST(FrameMailbox, GivesOnlyTheNewestFrameOnce) {
  FrameMailbox mailbox(4, 2, 8);
  const std::uint8_t* bytes = nullptr;
  FramePlacement placement;
  EXPECT_FALSE(mailbox.TakeLatest(bytes, placement));
  for (std::uint8_t value : {1, 2}) {
    std::memset(mailbox.WriteBuffer(), value, 16);
    FramePlacement p;
    p.source = Rect{0, 0, value, value};
    mailbox.Publish(p);
  }
  ASSERT_TRUE(mailbox.TakeLatest(bytes, placement));
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(placement.source, (Rect{0, 0, 2, 2}));
  EXPECT_FALSE(mailbox.TakeLatest(bytes, placement));
  EXPECT_NE(mailbox.WriteBuffer(), bytes);
  EXPECT_EQ(mailbox.Published(), 2u);
}

// Catches a traded buffer copied rather than handed over, a buffer given back that the consumer
// still reads, a buffer of another size accepted, and a copy of the newest frame that is not the
// newest (pending before the consumer takes it, read after).
TEST(FrameMailbox, TradedBuffersChangeHandsWithoutACopy) {
  FrameMailbox mailbox(4, 2, 8, 64);
  ASSERT_EQ(mailbox.Capacity(), 64u);
  std::vector<std::uint8_t> copy;
  EXPECT_FALSE(mailbox.CopyNewest(copy));
  EXPECT_TRUE(copy.empty());

  auto wrongSize = std::make_unique<std::uint8_t[]>(32);
  const std::uint8_t* wrongBytes = wrongSize.get();
  EXPECT_FALSE(mailbox.TradeWriteBuffer(wrongSize, 32));
  EXPECT_EQ(wrongSize.get(), wrongBytes);

  const std::uint8_t* read = nullptr;
  for (std::uint8_t value : {5, 6}) {
    auto frame = std::make_unique<std::uint8_t[]>(64);
    std::memset(frame.get(), value, 64);
    const std::uint8_t* mine = frame.get();
    const std::uint8_t* former = mailbox.WriteBuffer();
    ASSERT_TRUE(mailbox.TradeWriteBuffer(frame, 64));
    EXPECT_EQ(frame.get(), former);
    EXPECT_EQ(mailbox.WriteBuffer(), mine);
    EXPECT_NE(frame.get(), read);  // never the buffer the consumer holds
    mailbox.Publish(FramePlacement{});
    ASSERT_TRUE(mailbox.CopyNewest(copy));
    EXPECT_EQ(copy, std::vector<std::uint8_t>(16, value));  // pending, not yet taken
    FramePlacement placement;
    ASSERT_TRUE(mailbox.TakeLatest(read, placement));
    EXPECT_EQ(read, mine);
    ASSERT_TRUE(mailbox.CopyNewest(copy));
    EXPECT_EQ(copy, std::vector<std::uint8_t>(16, value));  // the one read now
  }
}

// Catches torn frames: every frame the consumer takes must be filled with one value.
TEST(FrameMailbox, ConsumerNeverSeesAFrameBeingWritten) {
  constexpr int kBytes = 64 * 1024;
  FrameMailbox mailbox(128, 256, 256);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i <= 2000; ++i) {
      std::memset(mailbox.WriteBuffer(), i & 0xFF, kBytes);
      mailbox.Publish(FramePlacement{});
    }
    done = true;
  });
  int torn = 0;
  int taken = 0;
  const std::uint8_t* bytes = nullptr;
  FramePlacement placement;
  for (;;) {
    const bool finished = done;
    if (mailbox.TakeLatest(bytes, placement)) {
      ++taken;
      for (int i = 1; i < kBytes; i += 997) torn += bytes[i] != bytes[0] ? 1 : 0;
    } else if (finished) {
      break;  // the last frame was published before `done` and has been taken
    }
  }
  producer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(taken, 0);
}

// Catches the renderer lock missing around SetFormat/SetOverlay while the display thread
// copies into the surfaces (a data race or use after free under the sanitizers).
TEST(RendererThreads, ShowFrameRacesSetFormatAndSetOverlay) {
  MemorySurfaceBackend backend;
  Renderer renderer(backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1280, 720);
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u, 0x80);
  std::atomic<bool> done{false};
  std::atomic<int> shown{0};
  std::thread display([&] {
    for (int i = 0; i < 40; ++i) shown += renderer.ShowFrame(frame.data(), 1920);
    done = true;
  });
  for (int i = 0; i < 20 || !done; ++i) {
    renderer.SetFormat(i % 2 ? 1920 : 1280, i % 2 ? 1080 : 720);
    if (i % 10 == 0) renderer.SetOverlay((i / 10) % 2);
    std::this_thread::yield();
  }
  display.join();
  EXPECT_GT(shown.load(), 0);
  EXPECT_EQ(backend.Recorded().surfacesAlive, 1);
}

}  // namespace
}  // namespace tessaro

// Frames through the real drawing paths, each presentation in turn: renderer, Qt backend,
// staging buffer, then the shader in the OpenGL window or the CPU converter, read back from what
// the area draws. The OpenGL presentation needs an X server with OpenGL.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/video/gl_video_backend.h"
#include "app/video/video_widget.h"
#include "link/protocol.h"
#include "support/wait_until.h"
#include "video/renderer.h"

namespace tessaro {
namespace {

struct Rgb {
  int r, g, b;
};
struct Yuv {
  int y, u, v;
};

Yuv ToYuv(Rgb c) {
  auto round = [](double x) { return static_cast<int>(std::lround(x)); };
  return Yuv{round(16 + 0.256788 * c.r + 0.504129 * c.g + 0.097906 * c.b),
             round(128 - 0.148223 * c.r - 0.290993 * c.g + 0.439216 * c.b),
             round(128 + 0.439216 * c.r - 0.367788 * c.g - 0.071427 * c.b)};
}

// The expected display colour of a YUV value, computed independently of the shader.
Rgb ToRgb(Yuv p) {
  auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  const double c = 1.164383 * (p.y - 16), d = p.u - 128, e = p.v - 128;
  return Rgb{clamp(c + 1.596027 * e), clamp(c - 0.391762 * d - 0.812968 * e),
             clamp(c + 2.017232 * d)};
}

void Put(std::vector<std::uint8_t>& frame, int lineWidth, int x, int y, int luma, int u, int v) {
  std::uint8_t* pair = frame.data() + (static_cast<std::size_t>(y) * lineWidth + (x & ~1)) * 2;
  pair[0] = static_cast<std::uint8_t>(u);
  pair[(x & 1) ? 3 : 1] = static_cast<std::uint8_t>(luma);
  pair[2] = static_cast<std::uint8_t>(v);
}

// Widget tests wait with the event loop turning, so that what they wait for can happen.
bool WaitFor(const std::function<bool()>& done) {
  return testing::WaitUntil(done, std::chrono::seconds(5),
                            [] { QApplication::processEvents(QEventLoop::AllEvents, 20); });
}

std::string Near(const QImage& image, int x, int y, Rgb expected, int tolerance) {
  const QColor got = image.pixelColor(x, y);
  if (std::abs(got.red() - expected.r) <= tolerance &&
      std::abs(got.green() - expected.g) <= tolerance &&
      std::abs(got.blue() - expected.b) <= tolerance) {
    return {};
  }
  return "at (" + std::to_string(x) + "," + std::to_string(y) + ") got " +
         std::to_string(got.red()) + "," + std::to_string(got.green()) + "," +
         std::to_string(got.blue()) + " expected " + std::to_string(expected.r) + "," +
         std::to_string(expected.g) + "," + std::to_string(expected.b);
}

class GlVideo : public ::testing::TestWithParam<VideoPresentation> {
 protected:
  void SetUp() override {
    if (GetParam() != VideoPresentation::kOpenGl) return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP()
          << "needs an X server (DISPLAY unset); the OpenGL window cannot render offscreen";
    }
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "the X server offers no OpenGL context";
  }

  // Shows the widget at the origin and waits until the display thread can see it and it can draw.
  static void ShowAt(VideoWidget& window, int width, int height) {
    window.setGeometry(0, 0, width, height);
    window.show();
    ASSERT_TRUE(WaitFor([&] {
      return window.CachedWindowState().visible && window.windowHandle() != nullptr &&
             window.windowHandle()->isExposed() && window.CanDraw();
    }));
  }
};

// Catches wrong UYVY byte order, a wrong BT.601 matrix or range, and a lost queued repaint:
// 1280x720 colour bars, shown by blit, read back at each bar centre.
TEST_P(GlVideo, ColourBarsThroughBlitPath) {
  const Rgb bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
  std::vector<std::uint8_t> frame(1280u * 720u * 2u);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const Yuv p = ToYuv(bars[x / 160]);
      Put(frame, 1280, x, y, p.y, p.u, p.v);
    }
  }
  VideoWidget window(GetParam());
  ShowAt(window, 640, 360);
  auto backend = MakeGlBackend(window);
  Renderer renderer(*backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1280, 720);
  const QImage empty = window.GrabFrame();  // no frame yet: the key colour throughout
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 180}, std::pair{639, 359}}) {
    EXPECT_EQ(Near(empty, x, y, Rgb{16, 16, 16}, 0), "");
  }
  ASSERT_EQ(renderer.ShowFrame(frame.data(), 1280), 1);
  ASSERT_TRUE(WaitFor([&] { return window.PaintedFrames() == 1; }));
  const QImage image = window.GrabFrame();
  ASSERT_EQ(image.width(), 640);
  for (int bar = 0; bar < 8; ++bar) {
    EXPECT_EQ(Near(image, 40 + bar * 80, 180, ToRgb(ToYuv(bars[bar])), 2), "") << "bar " << bar;
  }
}

// Catches a luma picked by the wrong parity (exact at 1920 wide), a 1080p overlay that is
// not shown whole, and a backend without overlay that does not fall back to the blit of
// the top-left 1280x720.
TEST_P(GlVideo, OverlayShowsWhole1080pFrameAndFallsBackToBlit) {
  // Columns alternate dark/light; outside the top-left 1280x720 a different pair.
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      const bool outer = x >= 1280 || y >= 720;
      const int luma = (x & 1) ? (outer ? 150 : 200) : (outer ? 100 : 40);
      Put(frame, 1920, x, y, luma, 128, 128);
    }
  }
  auto grey = [](int luma) { return ToRgb(Yuv{luma, 128, 128}); };

  struct Case {
    bool backendOverlay;
    int overlay;
  };
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.backendOverlay ? "overlay" : "no overlay");
    VideoWidget window(GetParam());
    ShowAt(window, 1920, 1080);
    GlBackendOptions options;
    options.overlay = c.backendOverlay;
    auto backend = MakeGlBackend(window, options);
    Renderer renderer(*backend);
    renderer.SetColorKey(kVideoColorKey);
    renderer.SetFormat(1920, 1080);
    renderer.SetOverlay(1);
    EXPECT_EQ(renderer.Overlay(), c.overlay);
    ASSERT_EQ(renderer.ShowFrame(frame.data(), 1920), 1);
    const QImage image = window.GrabFrame();
    if (c.overlay) {
      for (const auto& [x, y, luma] :
           {std::tuple{0, 0, 40}, std::tuple{1, 0, 200}, std::tuple{1278, 700, 40},
            std::tuple{1918, 1079, 100}, std::tuple{1919, 1079, 150}, std::tuple{1919, 0, 150}}) {
        EXPECT_EQ(Near(image, x, y, grey(luma), 2), "");
      }
    } else {
      // 1280 columns scaled by 1.5: only the inner pair of greys anywhere.
      for (int x : {0, 700, 1500, 1919}) {
        const QColor got = image.pixelColor(x, 1079);
        EXPECT_TRUE(std::abs(got.red() - grey(40).r) <= 2 || std::abs(got.red() - grey(200).r) <= 2)
            << x << ": " << got.red();
      }
    }
  }
}

// Catches a hidden window whose frames are still drawn, and a shown one not found again.
TEST_P(GlVideo, HiddenWindowShowsNothingUntilShownAgain) {
  std::vector<std::uint8_t> frame(1280u * 720u * 2u, 0x80);
  VideoWidget window(GetParam());
  ShowAt(window, 320, 180);
  auto backend = MakeGlBackend(window);
  Renderer renderer(*backend);
  renderer.SetFormat(1280, 720);
  EXPECT_EQ(renderer.ShowFrame(frame.data(), 1280), 1);
  EXPECT_EQ(renderer.CurrentScreen(), 0);
  window.hide();
  EXPECT_EQ(renderer.ShowFrame(frame.data(), 1280), 0);
  EXPECT_EQ(renderer.CurrentScreen(), -1);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.CachedWindowState().visible; }));
  EXPECT_EQ(renderer.ShowFrame(frame.data(), 1280), 1);  // rebuilt
  EXPECT_EQ(renderer.CurrentScreen(), 0);
}

// Catches an overlay drawn where the window does not show its key colour: with a key other
// than RGB(16,16,16) the overlay shows nowhere; with that key it covers the window.
TEST_P(GlVideo, OverlayShowsOnlyThroughTheKeyColour) {
  std::vector<std::uint8_t> frame(1280u * 720u * 2u, 0xC0);  // Y = U = V = 192
  const Rgb picture = ToRgb(Yuv{192, 192, 192});
  for (const auto& [key, expected] :
       {std::pair{std::uint32_t{0x000000}, Rgb{16, 16, 16}}, std::pair{kVideoColorKey, picture}}) {
    VideoWidget window(GetParam());
    ShowAt(window, 320, 180);
    auto backend = MakeGlBackend(window);
    Renderer renderer(*backend);
    renderer.SetColorKey(key);
    renderer.SetFormat(1280, 720);
    renderer.SetOverlay(1);
    ASSERT_EQ(renderer.ShowFrame(frame.data(), 1280), 1);
    EXPECT_EQ(Near(window.GrabFrame(), 160, 90, expected, 2), "") << std::hex << key;
  }
}

// Catches a paint that reads a frame whose surfaces the display thread has just released (a
// format change rebuilds them): the geometry flips on another thread while the area paints.
TEST_P(GlVideo, FormatChangesWhilePaintingNeverReadAFreedFrame) {
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u, 0x80);
  VideoWidget window(GetParam());
  ShowAt(window, 640, 360);
  auto backend = MakeGlBackend(window);
  Renderer renderer(*backend);
  renderer.SetFormat(1280, 720);
  std::atomic<bool> stop{false};
  std::thread display([&] {
    for (int i = 0; !stop.load(); ++i) {
      const bool wide = i % 2 == 0;
      renderer.SetFormat(wide ? 1920 : 1280, wide ? 1080 : 720);
      // A few frames per format, so that some are painted before the next rebuild.
      for (int n = 0; n < 4 && !stop.load(); ++n) {
        renderer.ShowFrame(frame.data(), wide ? 1920 : 1280);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * n));
      }
    }
  });
  QElapsedTimer timer;
  timer.start();
  int grabs = 0;
  // At least 1.5 s of rebuilds under paints; on a starved machine, on until the first paint
  // (the native window's first expose can take that long), within reason.
  while (timer.elapsed() < 1500 || (window.PaintedFrames() == 0 && timer.elapsed() < 20000)) {
    QApplication::processEvents();
    if (!window.GrabFrame().isNull()) ++grabs;
  }
  stop.store(true);
  display.join();
  EXPECT_GT(grabs, 0);
  EXPECT_GT(window.PaintedFrames(), 0u);
}

// Catches a zoom that blurs (a filtered scale), drops or doubles a row or column, or is off by
// one: at 4:1 every frame pixel of a one-pixel checkerboard fills exactly its own 4x4 block. Then
// a still replaces the stream under the same zoom, clearing it brings the stream back, and a
// pinned pixel is outlined around exactly its block.
TEST_P(GlVideo, FourToOneBlocksAndStill) {
  auto checker = [](bool inverted) {
    std::vector<std::uint8_t> frame(1280u * 720u * 2u);
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x)
        Put(frame, 1280, x, y, ((x + y) % 2 == 0) != inverted ? 40 : 200, 128, 128);
    }
    return frame;
  };
  const auto frame = checker(false);
  VideoWidget window(GetParam());
  ShowAt(window, 320, 180);
  auto backend = MakeGlBackend(window);
  Renderer renderer(*backend);
  renderer.SetColorKey(kVideoColorKey);
  renderer.SetFormat(1280, 720);
  ASSERT_EQ(renderer.ShowFrame(frame.data(), 1280), 1);
  ASSERT_TRUE(WaitFor([&] { return window.PaintedFrames() == 1; }));
  window.SetZoom(ZoomMode::kFour);
  window.SetCentre(FramePoint{641, 361});
  const ViewPlacement view = window.View();
  ASSERT_EQ(view, (ViewPlacement{{601, 339, 681, 384}, {0, 0, 320, 180}}));

  auto expectBlocks = [&](const QImage& image, bool inverted) {
    ASSERT_EQ(image.width(), 320);
    int wrong = 0;
    for (int y = 0; y < 180; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool dark = ((601 + x / 4 + 339 + y / 4) % 2 == 0) != inverted;
        const std::string miss = Near(image, x, y, ToRgb(Yuv{dark ? 40 : 200, 128, 128}), 2);
        if (!miss.empty() && wrong++ < 5) ADD_FAILURE() << miss;
      }
    }
    EXPECT_EQ(wrong, 0);
  };
  expectBlocks(window.GrabFrame(), false);

  InspectedFrame still;
  const auto inverted = checker(true);
  std::copy(inverted.begin(), inverted.end(), still.bytes.begin());
  still.width = 1280;
  still.height = 720;
  window.SetStill(&still);
  expectBlocks(window.GrabFrame(), true);
  window.SetStill(nullptr);
  expectBlocks(window.GrabFrame(), false);

  // The inspector's pinned pixel: outlined just outside its block, the block itself untouched.
  window.SetPinnedPixel(FramePoint{650, 350});
  const QImage pinned = window.GrabFrame();
  ASSERT_EQ(window.PinOutline(), (Rect{196, 44, 200, 48}));
  for (const auto& [x, y] : {std::pair{195, 43}, std::pair{200, 48}, std::pair{195, 46},
                             std::pair{198, 43}, std::pair{200, 45}}) {
    EXPECT_EQ(Near(pinned, x, y, Rgb{255, 255, 0}, 0), "");
  }
  for (const auto& [x, y] : {std::pair{196, 44}, std::pair{199, 47}}) {
    EXPECT_EQ(Near(pinned, x, y, ToRgb(Yuv{40, 128, 128}), 2), "");  // (650 + 350) even: dark
  }
  EXPECT_EQ(Near(pinned, 194, 46, ToRgb(Yuv{200, 128, 128}), 2),
            "");  // (649, 350) light, beside it
}

// Catches the CPU path's picture written at the wrong place in the window's backing store (the
// area's offset in its window lost), left over the widget above it, or converted differently
// from the picture a grab gives: what reaches the screen is compared pixel for pixel.
TEST(SoftwareVideo, PaintsIntoTheBackingStoreWhatAGrabShows) {
  QWidget top;
  top.setGeometry(0, 0, 900, 560);
  VideoWidget area(VideoPresentation::kSoftware, &top);
  area.setGeometry(31, 17, 647, 359);
  QWidget cover(&top);  // opaque, above the area
  cover.setGeometry(500, 300, 100, 50);
  cover.setAutoFillBackground(true);
  QPalette magenta = cover.palette();
  magenta.setColor(QPalette::Window, QColor(255, 0, 255));
  cover.setPalette(magenta);
  cover.raise();
  top.show();
  ASSERT_TRUE(WaitFor([&] {
    return area.CachedWindowState().visible && top.windowHandle() != nullptr &&
           top.windowHandle()->isExposed();
  }));
  std::vector<std::uint8_t> frame(1920u * 1080u * 2u);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      Put(frame, 1920, x, y, 16 + (x * 7 + y * 13) % 220, 16 + (x / 2 * 5 + y) % 225,
          16 + (x / 2 * 3 + y * 7) % 225);
    }
  }
  auto backend = MakeGlBackend(area);
  Renderer renderer(*backend);
  renderer.SetFormat(1920, 1080);
  ASSERT_TRUE(WaitFor([&] {
    renderer.ShowFrame(frame.data(), 1920);
    return area.BackingStorePaints() > 0;
  }));
  const QImage grabbed = area.GrabFrame().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(grabbed.size(), QSize(647, 359));
  QScreen* screen = top.screen();
  ASSERT_NE(screen, nullptr);
  std::string first;
  // The screen shows the flushed store a moment after the paint.
  const bool same = WaitFor([&] {
    const QImage shown =
        screen->grabWindow(top.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.width() < 900 || shown.height() < 560) return false;
    first.clear();
    for (int y = 0; y < 359 && first.empty(); ++y) {
      for (int x = 0; x < 647 && first.empty(); ++x) {
        const QPoint at(31 + x, 17 + y);
        const bool covered = QRect(500, 300, 100, 50).contains(at);
        const QRgb want = covered ? qRgb(255, 0, 255) : grabbed.pixel(x, y);
        if ((shown.pixel(at) & 0xFFFFFF) != (want & 0xFFFFFF)) {
          first = "at (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
      }
    }
    return first.empty();
  });
  EXPECT_TRUE(same) << "first difference " << first;
}

// Catches a whole frame that the staging surface copies instead of taking, or takes but does
// not present: the picture from a traded buffer is the picture from a copied one.
TEST(SoftwareVideo, ATradedFrameShowsAsACopiedOneDoes) {
  VideoWidget area(VideoPresentation::kSoftware);
  area.setGeometry(0, 0, 480, 270);
  area.show();
  ASSERT_TRUE(WaitFor([&] { return area.CachedWindowState().visible; }));
  auto frame = std::make_unique<std::uint8_t[]>(kFrameBufferBytes);
  std::vector<std::uint8_t> pattern(1920u * 1080u * 2u);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) Put(pattern, 1920, x, y, 16 + (x + 3 * y) % 220, 90, 200);
  }
  std::copy(pattern.begin(), pattern.end(), frame.get());
  auto backend = MakeGlBackend(area);
  Renderer renderer(*backend);
  renderer.SetFormat(1920, 1080);
  ASSERT_EQ(renderer.ShowFrame(pattern.data(), 1920), 1);
  const QImage copied = area.GrabFrame();
  const std::uint8_t* mine = frame.get();
  ASSERT_EQ(renderer.ShowFrameBuffer(frame, 1920), 1);
  EXPECT_NE(frame.get(), mine);
  const QImage traded = area.GrabFrame();
  ASSERT_FALSE(traded.isNull());
  EXPECT_EQ(traded, copied);
  std::vector<std::uint8_t> kept;
  int width = 0, height = 0;
  ASSERT_TRUE(renderer.CopyKeptFrame(kept, width, height));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(kept, pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Presentations, GlVideo,
    ::testing::Values(VideoPresentation::kOpenGl, VideoPresentation::kSoftware),
    [](const auto& paramInfo) {
      return std::string(paramInfo.param == VideoPresentation::kOpenGl ? "OpenGl" : "Software");
    });

}  // namespace
}  // namespace tessaro

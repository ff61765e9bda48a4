// The window's instruments against the simulated board with its fault options: health counts
// equal to the faults made, missing-line marks at the dropped rows, the inspector and a frozen
// snapshot against the board's known pattern, zoom and pan through the navigator, and exact
// histograms. The timers are stopped; each test drives the ticks itself.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/health_bar.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "sim/test_pattern.h"
#include "video/bmp_writer.h"
#include "video/navigator_widget.h"
#include "video/scope_panel.h"
#include "video/video_widget.h"

namespace tessaro {
namespace {

constexpr int kTestFps = 10;  // light enough for the in-process link to lose nothing under ASan
// The first frame after a start lacks its last row: that row arrives after the frame before it
// completes, and the window saw no frame before.
constexpr std::uint64_t kFirstFrameGap = 2;

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButtons buttons, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Row `row` of the board's pattern for frame `frame`.
std::vector<std::uint8_t> PatternRow(std::uint32_t frame, int row) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kLayout720.width) * 2);
  TestPatternRow(kLayout720, frame, row, bytes);
  return bytes;
}

class InstrumentTest : public MainWindowTest {
 protected:
  // A new window on a board with `faults`; with `picture`, the real renderer backend and the
  // window shown, so that frames reach the video area.
  void Open(const SimFaults& faults, bool picture,
            VideoPresentation presentation = VideoPresentation::kSoftware) {
    MainWindowOptions options = MakeOptions();
    options.simConfig.fps = kTestFps;
    options.simConfig.faults = faults;
    if (picture) {
      options.rendererBackend = nullptr;
      options.videoPresentation = presentation;
    }
    window_ = std::make_unique<MainWindow>(std::move(options));
    Instruments().Stop();
    if (picture) {
      window_->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
    window_->ToggleDevice();
    ASSERT_TRUE(window_->Session().IsOpen());
    window_->StartVideo();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const ReceiveStats s = window_->Session().Video().Stats();
          return s.framesCompleted + s.framesLost >= 2;
        },
        5000));
  }

  InstrumentView& Instruments() const { return *window_->Instruments(); }
  // An instrument control, by its id (they live outside the template's table of controls).
  template <typename T>
  T* Find(int controlId) const {
    T* control = window_->findChild<T*>(QString::number(controlId));
    EXPECT_NE(control, nullptr) << controlId;
    return control;
  }
  VideoWidget& Area() const { return *window_->VideoWindow(); }
  HealthReadout Tick() {
    Instruments().HealthTick();
    return Instruments().Health()->Shown();
  }

  // Frame ticks until the instruments hold a shown frame, then Freeze; gives the frozen frame's
  // number, read from its counter block.
  std::uint32_t FreezeAFrame() {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          Instruments().FrameTick();
          return Instruments().Inspected().width == kLayout720.width;
        },
        5000));
    Find<QPushButton>(kFreezeButtonId)->click();
    EXPECT_TRUE(Instruments().Frozen());
    const InspectedFrame& frame = Instruments().Inspected();
    const auto row = std::span(frame.bytes).subspan(static_cast<std::size_t>(kCounterTop) * 2560, 2560);
    const std::optional<std::uint32_t> number = ReadFrameCounter(kLayout720, kCounterTop, row);
    EXPECT_TRUE(number.has_value());
    return number.value_or(0);
  }

  // The area pixel showing the frame pixel nearest `pixel` (scaled down, not every one shows),
  // and that frame pixel.
  std::optional<std::pair<QPoint, FramePoint>> AreaPointNear(FramePoint pixel) const {
    const ViewPlacement view = Area().View();
    std::optional<std::pair<QPoint, FramePoint>> best;
    int bestDistance = 0;
    for (int y = std::max(0, view.dest.top); y < std::min(view.dest.bottom, Area().height()); ++y) {
      for (int x = std::max(0, view.dest.left); x < std::min(view.dest.right, Area().width()); ++x) {
        const std::optional<FramePoint> shown = FramePixelAt(view, x, y);
        if (!shown) continue;
        const int distance = std::abs(shown->x - pixel.x) + std::abs(shown->y - pixel.y);
        if (!best || distance < bestDistance) {
          best = std::pair{QPoint(x, y), *shown};
          bestDistance = distance;
        }
      }
    }
    return best;
  }
};

// --- Stream health --------------------------------------------------------------------------

struct HealthCase {
  const char* name;
  SimFaults faults;
  HealthState duringFaults;
  // The totals once the board has stopped, against the board's own count of what it did.
  std::function<void(const ReceiveStats&, const SimStats&)> check;
};

void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.name; }

class HealthCounts : public InstrumentTest, public ::testing::WithParamInterface<HealthCase> {};

// Catches a readout whose counts differ from the faults made, a state that does not turn amber
// or red with them, and one that stays coloured once they stop.
TEST_P(HealthCounts, EqualTheFaultsAndClear) {
  const HealthCase& c = GetParam();
  Open(c.faults, false);
  Tick();
  QTest::qWait(400);  // four frames, each with its faults
  const HealthReadout during = Tick();
  EXPECT_EQ(during.state, c.duringFaults);
  EXPECT_EQ(Instruments().Health()->StateColour(),
            c.duringFaults == HealthState::Losses      ? "#f0b000"
            : c.duringFaults == HealthState::FrameLost ? "#e04040"
                                                       : "");

  Sim()->SetFaultsActive(false);
  QTest::qWait(300);  // the frame under way when the faults stopped completes
  Tick();
  QTest::qWait(300);
  const HealthReadout after = Tick();
  EXPECT_EQ(after.state, HealthState::Good);
  EXPECT_EQ(Instruments().Health()->StateColour(), "");

  Sim()->Stop();
  std::uint64_t packets = ~std::uint64_t{0};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::uint64_t now = window_->Session().Video().Stats().packets;
        const bool settled = now == packets;
        packets = now;
        return settled;
      },
      5000));
  const HealthReadout totals = Tick();
  EXPECT_EQ(totals.totals.kernelDrops, 0u);  // nothing lost on the link itself
  c.check(totals.totals, Sim()->Stats());
  // The readout shows the same figures it holds.
  EXPECT_EQ(Instruments().Health()->Counter(1)->text(), QString("missing %1").arg(totals.totals.missingHalfLines));
  EXPECT_EQ(Instruments().Health()->Counter(4)->text(), QString("trunc %1").arg(totals.totals.truncated));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HealthCounts,
    ::testing::Values(
        HealthCase{"none", {}, HealthState::Good,
                   [](const ReceiveStats& s, const SimStats&) { EXPECT_EQ(LossTotal(s), kFirstFrameGap); }},
        HealthCase{"dropped_halves", {.dropLeftLines = {101}, .dropRightLines = {301, 302}}, HealthState::Losses,
                   [](const ReceiveStats& s, const SimStats& sim) {
                     EXPECT_GE(sim.packetsDropped, 12u);
                     EXPECT_EQ(s.missingHalfLines, sim.packetsDropped + kFirstFrameGap);
                     EXPECT_EQ(LossTotal(s), s.missingHalfLines);
                   }},
        HealthCase{"truncated_line", {.truncateLines = {50}}, HealthState::Losses,
                   [](const ReceiveStats& s, const SimStats&) {
                     EXPECT_GE(s.truncated, 8u);
                     EXPECT_EQ(s.truncated % 2, 0u);  // both halves of each cut line
                     EXPECT_EQ(s.missingHalfLines, s.truncated + kFirstFrameGap);
                     EXPECT_EQ(LossTotal(s), 2 * s.truncated + kFirstFrameGap);
                   }},
        HealthCase{"foreign_frames", {.foreignLengths = {60}}, HealthState::Losses,
                   [](const ReceiveStats& s, const SimStats& sim) {
                     EXPECT_GE(s.ignored, 4u);
                     EXPECT_EQ(s.ignored, sim.foreignSent);
                     EXPECT_EQ(LossTotal(s), s.ignored + kFirstFrameGap);
                   }},
        HealthCase{"completing_half_dropped", {.dropRightLines = {719}}, HealthState::FrameLost,
                   [](const ReceiveStats& s, const SimStats& sim) {
                     EXPECT_GE(s.framesLost, 3u);
                     EXPECT_LE(s.framesLost, sim.framesSent);
                     EXPECT_EQ(s.truncated + s.invalid + s.ignored + s.outOfRange, 0u);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches a readout that keeps the last figures once the link is closed, and a figure without
// its own tooltip in either language.
TEST_F(InstrumentTest, HealthSaysClosed) {
  EXPECT_EQ(Instruments().Health()->Shown().state, HealthState::Closed);
  EXPECT_EQ(Instruments().Health()->Rates()->text(), "未打开设备");
  Open({}, false);
  Tick();
  QTest::qWait(300);
  EXPECT_EQ(Tick().state, HealthState::Good);
  EXPECT_TRUE(Instruments().Health()->Counter(0)->isVisibleTo(Instruments().Health()));
  QStringList tips;
  for (int i = 0; i < HealthBar::kCounters; ++i) tips << Instruments().Health()->Counter(i)->toolTip();
  EXPECT_EQ(tips.at(1), Q(health_texts::kMissing.chinese));
  EXPECT_EQ(tips.at(2), Q(health_texts::kKernel.chinese));
  tips.removeDuplicates();
  EXPECT_EQ(tips.size(), HealthBar::kCounters);
  EXPECT_TRUE(Instruments().Health()->Rates()->toolTip().contains(Q(health_texts::kFps.chinese)));
  window_->ToggleDevice();
  ASSERT_FALSE(window_->Session().IsOpen());
  EXPECT_EQ(Tick().state, HealthState::Closed);
  window_->ToggleLanguage();
  EXPECT_EQ(Instruments().Health()->Rates()->text(), "No adapter open");
  EXPECT_EQ(Instruments().Health()->Counter(1)->toolTip(), Q(health_texts::kMissing.english));
  EXPECT_EQ(Find<QPushButton>(kFreezeButtonId)->text(), "Freeze");
  EXPECT_FALSE(Instruments().Health()->Counter(0)->isVisibleTo(Instruments().Health()));
}

// --- Missing-line marks ---------------------------------------------------------------------

class MissingLineMarks : public InstrumentTest, public ::testing::WithParamInterface<VideoPresentation> {};

// Catches marks on other rows than the board dropped, on the wrong side, or none at all, in
// either paint path.
TEST_P(MissingLineMarks, AtTheDroppedRows) {
  SKIP_WITHOUT_DISPLAY();
  Open({.dropLeftLines = {101}, .dropRightLines = {301}}, true, GetParam());
  Find<QCheckBox>(kMarksCheckId)->click();
  FreezeAFrame();
  // A line's lone packet is taken as its left half: each dropped row lacks one half, the right.
  const HalfLineMap& received = Instruments().Inspected().received;
  ASSERT_EQ(received.Missing(720), 2);
  ASSERT_FALSE(received.Marked(100, 0) && received.Marked(100, 1));
  ASSERT_FALSE(received.Marked(300, 0) && received.Marked(300, 1));

  const QImage image = Area().GrabFrame();
  ASSERT_FALSE(image.isNull());
  const ViewPlacement view = Area().View();
  const int left = std::max(0, view.dest.left) + 2;
  const int right = std::min(view.dest.right, Area().width()) - 3;
  auto red = [&](int x, int row) {
    int first = 0, end = 0;
    EXPECT_TRUE(AreaRowsOf(view, row, first, end));
    return image.pixelColor(x, first) == QColor(255, 0, 0);
  };
  for (int row : {100, 300}) {
    const bool rightMissing = received.Marked(row, 0);
    EXPECT_TRUE(red(rightMissing ? right : left, row)) << row;
    EXPECT_FALSE(red(rightMissing ? left : right, row)) << row;
  }
  // Rows far enough from the dropped ones not to share an area row with them when scaled down.
  for (int row : {0, 50, 200, 400, 719}) {
    EXPECT_FALSE(red(left, row) || red(right, row)) << row;
  }
  EXPECT_EQ(Area().MissingTicks().size(), 2u);

  Find<QCheckBox>(kMarksCheckId)->click();  // marks off
  const QImage unmarked = Area().GrabFrame();
  EXPECT_TRUE(Area().MissingTicks().empty());
  int first = 0, end = 0;
  ASSERT_TRUE(AreaRowsOf(view, 100, first, end));
  EXPECT_NE(unmarked.pixelColor(right, first), QColor(255, 0, 0));
  EXPECT_NE(unmarked.pixelColor(left, first), QColor(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Presentations, MissingLineMarks,
                         ::testing::Values(VideoPresentation::kOpenGl, VideoPresentation::kSoftware),
                         [](const auto& info) {
                           return std::string(info.param == VideoPresentation::kOpenGl ? "OpenGl" : "Software");
                         });

// --- Pixel inspector, freeze and the frozen snapshot ------------------------------------------

// Catches inspector values that are not the frame's (or are a neighbour's) in any view, a pin
// that does not hold, and a snapshot taken while frozen that is not the frozen frame.
TEST_F(InstrumentTest, InspectorAndFrozenSnapshotEqualThePattern) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  const std::uint32_t frozen = FreezeAFrame();
  const int framesAtFreeze = window_->Session().Video().frameCount.load();
  const std::array<FramePoint, 3> pixels{{{3, 5}, {640, 360}, {1279, 718}}};
  auto expected = [&](FramePoint p) {
    const auto row = PatternRow(frozen, p.y);
    const std::uint8_t* pair = &row[static_cast<std::size_t>(p.x & ~1) * 2];
    PixelValues v;
    v.u = pair[0];
    v.y = pair[(p.x & 1) != 0 ? 3 : 1];
    v.v = pair[2];
    const Bgr bgr = YuvToBgr(v.y, v.u, v.v);
    v.r = bgr.r;
    v.g = bgr.g;
    v.b = bgr.b;
    return v;
  };

  auto* zoom = Find<QComboBox>(kZoomComboId);
  for (ZoomMode mode : {ZoomMode::kFit, ZoomMode::kFitAspect, ZoomMode::kOne, ZoomMode::kFour}) {
    zoom->setCurrentIndex(static_cast<int>(mode));
    for (const FramePoint chosen : pixels) {
      SCOPED_TRACE(::testing::Message() << "zoom " << static_cast<int>(mode) << " pixel " << chosen.x << "," << chosen.y);
      if (ZoomFactor(mode) != 0) Area().SetCentre(chosen);
      const auto near = AreaPointNear(chosen);
      ASSERT_TRUE(near.has_value());
      const auto [at, pixel] = *near;
      // Zoomed, every pixel shows; fitted, one within the scale's step.
      EXPECT_LE(std::abs(pixel.x - chosen.x) + std::abs(pixel.y - chosen.y), ZoomFactor(mode) != 0 ? 0 : 4);
      SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, at);
      ASSERT_EQ(Instruments().InspectedPixel(), pixel);
      EXPECT_EQ(Instruments().InspectedValues(), expected(pixel));
      EXPECT_TRUE(Find<QLabel>(kInspectorLabelId)
                      ->text()
                      .startsWith(QString("(%1, %2)  Y %3 ").arg(pixel.x).arg(pixel.y).arg(expected(pixel).y)));
    }
  }

  // A click pins the pixel; the pointer elsewhere leaves it; a click on it lets it go.
  zoom->setCurrentIndex(static_cast<int>(ZoomMode::kFit));
  const auto first = *AreaPointNear(pixels[1]);
  const auto second = *AreaPointNear(pixels[0]);
  SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, first.first);
  SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, second.first);
  EXPECT_TRUE(Instruments().Pinned());
  EXPECT_EQ(Instruments().InspectedPixel(), first.second);
  Area().GrabFrame();
  EXPECT_EQ(FramePixelAt(Area().View(), Area().PinOutline().left, Area().PinOutline().top), first.second);
  SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, first.first);
  SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, second.first);
  EXPECT_FALSE(Instruments().Pinned());
  EXPECT_EQ(Instruments().InspectedPixel(), second.second);
  Area().GrabFrame();
  EXPECT_TRUE(Area().PinOutline().Empty());

  // The stream goes on while frozen; the snapshot is the frozen frame all the same.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Session().Video().frameCount.load() >= framesAtFreeze + 3; }, 5000));
  const fs::path path = dir_ / "frozen.bmp";
  prompts_.fileAnswers = {path.string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bmp{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bmp.size(), static_cast<std::size_t>(kBmpHeaderBytes) + 720u * BmpRowBytes(1280));
  auto bmpPixel = [&](int x, int y) {  // bottom-up rows of B, G, R
    return &bmp[kBmpHeaderBytes + static_cast<std::size_t>(719 - y) * BmpRowBytes(1280) + static_cast<std::size_t>(x) * 3];
  };
  for (const FramePoint pixel : pixels) {
    const PixelValues v = expected(pixel);
    const std::uint8_t* bgr = bmpPixel(pixel.x, pixel.y);
    EXPECT_EQ((std::array<int, 3>{bgr[2], bgr[1], bgr[0]}), (std::array<int, 3>{v.r, v.g, v.b}));
  }
  std::uint32_t counter = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    counter = (counter << 1) | (bmpPixel(kCounterLeft + bit * kCounterCellWidth + 8, kCounterTop + 8)[1] > 128 ? 1u : 0u);
  }
  EXPECT_EQ(counter, frozen);
}

// Catches a Freeze that stops the stream or the counters, a picture that keeps changing, and a
// Space key that does not toggle it.
TEST_F(InstrumentTest, SpaceFreezesThePictureNotTheStream) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Area().PaintedFrames() >= 2; }, 5000));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_TRUE(Instruments().Frozen());
  EXPECT_TRUE(Find<QPushButton>(kFreezeButtonId)->isChecked());
  const std::uint64_t painted = Area().PaintedFrames();
  const int frames = window_->Session().Video().frameCount.load();
  Tick();
  QTest::qWait(400);
  EXPECT_EQ(Area().PaintedFrames(), painted);
  EXPECT_GE(window_->Session().Video().frameCount.load(), frames + 2);
  EXPECT_GT(Tick().framesReceivedPerSecond, 0.0);
  QTest::keyClick(window_.get(), Qt::Key_Space);
  EXPECT_FALSE(Instruments().Frozen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Area().PaintedFrames() > painted; }, 5000));
}

// --- Zoom and the navigator -----------------------------------------------------------------

// Catches a navigator that does not appear at zoom, does not outline the part shown, or whose
// drag does not pan; and a fit that leaves it up.
TEST_F(InstrumentTest, NavigatorOutlinesAndPans) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Area().ShownWidth() == 1280; }, 5000));
  NavigatorWidget& navigator = *window_->Navigator();
  EXPECT_FALSE(navigator.isVisible());
  Find<QComboBox>(kZoomComboId)->setCurrentIndex(static_cast<int>(ZoomMode::kTwo));
  Instruments().FrameTick();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    Instruments().FrameTick();
    return !navigator.Picture().isNull();
  }, 5000));
  EXPECT_TRUE(navigator.isVisible());
  const Rect bounds = navigator.Bounds();
  EXPECT_NEAR(bounds.Width() * 720 / 1280, bounds.Height(), 1);  // the whole frame, its aspect kept
  EXPECT_EQ(navigator.height(), bounds.Height());  // no background shows around the frame
  EXPECT_EQ(navigator.Picture().width(), bounds.Width());

  auto outlineMatchesView = [&] {
    const Rect source = Area().View().source;
    const Rect s = navigator.Selection();
    EXPECT_NEAR(s.left, source.left * bounds.Width() / 1280, 1);
    EXPECT_NEAR(s.right, source.right * bounds.Width() / 1280, 1);
    EXPECT_NEAR(s.top, source.top * bounds.Height() / 720, 1);
  };
  // Zoomed in, the view starts at the frame's middle.
  const Rect middle = Area().View().source;
  EXPECT_NEAR((middle.left + middle.right) / 2, 640, 1);
  outlineMatchesView();

  // Dragged to the right edge: the view follows while the button is held, and on release.
  const QPoint start((navigator.Selection().left + navigator.Selection().right) / 2, bounds.Height() / 2);
  SendMouse(navigator, QEvent::MouseButtonPress, Qt::LeftButton, start);
  SendMouse(navigator, QEvent::MouseMove, Qt::LeftButton, QPoint(bounds.right - 1, bounds.Height() / 2));
  EXPECT_EQ(Area().View().source.right, 1280);
  SendMouse(navigator, QEvent::MouseButtonRelease, Qt::NoButton, QPoint(bounds.right - 1, 0));
  QApplication::processEvents();  // the release's message is queued
  EXPECT_EQ(Area().View().source.right, 1280);
  EXPECT_EQ(Area().View().source.top, 0);
  Instruments().FrameTick();
  outlineMatchesView();

  Find<QComboBox>(kZoomComboId)->setCurrentIndex(static_cast<int>(ZoomMode::kFit));
  EXPECT_FALSE(navigator.isVisible());
}

// --- Scopes ---------------------------------------------------------------------------------

// Catches histograms that are not the exact counts of the frame shown (sampled, another frame,
// or converted differently from the snapshot), and clipping counts that do not match them.
TEST_F(InstrumentTest, HistogramsOfThePatternAreExact) {
  Open({}, false);
  EXPECT_FALSE(Instruments().Scopes()->isVisible());
  Find<QCheckBox>(kScopesCheckId)->click();
  const std::uint32_t frozen = FreezeAFrame();
  Instruments().FrameTick();
  // Row 719 of a completed frame arrives after it completes, with the frame before it.
  ScopeResult expected;
  for (int row = 0; row < 720; ++row) {
    const auto bytes = PatternRow(row == 719 ? frozen - 1 : frozen, row);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(),
                           Instruments().Inspected().bytes.begin() + static_cast<std::ptrdiff_t>(row) * 2560))
        << "row " << row;
    for (int x = 0; x < 1280; ++x) {
      const std::uint8_t* pair = &bytes[static_cast<std::size_t>(x & ~1) * 2];
      const std::uint8_t y = pair[(x & 1) != 0 ? 3 : 1];
      const Bgr bgr = YuvToBgr(y, pair[0], pair[2]);
      ++expected.luma.counts[y];
      ++expected.red.counts[bgr.r];
      ++expected.green.counts[bgr.g];
      ++expected.blue.counts[bgr.b];
    }
  }
  const ScopeResult& shown = Instruments().Scopes()->Shown();
  EXPECT_EQ(shown.luma.counts, expected.luma.counts);
  EXPECT_EQ(shown.red.counts, expected.red.counts);
  EXPECT_EQ(shown.green.counts, expected.green.counts);
  EXPECT_EQ(shown.blue.counts, expected.blue.counts);
  EXPECT_EQ(shown.luma.total, 1280u * 720u);
  EXPECT_TRUE(Instruments().Scopes()->ClippingText().startsWith(
      QString("Y 0: %1  255: %2 | R 0: %3  255: %4")
          .arg(expected.luma.counts[0])
          .arg(expected.luma.counts[255])
          .arg(expected.red.counts[0])
          .arg(expected.red.counts[255])));
}

}  // namespace
}  // namespace tessaro

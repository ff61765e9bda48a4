// The window's instruments against the simulated board with its fault options: health counts
// equal to the faults made, missing-line marks at the dropped rows, the inspector and a frozen
// snapshot against the board's known pattern, zoom and pan through the navigator, and exact
// histograms. The timers are stopped; each test drives the ticks itself.
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/health_bar.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/video/navigator_widget.h"
#include "app/video/scope_panel.h"
#include "app/video/video_widget.h"
#include "sim/test_pattern.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

constexpr int kTestFps = 10;  // light enough for the in-process link to lose nothing under ASan
// The first frame after a start lacks its last row: that row arrives after the frame before it
// completes, and the window saw no frame before.
constexpr std::uint64_t kFirstFrameGap = 2;

// A key as the keyboard gives it: to the focused window, through its shortcuts, to the focused
// control.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButtons buttons, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons,
                    Qt::NoModifier);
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
  // Until `more` frames (whole or lost) came after now: the health row's state is of what
  // arrived between two ticks, and a starved machine sends fewer frames than the board's rate.
  void WaitForFrames(std::uint64_t more) {
    auto frames = [&] {
      const ReceiveStats s = window_->Session().Video().Stats();
      return s.framesCompleted + s.framesLost;
    };
    const std::uint64_t target = frames() + more;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames() >= target; }, 20'000))
        << frames() << " of " << target << " frames";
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
    const auto row =
        std::span(frame.bytes).subspan(static_cast<std::size_t>(kCounterTop) * 2560, 2560);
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
      for (int x = std::max(0, view.dest.left); x < std::min(view.dest.right, Area().width());
           ++x) {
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
  WaitForFrames(4);  // each with its faults
  const HealthReadout during = Tick();
  EXPECT_EQ(during.state, c.duringFaults);
  EXPECT_EQ(Instruments().Health()->StateColour(), c.duringFaults == HealthState::Losses ? "#f0b000"
                                                   : c.duringFaults == HealthState::FrameLost
                                                       ? "#e04040"
                                                       : "");

  Sim()->SetFaultsActive(false);
  WaitForFrames(2);  // the frame under way when the faults stopped completes
  Tick();
  WaitForFrames(3);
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
  EXPECT_EQ(
      Instruments().Health()->Counter(1)->text(),
      Q(health_texts::kMissingName.chinese) + QString(" %1").arg(totals.totals.missingHalfLines));
  EXPECT_EQ(Instruments().Health()->Counter(4)->text(),
            Q(health_texts::kTruncatedName.chinese) + QString(" %1").arg(totals.totals.truncated));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HealthCounts,
    ::testing::Values(HealthCase{"none",
                                 {},
                                 HealthState::Good,
                                 [](const ReceiveStats& s, const SimStats&) {
                                   EXPECT_EQ(LossTotal(s), kFirstFrameGap);
                                 }},
                      HealthCase{"dropped_halves",
                                 {.dropLeftLines = {101}, .dropRightLines = {301, 302}},
                                 HealthState::Losses,
                                 [](const ReceiveStats& s, const SimStats& sim) {
                                   EXPECT_GE(sim.packetsDropped, 12u);
                                   EXPECT_EQ(s.missingHalfLines,
                                             sim.packetsDropped + kFirstFrameGap);
                                   EXPECT_EQ(LossTotal(s), s.missingHalfLines);
                                 }},
                      HealthCase{"truncated_line",
                                 {.truncateLines = {50}},
                                 HealthState::Losses,
                                 [](const ReceiveStats& s, const SimStats&) {
                                   EXPECT_GE(s.truncated, 8u);
                                   EXPECT_EQ(s.truncated % 2, 0u);  // both halves of each cut line
                                   EXPECT_EQ(s.missingHalfLines, s.truncated + kFirstFrameGap);
                                   EXPECT_EQ(LossTotal(s), 2 * s.truncated + kFirstFrameGap);
                                 }},
                      HealthCase{"foreign_frames",
                                 {.foreignLengths = {60}},
                                 HealthState::Losses,
                                 [](const ReceiveStats& s, const SimStats& sim) {
                                   EXPECT_GE(s.ignored, 4u);
                                   EXPECT_EQ(s.ignored, sim.foreignSent);
                                   EXPECT_EQ(LossTotal(s), s.ignored + kFirstFrameGap);
                                 }},
                      HealthCase{"completing_half_dropped",
                                 {.dropRightLines = {719}},
                                 HealthState::FrameLost,
                                 [](const ReceiveStats& s, const SimStats& sim) {
                                   EXPECT_GE(s.framesLost, 3u);
                                   EXPECT_LE(s.framesLost, sim.framesSent);
                                   EXPECT_EQ(s.truncated + s.invalid + s.ignored + s.outOfRange,
                                             0u);
                                 }}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a readout that keeps the last figures once the link is closed, a figure without its own
// tooltip in either language, a label or a scope name that stays in one language, and scopes
// named otherwise in the tooltip than on the panel.
TEST_F(InstrumentTest, HealthSaysClosedInEitherLanguage) {
  EXPECT_EQ(Instruments().Health()->Shown().state, HealthState::Closed);
  EXPECT_EQ(Instruments().Health()->Rates()->text(), "未打开设备");
  Open({}, false);
  Tick();
  WaitForFrames(3);
  EXPECT_EQ(Tick().state, HealthState::Good);
  EXPECT_TRUE(Instruments().Health()->Counter(0)->isVisibleTo(Instruments().Health()));
  // The row is as high in either language: a switch moves nothing under it.
  const int rowHeight = Instruments().Health()->sizeHint().height();
  window_->ToggleLanguage();
  EXPECT_EQ(Instruments().Health()->sizeHint().height(), rowHeight);
  window_->ToggleLanguage();
  QStringList tips;
  for (int i = 0; i < HealthBar::kCounters; ++i)
    tips << Instruments().Health()->Counter(i)->toolTip();
  EXPECT_EQ(tips.at(1), Q(health_texts::kMissing.chinese));
  EXPECT_EQ(tips.at(2), Q(health_texts::kKernel.chinese));
  tips.removeDuplicates();
  EXPECT_EQ(tips.size(), HealthBar::kCounters);
  EXPECT_TRUE(Instruments().Health()->Rates()->toolTip().contains(Q(health_texts::kFps.chinese)));
  window_->ToggleDevice();
  ASSERT_FALSE(window_->Session().IsOpen());
  EXPECT_EQ(Tick().state, HealthState::Closed);
  EXPECT_TRUE(Instruments().Health()->Counter(1)->text().startsWith(
      Q(health_texts::kMissingName.chinese) + " "));
  EXPECT_EQ(Instruments().Scopes()->Titles(),
            QStringList({"亮度直方图", "RGB 直方图", "亮度波形"}));
  window_->ToggleLanguage();
  EXPECT_EQ(Instruments().Health()->Rates()->text(), "No adapter open");
  EXPECT_EQ(Instruments().Health()->Counter(1)->toolTip(), Q(health_texts::kMissing.english));
  EXPECT_TRUE(Instruments().Health()->Counter(1)->text().startsWith("missing "));
  EXPECT_EQ(Find<QPushButton>(kFreezeButtonId)->text(), "Freeze");
  EXPECT_FALSE(Instruments().Health()->Counter(0)->isVisibleTo(Instruments().Health()));
  EXPECT_EQ(Instruments().Scopes()->Titles(),
            QStringList({"Luma histogram", "RGB histograms", "Luma waveform"}));
  for (bool english : {true, false}) {
    if (window_->EnglishUi() != english) window_->ToggleLanguage();
    for (const QString& title : Instruments().Scopes()->Titles()) {
      EXPECT_TRUE(Find<QCheckBox>(kScopesCheckId)->toolTip().contains(title, Qt::CaseInsensitive))
          << title.toStdString();
    }
  }
}

// Catches a counter reset that leaves a count or a total, closes or stops the link, or stops the
// counting that follows it.
TEST_F(InstrumentTest, ResetCountersFromTheHealthRowsMenu) {
  Open({.dropLeftLines = {101}}, false);
  Tick();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->Session().Video().Stats().missingHalfLines >= 3; }, 5000));
  HealthReadout before = Tick();
  ASSERT_GT(before.totals.packets, 0u);
  ASSERT_GT(before.totals.missingHalfLines, 0u);
  // The board pauses, so that the readout right after the reset can be exactly zero.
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

  // The menu's one action, chosen as a user would: right click, then the item.
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), Q(health_texts::kResetCounters.chinese));
    menu->actions().front()->trigger();
    menu->close();
    chosen = true;
  });
  HealthBar& health = *Instruments().Health();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), health.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&health, &event);
  ASSERT_TRUE(chosen);
  const ReceiveStats zero = health.Shown().totals;
  EXPECT_EQ(zero.packets + zero.bytes + zero.framesCompleted + LossTotal(zero), 0u);
  EXPECT_EQ(health.Counter(1)->text(), Q(health_texts::kMissingName.chinese) + " 0");
  EXPECT_EQ(window_->Session().Video().frameCount.load(), 0);
  EXPECT_TRUE(window_->Session().IsOpen());
  EXPECT_TRUE(window_->Session().Video().Started());

  // The link went on: with the board back, the counts grow again from zero, the dropped half
  // lines among them.
  ASSERT_EQ(Sim()->Start(), 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->Session().Video().Stats().framesCompleted >= 2; }, 5000));
  const HealthReadout after = Tick();
  EXPECT_GT(after.totals.packets, 0u);
  EXPECT_GE(after.totals.missingHalfLines, 1u);
  // The frames counted since the reset, as the readout and the status tick's total count them.
  EXPECT_LE(std::abs(static_cast<int>(after.totals.framesCompleted) -
                     window_->Session().Video().frameCount.load()),
            1);
}

// --- Missing-line marks ---------------------------------------------------------------------

class MissingLineMarks : public InstrumentTest,
                         public ::testing::WithParamInterface<VideoPresentation> {};

// Catches marks on other rows than the board dropped, or none at all, in either paint path; and
// a mark that claims which half is missing when the packets cannot tell (a dropped left half's
// lone right half is filed as the left half).
TEST_P(MissingLineMarks, AtTheDroppedRowsWithoutClaimingTheHalf) {
  SKIP_WITHOUT_DISPLAY();
  Open({.dropLeftLines = {101}, .dropRightLines = {301, 401}}, true, GetParam());
  Find<QCheckBox>(kMarksCheckId)->click();
  FreezeAFrame();
  const HalfLineMap& received = Instruments().Inspected().received;
  ASSERT_EQ(received.Missing(720), 3);
  ASSERT_EQ(MissingHalves(received, 100), 1);
  ASSERT_EQ(MissingHalves(received, 300), 1);

  const QImage image = Area().GrabFrame();
  ASSERT_FALSE(image.isNull());
  const ViewPlacement view = Area().View();
  const int left = std::max(0, view.dest.left) + 2;
  const int right = std::min(view.dest.right, Area().width()) - 3;
  auto colourAt = [&](int x, int row) {
    int first = 0, end = 0;
    EXPECT_TRUE(AreaRowsOf(view, row, first, end));
    return image.pixelColor(x, first);
  };
  const QColor half = QColor::fromRgb(kHalfLineTickColour);
  const QColor whole = QColor::fromRgb(kWholeLineTickColour);
  // One half of rows 100 and 300 missing: the same mark at both edges, whichever half it was.
  for (int row : {100, 300}) {
    EXPECT_EQ(colourAt(left, row), half) << row;
    EXPECT_EQ(colourAt(right, row), half) << row;
  }
  // Rows far enough from the dropped ones not to share an area row with them when scaled down.
  for (int row : {0, 50, 200, 500, 719}) {
    for (int x : {left, right}) {
      EXPECT_NE(colourAt(x, row), half) << row;
      EXPECT_NE(colourAt(x, row), whole) << row;
    }
  }
  EXPECT_EQ(Area().MissingTicks().size(), 6u);
  EXPECT_EQ(Area().MissingTicks()[0].kind, MissingTick::Kind::kOneHalf);
  // The inspector says it of the row under the pointer, without naming a half.
  int first = 0, end = 0;
  ASSERT_TRUE(AreaRowsOf(view, 100, first, end));
  SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, QPoint((left + right) / 2, first));
  EXPECT_TRUE(
      Find<QLabel>(kInspectorLabelId)->text().endsWith(QString::fromUtf8("第 100 行缺一半")))
      << Find<QLabel>(kInspectorLabelId)->text().toStdString();
  window_->ToggleLanguage();
  EXPECT_TRUE(Find<QLabel>(kInspectorLabelId)->text().endsWith("line 100: one half missing"))
      << Find<QLabel>(kInspectorLabelId)->text().toStdString();

  Find<QCheckBox>(kMarksCheckId)->click();  // marks off
  const QImage unmarked = Area().GrabFrame();
  EXPECT_TRUE(Area().MissingTicks().empty());
  ASSERT_TRUE(AreaRowsOf(view, 100, first, end));
  EXPECT_NE(unmarked.pixelColor(right, first), half);
  EXPECT_NE(unmarked.pixelColor(left, first), half);
}

INSTANTIATE_TEST_SUITE_P(
    Presentations, MissingLineMarks,
    ::testing::Values(VideoPresentation::kOpenGl, VideoPresentation::kSoftware),
    [](const auto& paramInfo) {
      return std::string(paramInfo.param == VideoPresentation::kOpenGl ? "OpenGl" : "Software");
    });

// --- One source rectangle for the picture, the marks and the inspector ----------------------

struct SourceCase {
  const VideoLayout* layout;
  VideoPresentation presentation;
};

class OneSourceRectangle : public InstrumentTest,
                           public ::testing::WithParamInterface<SourceCase> {};

// Catches a missing-line tick, a picture and an inspector that map frame rows through different
// rectangles (the tick beside another row than the one drawn and read there), in any zoom mode
// at either geometry and in either paint path; at 1080p the fitted view shows only the top-left
// 1280x720 of the frame.
TEST_P(OneSourceRectangle, TicksPictureAndInspectorAgree) {
  SKIP_WITHOUT_DISPLAY();
  const VideoLayout& layout = *GetParam().layout;
  MainWindowOptions options = MakeOptions();
  options.simConfig.layout = &layout;
  options.simConfig.fps = layout.height == kLayout1080.height ? 4 : kTestFps;
  // Row 100 not received at all, row 200 only one half: its right half is never written. At
  // 1080p such pixels are 0xFF, at 720p the buffers' first black; the pattern is neither.
  options.simConfig.faults = {.dropLeftLines = {101, 201}, .dropRightLines = {101}};
  options.rendererBackend = nullptr;
  options.videoPresentation = GetParam().presentation;
  window_ = std::make_unique<MainWindow>(std::move(options));
  Instruments().Stop();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // Full screen scales every view up, so that each frame row has area rows of its own.
  window_->ToggleFullScreenKey();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->FullScreenOn() && Area().width() == window_->width(); }, 5000));
  if (Area().width() < 1280 || Area().height() < 720) {
    GTEST_SKIP() << "needs a screen of 1280x720 at least (xvfb-run -s \"-screen 0 1920x1080x24\")";
  }
  ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
  window_->ToggleDevice();
  window_->StartVideo();
  Find<QCheckBox>(kMarksCheckId)->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return window_->Session().Video().frameCount.load() >= 3 &&
               Instruments().Inspected().width == layout.width &&
               Area().ShownWidth() == layout.width;
      },
      20000));
  Find<QPushButton>(kFreezeButtonId)->click();
  const InspectedFrame& frame = Instruments().Inspected();
  ASSERT_FALSE(frame.received.Marked(100, 0) || frame.received.Marked(100, 1));
  ASSERT_NE(frame.received.Marked(200, 0), frame.received.Marked(200, 1));
  auto pixel = [&](FramePoint p) {
    return PixelAt(frame.bytes.data(), frame.width, frame.height, p.x, p.y);
  };
  auto distance = [](QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
  };
  auto colour = [&](FramePoint p) {
    const PixelValues v = pixel(p);
    return QColor(v.r, v.g, v.b);
  };
  // A column of the frame's right half that every one of these views shows, where the rows
  // around the two missing ones differ from them (the pattern moves from frame to frame).
  int column = -1;
  for (int c = layout.width / 2 + 10; c < layout.width / 2 + 200 && column < 0; ++c) {
    bool distinct = true;
    for (int row : {99, 101, 199, 201}) {
      distinct = distinct && distance(colour({c, row}), colour({c, row < 150 ? 100 : 200})) > 40;
    }
    if (distinct) column = c;
  }
  ASSERT_GE(column, 0) << "no column where the pattern differs from the rows no packet wrote";

  // The OpenGL window inside the area takes its new size a little after the area.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Area().GrabFrame().size() == Area().size() * Area().devicePixelRatio(); },
      5000));

  auto* zoom = Find<QComboBox>(kZoomComboId);
  for (ZoomMode mode :
       {ZoomMode::kFit, ZoomMode::kFitAspect, ZoomMode::kOne, ZoomMode::kTwo, ZoomMode::kFour}) {
    SCOPED_TRACE(::testing::Message() << layout.height << "p zoom " << static_cast<int>(mode));
    zoom->setCurrentIndex(static_cast<int>(mode));
    if (ZoomFactor(mode) != 0) Area().SetCentre(FramePoint{layout.width / 2, 150});
    const QImage image = Area().GrabFrame();
    ASSERT_FALSE(image.isNull());
    const ViewPlacement view = Area().View();
    // The fitted 1080p view shows the top-left 1280x720 only, and the health row says so.
    Tick();
    ElidedLabel* crop = Instruments().Health()->Crop();
    const bool crops = mode == ZoomMode::kFit && layout.height == kLayout1080.height;
    EXPECT_EQ(crop->isVisibleTo(Instruments().Health()), crops);
    if (crops) {
      EXPECT_EQ(view.source, (Rect{0, 0, 1280, 720}));
      EXPECT_TRUE(crop->FullText().startsWith(QString::fromUtf8("显示 1280x720 (整帧 1920x1080)")))
          << crop->FullText().toStdString();
      window_->ToggleLanguage();
      EXPECT_TRUE(
          crop->FullText().startsWith("showing 1280x720 of 1920x1080; for the whole frame choose"))
          << crop->FullText().toStdString();
      window_->ToggleLanguage();
    }
    const int left = std::max(view.dest.left, 0);
    const int right = std::min(view.dest.right, Area().width());
    int x = 0, xEnd = 0;
    ASSERT_TRUE(AreaColumnsOf(view, column, x, xEnd));
    std::optional<QColor> missing;  // how the painter draws the pixels no packet wrote
    for (int row : {100, 200}) {
      SCOPED_TRACE(row);
      int first = 0, end = 0;
      ASSERT_TRUE(AreaRowsOf(view, row, first, end));
      // The inspector maps those area rows to the row, and the picture draws it there: the
      // colour of what no packet wrote, unlike the pattern around it.
      if (!missing) missing = image.pixelColor(x, first);
      for (int y = first; y < end; ++y) {
        const std::optional<FramePoint> shown = FramePixelAt(view, x, y);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->y, row);
        EXPECT_LE(distance(image.pixelColor(x, y), *missing), 2) << "area row " << y;
      }
      SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, QPoint(x, first));
      ASSERT_TRUE(Instruments().InspectedPixel().has_value());
      EXPECT_EQ(Instruments().InspectedPixel()->y, row);
      // The area rows just outside show the rows next to it, with those rows' colours.
      for (int y : {first - 1, end}) {
        const std::optional<FramePoint> shown = FramePixelAt(view, x, y);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(std::abs(shown->y - row), 1);
        const PixelValues v = pixel(*shown);
        EXPECT_LE(distance(image.pixelColor(x, y), QColor(v.r, v.g, v.b)), 4) << "area row " << y;
        EXPECT_GT(distance(image.pixelColor(x, y), *missing), 20) << "area row " << y;
      }
      // The ticks lie on exactly those area rows, at the picture's edges.
      int ticks = 0;
      for (const auto& tick : Area().MissingTicks()) {
        const Rect& r = tick.rect;
        if (r.top != first || r.bottom != end) continue;
        ++ticks;
        EXPECT_TRUE(r.left == left || r.right == right);
        EXPECT_EQ(tick.kind,
                  row == 100 ? MissingTick::Kind::kWholeLine : MissingTick::Kind::kOneHalf);
      }
      EXPECT_EQ(ticks, 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, OneSourceRectangle,
                         ::testing::Values(SourceCase{&kLayout720, VideoPresentation::kSoftware},
                                           SourceCase{&kLayout1080, VideoPresentation::kSoftware},
                                           SourceCase{&kLayout720, VideoPresentation::kOpenGl},
                                           SourceCase{&kLayout1080, VideoPresentation::kOpenGl}),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param.layout->height) + "p" +
                                  (paramInfo.param.presentation == VideoPresentation::kOpenGl
                                       ? "OpenGl"
                                       : "Software");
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
      SCOPED_TRACE(::testing::Message() << "zoom " << static_cast<int>(mode) << " pixel "
                                        << chosen.x << "," << chosen.y);
      if (ZoomFactor(mode) != 0) Area().SetCentre(chosen);
      const auto near = AreaPointNear(chosen);
      ASSERT_TRUE(near.has_value());
      const auto [at, pixel] = *near;
      // Zoomed, every pixel shows; fitted, one within the scale's step.
      EXPECT_LE(std::abs(pixel.x - chosen.x) + std::abs(pixel.y - chosen.y),
                ZoomFactor(mode) != 0 ? 0 : 4);
      SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, at);
      ASSERT_EQ(Instruments().InspectedPixel(), pixel);
      EXPECT_EQ(Instruments().InspectedValues(), expected(pixel));
      EXPECT_TRUE(
          Find<QLabel>(kInspectorLabelId)
              ->text()
              .startsWith(
                  QString("(%1, %2)  Y %3 ").arg(pixel.x).arg(pixel.y).arg(expected(pixel).y)));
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
  EXPECT_EQ(FramePixelAt(Area().View(), Area().PinOutline().left, Area().PinOutline().top),
            first.second);
  SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, first.first);
  SendMouse(Area(), QEvent::MouseMove, Qt::NoButton, second.first);
  EXPECT_FALSE(Instruments().Pinned());
  EXPECT_EQ(Instruments().InspectedPixel(), second.second);
  Area().GrabFrame();
  EXPECT_TRUE(Area().PinOutline().Empty());

  // The stream goes on while frozen; the snapshot is the frozen frame all the same.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->Session().Video().frameCount.load() >= framesAtFreeze + 3; }, 5000));
  const fs::path path = dir_ / "frozen.bmp";
  prompts_.fileAnswers = {path.string()};
  qobject_cast<QPushButton*>(window_->Control(1004))->click();
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bmp{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bmp.size(), static_cast<std::size_t>(kBmpHeaderBytes) + 720u * BmpRowBytes(1280));
  auto bmpPixel = [&](int x, int y) {  // bottom-up rows of B, G, R
    return &bmp[kBmpHeaderBytes + static_cast<std::size_t>(719 - y) * BmpRowBytes(1280) +
                static_cast<std::size_t>(x) * 3];
  };
  for (const FramePoint pixel : pixels) {
    const PixelValues v = expected(pixel);
    const std::uint8_t* bgr = bmpPixel(pixel.x, pixel.y);
    EXPECT_EQ((std::array<int, 3>{bgr[2], bgr[1], bgr[0]}), (std::array<int, 3>{v.r, v.g, v.b}));
  }
  std::uint32_t counter = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    counter =
        (counter << 1) |
        (bmpPixel(kCounterLeft + bit * kCounterCellWidth + 8, kCounterTop + 8)[1] > 128 ? 1u : 0u);
  }
  EXPECT_EQ(counter, frozen);
}

// Catches a double click on the picture that moves or drops the pinned pixel as it toggles full
// screen, whether the window system passes its second press on (as a native window does) or not.
TEST_F(InstrumentTest, DoubleClickOnlyTogglesFullScreen) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  FreezeAFrame();
  const auto pin = *AreaPointNear({640, 360});
  SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, pin.first);
  SendMouse(Area(), QEvent::MouseButtonRelease, Qt::NoButton, pin.first);
  ASSERT_TRUE(Instruments().Pinned());
  const std::vector<QEvent::Type> sequences[] = {
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
       QEvent::MouseButtonRelease},
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
       QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
  };
  bool fullScreen = false;
  for (const auto& sequence : sequences) {
    for (int round = 0; round < 2; ++round) {  // into full screen and out again
      SCOPED_TRACE(::testing::Message() << sequence.size() << " events, round " << round);
      // Elsewhere on the picture, and on the pinned pixel itself (a click there unpins it).
      const QPoint at =
          round == 0 ? AreaPointNear({3, 5})->first : AreaPointNear({640, 360})->first;
      for (QEvent::Type type : sequence) {
        SendMouse(Area(), type, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  at);
      }
      fullScreen = !fullScreen;
      EXPECT_EQ(window_->FullScreenOn(), fullScreen);
      EXPECT_TRUE(Instruments().Pinned());
      EXPECT_EQ(Instruments().InspectedPixel(), pin.second);
    }
  }
}

// Catches a Freeze that stops the stream or the counters, a picture that keeps changing, and a
// Space key that does not toggle it once the picture has the focus (a click on it gives it).
TEST_F(InstrumentTest, SpaceOnThePictureFreezesItNotTheStream) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Area().PaintedFrames() >= 2; }, 5000));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::mouseClick(&Area(), Qt::LeftButton, Qt::NoModifier, Area().rect().center());
  ASSERT_EQ(QApplication::focusWidget(), &Area());
  PressKey(Qt::Key_Space);
  ASSERT_TRUE(Instruments().Frozen());
  EXPECT_TRUE(Find<QPushButton>(kFreezeButtonId)->isChecked());
  const std::uint64_t painted = Area().PaintedFrames();
  const int frames = window_->Session().Video().frameCount.load();
  Tick();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_->Session().Video().frameCount.load() >= frames + 2; }, 20'000));
  EXPECT_EQ(Area().PaintedFrames(), painted);
  EXPECT_GT(Tick().framesReceivedPerSecond, 0.0);
  PressKey(Qt::Key_Space);
  EXPECT_FALSE(Instruments().Frozen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Area().PaintedFrames() > painted; }, 5000));
}

// Catches a Space that freezes the picture instead of pressing, ticking or selecting the focused
// control, and a Freeze key of its own that a control takes or that is not named in the tooltip.
TEST_F(InstrumentTest, SpacePressesTheFocusedControlAndCtrlFFreezes) {
  SKIP_WITHOUT_DISPLAY();
  Open({}, true);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  struct Case {
    int controlId;
    const char* name;
  };
  const Case cases[] = {{1012, "frame rate Set"},
                        {1014, "power frequency Set"},
                        {1018, "colour Set"},
                        {1041, "Audio box"},
                        {1015, "60HZ radio button"},
                        {1039, "Overlay"},
                        {kFreezeButtonId, "Freeze itself"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* control = qobject_cast<QAbstractButton*>(c.controlId == kFreezeButtonId
                                                       ? Find<QPushButton>(kFreezeButtonId)
                                                       : window_->Control(c.controlId));
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    const bool wasChecked = control->isChecked();
    QSignalSpy clicks(control, &QAbstractButton::clicked);
    PressKey(Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
    if (control->isCheckable()) {
      EXPECT_NE(control->isChecked(), wasChecked);
    }
    // Only the Freeze button itself freezes with Space on it.
    EXPECT_EQ(Instruments().Frozen(), c.controlId == kFreezeButtonId);
    if (Instruments().Frozen()) Instruments().SetFrozen(false);
  }
  EXPECT_EQ(window_->ImageSettings()->PowerFrequencyIndex(),
            0);  // Space selects the radio button; Set reads it later
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(window_->Control(1015))->isChecked());

  // Ctrl+F freezes and thaws wherever the focus is, and presses nothing.
  auto* set = qobject_cast<QAbstractButton*>(window_->Control(1012));
  set->setFocus(Qt::TabFocusReason);
  QSignalSpy setClicks(set, &QAbstractButton::clicked);
  PressKey(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Instruments().Frozen());
  PressKey(Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(Instruments().Frozen());
  EXPECT_EQ(setClicks.count(), 0);
  auto* fps = qobject_cast<QLineEdit*>(window_->Control(1011));
  fps->setFocus(Qt::TabFocusReason);
  PressKey(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Instruments().Frozen());
  EXPECT_EQ(fps->text(), "30");
  Instruments().SetFrozen(false);
  for (bool english : {false, true}) {
    if (window_->EnglishUi() != english) window_->ToggleLanguage();
    EXPECT_TRUE(Find<QPushButton>(kFreezeButtonId)->toolTip().contains("Ctrl+F")) << english;
  }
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
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return !navigator.Picture().isNull();
      },
      5000));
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
  const QPoint start((navigator.Selection().left + navigator.Selection().right) / 2,
                     bounds.Height() / 2);
  SendMouse(navigator, QEvent::MouseButtonPress, Qt::LeftButton, start);
  SendMouse(navigator, QEvent::MouseMove, Qt::LeftButton,
            QPoint(bounds.right - 1, bounds.Height() / 2));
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
    ASSERT_TRUE(std::equal(
        bytes.begin(), bytes.end(),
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

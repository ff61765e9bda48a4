// The window's picture measurements against the simulated board holding one picture: the panel
// and the "PSNR:" readout against the kernels and against tessaro-cli measure on the same picture,
// the region dragged in every zoom mode at both geometries, the reference from the picture shown,
// the frozen one and a file (and a refused file), the difference picture, and both languages.
// The timers are stopped; each test drives the ticks itself.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/control_ids.h"
#include "app/focus_chart.h"
#include "app/image_settings_panel.h"
#include "app/instrument_view.h"
#include "app/main_window_fixture.h"
#include "app/measurement_panel.h"
#include "app/video/video_widget.h"
#include "cli/cli_runner.h"
#include "sim/open_adapter.h"
#include "sim/test_pattern.h"
#include "support/json_line.h"
#include "support/veth_board.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

constexpr std::uint32_t kStill = 21;  // the pattern's frame the board holds

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButtons buttons, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

std::string Format(const char* pattern, double value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

class MeasurementTest : public MainWindowTest {
 protected:
  // A new window on the board holding pattern frame kStill (or the moving pattern), open and
  // streaming, with the measurement panel shown; with `picture`, the real renderer and the
  // window shown, so that frames reach the video area.
  void Open(bool still = true, bool picture = false, const VideoLayout& layout = kLayout720,
            VideoPresentation presentation = VideoPresentation::kSoftware) {
    MainWindowOptions options = MakeOptions();
    options.simConfig.layout = &layout;
    options.simConfig.fps = layout.height == kLayout1080.height ? 4 : 10;
    options.simConfig.audio = false;
    if (still) options.simConfig.stillFrame = kStill;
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
    Find<QCheckBox>(kMeasureCheckId)->click();
    ASSERT_TRUE(Panel().isVisibleTo(window_.get()));
    ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
    window_->ToggleDevice();
    ASSERT_TRUE(window_->Session().IsOpen());
    window_->StartVideo();
  }

  InstrumentView& Instruments() const { return *window_->Instruments(); }
  MeasurementPanel& Panel() const { return *Instruments().Measurement(); }
  VideoWidget& Area() const { return *window_->VideoWindow(); }
  template <typename T>
  T* Find(int controlId) const {
    T* control = window_->findChild<T*>(QString::number(controlId));
    EXPECT_NE(control, nullptr) << controlId;
    return control;
  }

  // Frame ticks until the reading holds `accept` (of a whole frame of the stream).
  bool TickUntil(const std::function<bool(const PictureReading&)>& accept) {
    return QTest::qWaitFor(
        [&] {
          Instruments().FrameTick();
          const PictureReading& r = Instruments().Reading();
          return r.width > 0 && accept(r);
        },
        10000);
  }

  // The panel's table and readouts show exactly `m`, as the window formats them.
  void ExpectPanelShows(const FrameMeasurement& m) {
    const std::array<const ChannelStats*, 6> channels = {&m.y, &m.u, &m.v, &m.r, &m.g, &m.b};
    for (int c = 0; c < 6; ++c) {
      const ChannelStats& s = *channels[static_cast<std::size_t>(c)];
      SCOPED_TRACE(c);
      EXPECT_EQ(Panel().Cell(c, 0).toStdString(), Format("%.2f", s.mean));
      EXPECT_EQ(Panel().Cell(c, 1).toStdString(), Format("%.2f", s.sigma));
      EXPECT_EQ(Panel().Cell(c, 2).toStdString(), std::to_string(s.min));
      EXPECT_EQ(Panel().Cell(c, 3).toStdString(), std::to_string(s.max));
      EXPECT_EQ(Panel().Cell(c, 4).toStdString(), Format("%.2f%%", 100 * s.zeroShare));
      EXPECT_EQ(Panel().Cell(c, 5).toStdString(), Format("%.2f%%", 100 * s.fullShare));
    }
    EXPECT_TRUE(Panel().SnrText().endsWith(Q(Format("%.2f dB", m.snrY))))
        << Panel().SnrText().toStdString();
    EXPECT_TRUE(Panel().FocusText().endsWith(Q(Format("%.1f", m.focus))))
        << Panel().FocusText().toStdString();
  }
};

// Catches a window readout, a CLI line and a meter reading that differ on the same picture (each
// front end measuring in its own way, with another region or reference), a PSNR readout that is
// not the dB of the reading, and JSON figures rounded so that no exact comparison is possible.
TEST_F(MeasurementTest, WindowCliAndMeterAgreeOnOnePicture) {
  Open();
  const auto held = TestPatternFrame(kLayout720, kStill);
  const auto other = TestPatternFrame(kLayout720, kStill + 5);
  const fs::path reference = dir_ / "other.png";
  ASSERT_EQ(WriteSnapshot(reference.c_str(), other.data(), 1280, 720), 0);
  const FrameRegion region{101, 50, 400, 301};
  Instruments().SetRegion(region);
  ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return r.frameNumber >= 2; }));
  prompts_.fileAnswers = {reference.string()};
  Find<QPushButton>(kLoadReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil(
      [&](const PictureReading& r) { return r.referenceFromFile && r.region == region; }));

  ReferencePicture picture;
  ASSERT_TRUE(picture.LoadFile(reference.string(), 1280, 720).ok);
  FrameMeasure measure(1280);
  FrameMeasurement expected;
  measure.Measure(held.data(), 1280, 720, region, &picture, expected);
  const PictureReading reading = Instruments().Reading();
  ExpectPanelShows(expected);
  EXPECT_EQ(reading.measurement.y.mean, expected.y.mean);
  EXPECT_EQ(reading.measurement.psnrRgb, expected.psnrRgb);
  EXPECT_EQ(Panel().RegionText(), "区域: 101,50 400x301");
  EXPECT_EQ(Panel().ReferenceText(), "参考: 文件 1280x720");
  const QString psnr = Text(kPsnrReadoutId);
  EXPECT_EQ(psnr.toStdString(),
            Format("Y %.2f dB", expected.psnrY) + Format(" / RGB %.2f dB", expected.psnrRgb));

  // tessaro-cli measure on a board holding the same picture, with the same region and file.
  CliEnvironment env = DefaultCliEnvironment();
  env.open = [](const std::string& name, HostEndFrames frames) {
    SimConfig config;
    config.stillFrame = kStill;
    config.audio = false;
    return OpenAdapterByName(name, config, frames);
  };
  std::ostringstream out, err;
  const std::vector<std::string> args = {
      "measure",          "-i",        "sim", "--roi", "101,50,400,301", "--reference",
      reference.string(), "--seconds", "2",   "--json"};
  ASSERT_EQ(RunCliCommandLine(args, env, out, err), 0) << err.str();
  std::istringstream lines(out.str());
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::optional<testing::JsonLine> json = testing::JsonLine::Parse(line);
    ASSERT_TRUE(json.has_value()) << line;
    if (json->Raw("frame") == "null") continue;
    ++compared;
    const std::pair<const char*, const ChannelStats*> channels[] = {
        {"y", &reading.measurement.y}, {"u", &reading.measurement.u},
        {"v", &reading.measurement.v}, {"r", &reading.measurement.r},
        {"g", &reading.measurement.g}, {"b", &reading.measurement.b}};
    for (const auto& [name, s] : channels) {
      EXPECT_EQ(json->Number(std::string(name) + ".mean"), s->mean) << name;
      EXPECT_EQ(json->Number(std::string(name) + ".sigma"), s->sigma) << name;
      EXPECT_EQ(json->Number(std::string(name) + ".min"), s->min) << name;
      EXPECT_EQ(json->Number(std::string(name) + ".full_share"), s->fullShare) << name;
    }
    EXPECT_EQ(json->Number("snr_y"), reading.measurement.snrY);
    EXPECT_EQ(json->Number("focus"), reading.measurement.focus);
    EXPECT_EQ(json->Number("psnr_y"), reading.measurement.psnrY);
    EXPECT_EQ(json->Number("psnr_rgb"), reading.measurement.psnrRgb);
    EXPECT_EQ(json->Raw("region"), "[101,50,400,301]");
  }
  EXPECT_GE(compared, 1) << out.str();

  // The picture itself as the reference: identical, "∞"; cleared, the readout is empty again.
  Find<QPushButton>(kSetReferenceButtonId)->click();
  ASSERT_TRUE(
      TickUntil([](const PictureReading& r) { return r.referenceSet && !r.referenceFromFile; }));
  EXPECT_EQ(Text(kPsnrReadoutId).toStdString(), "Y \u221E / RGB \u221E");
  EXPECT_EQ(Panel().ReferenceText(), "参考: 画面 1280x720");
  Find<QPushButton>(kClearReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return !r.referenceSet; }));
  EXPECT_EQ(Text(kPsnrReadoutId), "");
  EXPECT_EQ(Panel().ReferenceText(), "参考: 无");
}

// Catches a window slider that reaches the board's register map but not its picture: with the
// simulated camera across a veth pair, the brightness slider at 255 lifts the mean of Y that
// the measurement panel reads from the chart well above brightness 0.
TEST_F(MeasurementTest, BrightnessSliderReachesThePictureOverAVeth) {
  testing::VethBoard board;
  SimConfig config = ProgramSimConfig();
  config.fps = 10;
  config.audio = false;
  if (!board.Start(config)) GTEST_SKIP() << testing::kNeedsNetAdmin;
  ASSERT_TRUE(board.Running()) << board.Error();
  MainWindowOptions options = MakeOptions();
  options.devices.reset();  // libpcap's own list: the pair's near end is on it
  window_ = std::make_unique<MainWindow>(std::move(options));
  Instruments().Stop();
  Find<QCheckBox>(kMeasureCheckId)->click();
  ASSERT_TRUE(window_->SelectAdapter(board.NearEnd()));
  window_->ToggleDevice();
  ASSERT_TRUE(window_->Session().IsOpen());
  window_->StartVideo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Session().Camera().known; }, 20000));
  window_->HandleTimer(kStatusTimerId);
  ASSERT_TRUE(window_->Session().HasDriver());
  auto meanAfter = [&](int value) {
    QSlider* slider = Slider(kBrightnessSliderId);
    slider->setValue(value);
    window_->ImageSettings()->ApplySlider(kEndScroll, slider);  // as at the drag's end
    const std::uint64_t sent = board.Board().CameraStatus().frames;
    double mean = -1;
    // A frame the board rendered after the write, two to be sure of its start.
    EXPECT_TRUE(TickUntil([&](const PictureReading& r) {
      mean = r.measurement.y.mean;
      return r.frameNumber > 0 && board.Board().CameraStatus().frames > sent + 2 &&
             r.sequence > 0 && r.measurement.y.count > 0 &&
             board.Board().Registers().Read(0x32FC) == static_cast<std::uint8_t>(value - 128);
    }));
    // The reading then holds two more frames later.
    const std::uint64_t now = board.Board().CameraStatus().frames;
    EXPECT_TRUE(TickUntil([&](const PictureReading& r) {
      mean = r.measurement.y.mean;
      return board.Board().CameraStatus().frames > now + 2;
    }));
    return mean;
  };
  const double dark = meanAfter(0);
  const double bright = meanAfter(255);
  EXPECT_GT(bright - dark, 40) << dark << " -> " << bright;
}

// Catches a refused reference file that replaces or drops the one held, or is not said in the
// status line in the window's language, and its refusal left standing after a good load.
TEST_F(MeasurementTest, ARefusedReferenceFileIsSaidAndChangesNothing) {
  Open();
  ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return r.frameNumber >= 2; }));
  Find<QPushButton>(kSetReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.referenceSet; }));
  const auto big = TestPatternFrame(kLayout1080, 3);
  const fs::path wrong = dir_ / "big.bmp";
  ASSERT_EQ(WriteSnapshot(wrong.c_str(), big.data(), 1920, 1080), 0);
  prompts_.fileAnswers = {wrong.string()};
  Find<QPushButton>(kLoadReferenceButtonId)->click();
  EXPECT_TRUE(
      window_->StatusLine().startsWith(QString::fromUtf8("参考未载入: ") + Q(wrong.string())))
      << window_->StatusLine().toStdString();
  EXPECT_TRUE(window_->StatusLine().contains("the picture is 1920x1080, the frame 1280x720"));
  window_->ToggleLanguage();
  EXPECT_TRUE(window_->StatusLine().startsWith("Reference not loaded: "))
      << window_->StatusLine().toStdString();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return !r.referenceProblem.empty(); }));
  EXPECT_TRUE(Instruments().Reading().referenceSet);
  EXPECT_FALSE(Instruments().Reading().referenceFromFile);
  EXPECT_EQ(Text(kPsnrReadoutId).toStdString(), "Y \u221E / RGB \u221E");
  // A cancelled dialog changes nothing and says nothing new.
  prompts_.fileAnswers = {std::nullopt};
  const QString said = window_->StatusLine();
  Find<QPushButton>(kLoadReferenceButtonId)->click();
  EXPECT_EQ(window_->StatusLine(), said);
  // A good file afterwards: the refusal is no longer true, so it leaves the line.
  const auto fits = TestPatternFrame(kLayout720, 3);
  const fs::path good = dir_ / "good.bmp";
  ASSERT_EQ(WriteSnapshot(good.c_str(), fits.data(), 1280, 720), 0);
  prompts_.fileAnswers = {good.string()};
  Find<QPushButton>(kLoadReferenceButtonId)->click();
  EXPECT_FALSE(window_->StatusLine().startsWith("Reference not loaded"))
      << window_->StatusLine().toStdString();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.referenceFromFile; }));
}

// Catches a frozen picture whose measurements and reference are the stream's (so that the PSNR of
// the frozen frame against itself is not infinite), and a thaw that keeps measuring it.
TEST_F(MeasurementTest, FrozenPictureIsWhatIsMeasuredAndTaken) {
  Open(false);  // the moving pattern: no two frames alike
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return Instruments().Inspected().width == 1280 && Instruments().Reading().frameNumber >= 2;
      },
      10000));
  Find<QPushButton>(kFreezeButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.held; }));
  Find<QPushButton>(kSetReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.referenceSet; }));
  EXPECT_EQ(Text(kPsnrReadoutId).toStdString(), "Y \u221E / RGB \u221E");
  FrameMeasure measure(1280);
  FrameMeasurement frozen;
  const InspectedFrame& shown = Instruments().Inspected();
  measure.Measure(shown.bytes.data(), 1280, 720, std::nullopt, nullptr, frozen);
  EXPECT_EQ(Instruments().Reading().measurement.y.mean, frozen.y.mean);
  EXPECT_EQ(Instruments().Reading().measurement.focus, frozen.focus);

  Find<QPushButton>(kFreezeButtonId)->click();
  ASSERT_TRUE(TickUntil(
      [](const PictureReading& r) { return !r.held && std::isfinite(r.measurement.psnrY); }));
  EXPECT_TRUE(Text(kPsnrReadoutId).endsWith(" dB")) << Text(kPsnrReadoutId).toStdString();
}

// Catches a Difference box that can be ticked without a reference (showing nothing to compare),
// one that stays ticked once the reference is cleared, and a difference picture that does not
// replace the picture (or does not go again when unticked).
TEST_F(MeasurementTest, DifferenceNeedsAReferenceAndReplacesThePicture) {
  SKIP_WITHOUT_DISPLAY();
  Open(true, true);
  QCheckBox* difference = Panel().Difference();
  ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return r.frameNumber >= 2; }));
  EXPECT_FALSE(difference->isEnabled());
  difference->setChecked(true);  // as a script or a stale state might
  EXPECT_FALSE(Instruments().DifferenceShown());
  EXPECT_FALSE(difference->isChecked());

  ASSERT_TRUE(QTest::qWaitFor([&] { return Area().PaintedFrames() >= 2; }, 5000));
  const QImage live = Area().GrabFrame();
  // The bars are bright somewhere in the picture; the difference of identical pictures is black.
  auto brightest = [](const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) most = std::max(most, qGray(image.pixel(x, y)));
    }
    return most;
  };
  ASSERT_GT(brightest(live), 100);

  Find<QPushButton>(kSetReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.referenceSet; }));
  EXPECT_TRUE(difference->isEnabled());
  difference->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return Instruments().DifferenceShown() && brightest(Area().GrabFrame()) < 8;
      },
      10000));

  difference->click();
  EXPECT_FALSE(Instruments().DifferenceShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return brightest(Area().GrabFrame()) > 100; }, 5000));

  difference->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return brightest(Area().GrabFrame()) < 8;
      },
      10000));
  Find<QPushButton>(kClearReferenceButtonId)->click();
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return !r.referenceSet; }));
  EXPECT_FALSE(difference->isEnabled());
  EXPECT_FALSE(difference->isChecked());
  EXPECT_FALSE(Instruments().DifferenceShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return brightest(Area().GrabFrame()) > 100; }, 5000));
}

struct DragCase {
  const VideoLayout* layout;
  VideoPresentation presentation;
};

class RegionDragTest : public MeasurementTest, public ::testing::WithParamInterface<DragCase> {};

// Catches a region that is not the frame pixels under the drag in some zoom mode or geometry
// (mapped through another rectangle than the picture's), an outline drawn elsewhere than around
// it (in either paint path), a measurement of another region, a drag that leaves a pin behind, a
// click that no longer pins, and a "Whole frame" that does not clear it.
TEST_P(RegionDragTest, EveryZoomModeSelectsWhatIsUnderThePointer) {
  SKIP_WITHOUT_DISPLAY();
  const VideoLayout& layout = *GetParam().layout;
  Open(true, true, layout, GetParam().presentation);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        Instruments().FrameTick();
        return Area().ShownWidth() == layout.width && Instruments().Reading().frameNumber >= 2;
      },
      20000));
  auto* zoom = Find<QComboBox>(kZoomComboId);
  for (ZoomMode mode :
       {ZoomMode::kFit, ZoomMode::kFitAspect, ZoomMode::kOne, ZoomMode::kTwo, ZoomMode::kFour}) {
    SCOPED_TRACE(::testing::Message() << layout.height << "p zoom " << static_cast<int>(mode));
    zoom->setCurrentIndex(static_cast<int>(mode));
    if (ZoomFactor(mode) != 0) Area().SetCentre(FramePoint{layout.width / 3, layout.height / 3});
    const ViewPlacement view = Area().View();
    ASSERT_FALSE(view.dest.Empty());
    // From a quarter into the picture to three quarters, and on past its bottom right edge.
    const Rect& d = view.dest;
    const int areaRight = std::min(d.right, Area().width()),
              areaBottom = std::min(d.bottom, Area().height());
    const QPoint from(d.left + (areaRight - d.left) / 4, d.top + (areaBottom - d.top) / 4);
    const QPoint to(d.left + 3 * (areaRight - d.left) / 4, d.top + 3 * (areaBottom - d.top) / 4);
    for (const QPoint end : {to, QPoint(Area().width() + 40, Area().height() + 40)}) {
      const std::optional<Rect> expected =
          FrameRectOfDrag(view, from.x(), from.y(), end.x(), end.y());
      ASSERT_TRUE(expected.has_value());
      SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, from);
      SendMouse(Area(), QEvent::MouseMove, Qt::LeftButton, (from + end) / 2);
      SendMouse(Area(), QEvent::MouseMove, Qt::LeftButton, end);
      SendMouse(Area(), QEvent::MouseButtonRelease, Qt::NoButton, end);
      const FrameRegion region{expected->left, expected->top, expected->Width(),
                               expected->Height()};
      ASSERT_EQ(Instruments().Region(), region);
      EXPECT_FALSE(Instruments().Pinned());
      // The outline runs around exactly the area pixels showing the region, in its colour.
      const QImage image = Area().GrabFrame();
      const Rect outline = Area().RegionOutline();
      ASSERT_EQ(outline, AreaRectOf(view, *expected));
      const double scale = Area().devicePixelRatio();
      if (outline.left >= 1 && outline.top < Area().height()) {
        EXPECT_EQ(image.pixelColor(static_cast<int>((outline.left - 1) * scale),
                                   static_cast<int>(outline.top * scale)),
                  QColor::fromRgb(kRegionColour));
      }
      ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return r.region == region; }));
      EXPECT_EQ(Instruments().Reading().measurement.region, region);
    }
  }
  // A click without a drag still pins the pixel under it.
  zoom->setCurrentIndex(static_cast<int>(ZoomMode::kFit));
  const QPoint at = Area().rect().center();
  SendMouse(Area(), QEvent::MouseButtonPress, Qt::LeftButton, at);
  SendMouse(Area(), QEvent::MouseButtonRelease, Qt::NoButton, at);
  EXPECT_TRUE(Instruments().Pinned());

  Find<QPushButton>(kWholeFrameButtonId)->click();
  EXPECT_FALSE(Instruments().Region().has_value());
  Area().GrabFrame();
  EXPECT_TRUE(Area().RegionOutline().Empty());
  ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return !r.region; }));
  EXPECT_EQ(Instruments().Reading().measurement.region,
            (FrameRegion{0, 0, layout.width, layout.height}));
  EXPECT_EQ(Panel().RegionText(), "区域: 整帧");
}

INSTANTIATE_TEST_SUITE_P(Geometries, RegionDragTest,
                         ::testing::Values(DragCase{&kLayout720, VideoPresentation::kSoftware},
                                           DragCase{&kLayout1080, VideoPresentation::kSoftware},
                                           DragCase{&kLayout720, VideoPresentation::kOpenGl},
                                           DragCase{&kLayout1080, VideoPresentation::kOpenGl}),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param.layout->height) + "p" +
                                  (paramInfo.param.presentation == VideoPresentation::kOpenGl
                                       ? "OpenGl"
                                       : "Software");
                         });

// Catches a measurement control that stays in one language, a panel that renames the specified
// "PSNR:" label, and a tooltip of the region's button that does not say how a region is chosen.
TEST_F(MeasurementTest, PanelFollowsTheLanguage) {
  Open();
  ASSERT_TRUE(TickUntil([&](const PictureReading& r) { return r.frameNumber >= 2; }));
  auto* measure = Find<QCheckBox>(kMeasureCheckId);
  auto* whole = Find<QPushButton>(kWholeFrameButtonId);
  auto* set = Find<QPushButton>(kSetReferenceButtonId);
  auto* reset = Find<QPushButton>(kResetPeakButtonId);
  EXPECT_EQ(measure->text(), QString::fromUtf8("测量"));
  EXPECT_EQ(set->text(), QString::fromUtf8("设为参考"));
  EXPECT_TRUE(whole->toolTip().contains(QString::fromUtf8("拖动")));
  EXPECT_TRUE(Panel().SnrText().startsWith(QString::fromUtf8("信噪比 (Y): ")));
  window_->ToggleLanguage();
  EXPECT_EQ(measure->text(), "Measure");
  EXPECT_EQ(set->text(), "Set reference");
  EXPECT_EQ(reset->text(), "Reset peak");
  EXPECT_EQ(Find<QPushButton>(kLoadReferenceButtonId)->text(), "Load reference...");
  EXPECT_EQ(Panel().Difference()->text(), "Difference");
  EXPECT_TRUE(whole->toolTip().startsWith("Drag on the picture")) << whole->toolTip().toStdString();
  EXPECT_TRUE(Panel().SnrText().startsWith("SNR (Y): "));
  EXPECT_EQ(Panel().RegionText(), "Region: whole frame");
  EXPECT_EQ(Panel().ReferenceText(), "Reference: none");
  bool psnrLabel = false;
  for (QLabel* label : window_->findChildren<QLabel*>())
    psnrLabel = psnrLabel || label->text() == "PSNR:";
  EXPECT_TRUE(psnrLabel);

  // Reset peak starts the peak and the chart again.
  ASSERT_TRUE(TickUntil([](const PictureReading& r) { return r.history.size() >= 3; }));
  const std::size_t before = Instruments().Reading().history.size();
  reset->click();
  ASSERT_TRUE(
      TickUntil([&](const PictureReading& r) { return r.hasPeak && r.history.size() < before; }));
  EXPECT_EQ(Panel().PeakText().toStdString(),
            Format("Peak: %.1f", Instruments().Reading().measurement.focus));
  EXPECT_EQ(Panel().Chart()->Shown().size(), Instruments().Reading().history.size());
}

}  // namespace
}  // namespace tessaro

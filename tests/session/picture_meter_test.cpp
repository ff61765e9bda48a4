// The picture meter on the simulated board holding one picture: its readings against the kernels
// on the same frame, the region and the reference changed from other threads while it measures,
// refused references that keep the old one, the refresh period and the display thread's copies
// counted, a held frame, the difference picture, and the tap gone once it stops.
#include "session/picture_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "session/bench_session.h"
#include "sim/test_pattern.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kStill = 5;  // the pattern's frame the board holds

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
  const auto end = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

FrameMeasurement Expected(const std::vector<std::uint8_t>& frame, const VideoLayout& layout,
                          std::optional<FrameRegion> region,
                          const ReferencePicture* reference = nullptr) {
  FrameMeasure measure(layout.width);
  FrameMeasurement m;
  measure.Measure(frame.data(), layout.width, layout.height, region, reference, m);
  return m;
}

void ExpectSame(const ChannelStats& a, const ChannelStats& b, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.mean, b.mean);
  EXPECT_EQ(a.sigma, b.sigma);
  EXPECT_EQ(a.min, b.min);
  EXPECT_EQ(a.max, b.max);
  EXPECT_EQ(a.atZero, b.atZero);
  EXPECT_EQ(a.atFull, b.atFull);
}

void ExpectSame(const FrameMeasurement& a, const FrameMeasurement& b) {
  EXPECT_EQ(a.region, b.region);
  ExpectSame(a.y, b.y, "Y");
  ExpectSame(a.u, b.u, "U");
  ExpectSame(a.v, b.v, "V");
  ExpectSame(a.r, b.r, "R");
  ExpectSame(a.g, b.g, "G");
  ExpectSame(a.b, b.b, "B");
  EXPECT_EQ(a.snrY, b.snrY);
  EXPECT_EQ(a.focus, b.focus);
  EXPECT_EQ(a.focusPixels, b.focusPixels);
  EXPECT_EQ(a.psnrBasis, b.psnrBasis);
  EXPECT_EQ(a.psnrY, b.psnrY);
  EXPECT_EQ(a.psnrRgb, b.psnrRgb);
}

class PictureMeterTest : public ::testing::Test {
 protected:
  // The simulated board holding pattern frame kStill, open and streaming.
  void Open(const VideoLayout& layout = kLayout720, int fps = 30) {
    layout_ = &layout;
    SessionOptions options;
    options.simConfig.layout = &layout;
    options.simConfig.fps = fps;
    options.simConfig.audio = false;
    options.simConfig.stillFrame = kStill;
    session_ = std::make_unique<BenchSession>(std::move(options));
    ASSERT_TRUE(session_->Open("sim").Ok());
    ASSERT_TRUE(session_->StartVideo().Ok());
    frame_ = TestPatternFrame(layout, kStill);
  }

  void TearDown() override {
    meter_.reset();
    session_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  const fs::path& Dir() {
    if (dir_.empty()) {
      char pattern[] = "/tmp/tessaro-meter-XXXXXX";
      dir_ = ::mkdtemp(pattern);
    }
    return dir_;
  }

  // The next reading for which `accept` holds; a complete frame of the stream (the first one
  // after a start lacks its last row) unless asked otherwise.
  PictureReading WaitReading(const std::function<bool(const PictureReading&)>& accept = {}) {
    PictureReading reading;
    const bool got = WaitFor([&] {
      meter_->Latest(reading);
      return reading.width > 0 && (reading.held || reading.frameNumber >= 2) &&
             (!accept || accept(reading));
    });
    EXPECT_TRUE(got) << "no such reading";
    return reading;
  }

  const VideoLayout* layout_ = nullptr;
  std::unique_ptr<BenchSession> session_;
  std::unique_ptr<PictureMeter> meter_;
  std::vector<std::uint8_t> frame_;
  fs::path dir_;
};

// Catches a reading of another frame or region than the one asked for, a region applied late
// or not at all, and figures that differ from the kernels' on the same bytes.
TEST_F(PictureMeterTest, ReadingsAreTheKernelsFiguresOfTheFrameShown) {
  Open();
  meter_ = std::make_unique<PictureMeter>(*session_);
  PictureReading whole = WaitReading();
  EXPECT_EQ(whole.width, 1280);
  EXPECT_EQ(whole.height, 720);
  EXPECT_FALSE(whole.region.has_value());
  ExpectSame(whole.measurement, Expected(frame_, *layout_, std::nullopt));
  EXPECT_FALSE(whole.referenceSet);
  EXPECT_EQ(whole.measurement.psnrBasis, PsnrBasis::kNone);
  EXPECT_EQ(PsnrReadoutText(whole.measurement), "");

  const FrameRegion region{101, 37, 333, 211};
  meter_->SetRegion(region);
  EXPECT_EQ(meter_->Region(), region);
  const PictureReading part =
      WaitReading([&](const PictureReading& r) { return r.region == region; });
  ExpectSame(part.measurement, Expected(frame_, *layout_, region));
  EXPECT_TRUE(part.hasPeak);
  EXPECT_EQ(part.focusPeak, part.measurement.focus);  // one picture: the peak is its score
  EXPECT_FALSE(part.history.empty());

  meter_->SetRegion(std::nullopt);
  whole = WaitReading([](const PictureReading& r) { return !r.region; });
  ExpectSame(whole.measurement, Expected(frame_, *layout_, std::nullopt));
}

// Catches a reference that is not the frame (PSNR finite on the same picture), a file reference
// read in the wrong basis, a refused file that drops or replaces the reference held before, and
// a refusal that is not said, with its kind.
TEST_F(PictureMeterTest, RefusedReferencesKeepTheOldOne) {
  Open();
  meter_ = std::make_unique<PictureMeter>(*session_);
  // Before any frame there is nothing to take and no size to check a file against.
  EXPECT_EQ(meter_->SetReferenceFromLatest().Kind(), FailureKind::kState);
  EXPECT_EQ(meter_->LoadReference("/nonexistent.png").Kind(), FailureKind::kState);
  WaitReading();

  ASSERT_TRUE(meter_->SetReferenceFromLatest().Ok());
  PictureReading r = WaitReading([](const PictureReading& x) { return x.referenceSet; });
  EXPECT_EQ(r.measurement.psnrBasis, PsnrBasis::kFrameY);
  EXPECT_TRUE(std::isinf(r.measurement.psnrY) && r.measurement.psnrY > 0);
  EXPECT_TRUE(std::isinf(r.measurement.psnrRgb));
  EXPECT_EQ(PsnrReadoutText(r.measurement), "Y \u221E / RGB \u221E");
  EXPECT_FALSE(r.referenceFromFile);

  const fs::path wrongSize = Dir() / "big.bmp";
  const auto big = TestPatternFrame(kLayout1080, 1);
  ASSERT_EQ(WriteSnapshot(wrongSize.c_str(), big.data(), 1920, 1080), 0);
  const fs::path text = Dir() / "notes.png";
  { std::ofstream(text) << "not a picture\n"; }
  struct Refusal {
    fs::path path;
    FailureKind kind;
    std::string words;
  };
  for (const Refusal& bad :
       {Refusal{Dir() / "missing.png", FailureKind::kFile, "No such file"},
        Refusal{wrongSize, FailureKind::kInvalid, "the picture is 1920x1080, the frame 1280x720"},
        Refusal{text, FailureKind::kInvalid, "not a BMP or PNG picture"}}) {
    SCOPED_TRACE(bad.path.string());
    const Result<void> refused = meter_->LoadReference(bad.path.string());
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Kind(), bad.kind);
    EXPECT_NE(refused.Reason().find(bad.path.string()), std::string::npos) << refused.Reason();
    EXPECT_NE(refused.Reason().find(bad.words), std::string::npos) << refused.Reason();
    r = WaitReading(
        [&](const PictureReading& x) { return x.referenceProblem == refused.Reason(); });
    EXPECT_TRUE(r.referenceSet);
    EXPECT_FALSE(r.referenceFromFile);
    EXPECT_EQ(r.measurement.psnrBasis, PsnrBasis::kFrameY);
    EXPECT_TRUE(std::isinf(r.measurement.psnrY));
  }

  // Another picture of the right size, from a file: compared in the luma of R, G, B.
  const fs::path other = Dir() / "other.png";
  const auto otherFrame = TestPatternFrame(kLayout720, kStill + 3);
  ASSERT_EQ(WriteSnapshot(other.c_str(), otherFrame.data(), 1280, 720), 0);
  ASSERT_TRUE(meter_->LoadReference(other.string()).Ok());
  r = WaitReading([](const PictureReading& x) { return x.referenceFromFile; });
  ReferencePicture expected;
  ASSERT_TRUE(expected.LoadFile(other.string(), 1280, 720).ok);
  ExpectSame(r.measurement, Expected(frame_, *layout_, std::nullopt, &expected));
  EXPECT_EQ(r.measurement.psnrBasis, PsnrBasis::kRgbLuma);
  EXPECT_TRUE(std::isfinite(r.measurement.psnrY));
  EXPECT_EQ(r.referenceProblem, "");

  meter_->ClearReference();
  r = WaitReading([](const PictureReading& x) { return !x.referenceSet; });
  EXPECT_EQ(r.measurement.psnrBasis, PsnrBasis::kNone);
}

// Catches a region or reference torn between the reading and its measurement when front ends
// change them while the worker measures (ThreadSanitizer watches the same run for races).
TEST_F(PictureMeterTest, ChangesFromOtherThreadsWhileMeasuring) {
  Open(kLayout720, 60);
  meter_ = std::make_unique<PictureMeter>(*session_, 5ms);
  WaitReading();
  const std::vector<std::optional<FrameRegion>> regions = {std::nullopt, FrameRegion{0, 0, 64, 64},
                                                           FrameRegion{500, 300, 200, 100},
                                                           FrameRegion{1200, 700, 200, 100}};
  std::atomic<bool> done{false};
  std::thread regionSetter([&] {
    for (int i = 0; !done.load(); ++i) {
      meter_->SetRegion(regions[static_cast<std::size_t>(i) % regions.size()]);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread referenceSetter([&] {
    for (int i = 0; !done.load(); ++i) {
      if (i % 3 == 0) {
        meter_->ClearReference();
      } else if (i % 3 == 1) {
        (void)meter_->SetReferenceFromLatest();
      } else {
        EXPECT_TRUE(meter_->SetReferenceFromFrame(frame_, 1280, 720).Ok());
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  PictureReading reading;
  int checked = 0;
  // A second and a half of changes at least, and as long as a starved machine takes to measure
  // enough readings under them.
  const auto start = Clock::now();
  while ((Clock::now() < start + 1500ms || checked <= 20) && Clock::now() < start + 30s) {
    if (meter_->Latest(reading) && reading.width > 0) {
      ++checked;
      // The region and the reference a reading names are the ones its figures were made with.
      ASSERT_EQ(reading.measurement.region,
                ClampRegion(reading.region, reading.width, reading.height));
      ASSERT_EQ(reading.measurement.psnrBasis == PsnrBasis::kFrameY, reading.referenceSet);
    } else {
      std::this_thread::sleep_for(1ms);  // the cores are for the threads under test
    }
  }
  done.store(true);
  regionSetter.join();
  referenceSetter.join();
  EXPECT_GT(checked, 20);

  // Settled, the last orders hold.
  const FrameRegion last{10, 20, 30, 40};
  meter_->SetRegion(last);
  ASSERT_TRUE(meter_->SetReferenceFromFrame(frame_, 1280, 720).Ok());
  reading =
      WaitReading([&](const PictureReading& r) { return r.region == last && r.referenceSet; });
  ReferencePicture reference;
  reference.SetFromFrame(frame_.data(), 1280, 720);
  ExpectSame(reading.measurement, Expected(frame_, *layout_, last, &reference));
}

// Catches a meter that copies more often than it refreshes (every frame shown, or again while
// a copy is outstanding), measures a copy twice or not at all, or keeps copying when paused.
TEST_F(PictureMeterTest, OneCopyPerRefreshAndNoneWhenPaused) {
  Open(kLayout720, 30);
  const auto start = Clock::now();
  meter_ = std::make_unique<PictureMeter>(*session_, 250ms);
  ASSERT_TRUE(WaitFor([&] { return meter_->Counts().copies >= 4; }));
  const MeterCounts counts = meter_->Counts();
  const auto elapsed = Clock::now() - start;
  const auto refreshes = static_cast<std::uint64_t>(elapsed / 250ms) + 1;
  EXPECT_LE(counts.copies, counts.requests);
  EXPECT_LE(counts.requests, refreshes);
  // A copy is of a frame shown; that it is one per refresh, not one per frame, the two checks
  // above say whatever the board's rate (a starved machine shows fewer frames than 30 a second).
  EXPECT_LE(counts.copies, counts.framesShown);
  ASSERT_TRUE(WaitFor([&] { return meter_->Counts().measurements >= counts.copies; }));

  meter_->SetRunning(false);
  // A copy asked for just before may still be under way in the frame being shown; once the
  // display thread has offered the next frame it is done. Frames, not time, measure the pause:
  // a starved machine shows few of them a second.
  const std::uint64_t atPause = meter_->Counts().framesShown;
  ASSERT_TRUE(WaitFor([&] { return meter_->Counts().framesShown > atPause + 1; }));
  const MeterCounts paused = meter_->Counts();
  ASSERT_TRUE(WaitFor([&] { return meter_->Counts().framesShown >= paused.framesShown + 15; }))
      << "the frames go on being shown while the meter is paused";
  const MeterCounts later = meter_->Counts();
  EXPECT_EQ(later.copies, paused.copies);
  EXPECT_EQ(later.requests, paused.requests);

  meter_->SetRunning(true);
  ASSERT_TRUE(WaitFor([&] { return meter_->Counts().copies > later.copies; }));
}

// Catches a held frame that is not what is measured (the stream's frames taken instead), a
// stream still copied while a frame is held, and a release that does not go back to the stream.
TEST_F(PictureMeterTest, AHeldFrameIsMeasuredInsteadOfTheStream) {
  Open();
  meter_ = std::make_unique<PictureMeter>(*session_);
  WaitReading();
  const auto held = TestPatternFrame(kLayout720, kStill + 11);
  ASSERT_TRUE(meter_->HoldFrame(held, 1280, 720).Ok());
  PictureReading r = WaitReading([](const PictureReading& x) { return x.held; });
  ExpectSame(r.measurement, Expected(held, *layout_, std::nullopt));
  const std::uint64_t copies = meter_->Counts().copies;
  // A region changed while held measures the held frame again, at once.
  const FrameRegion region{16, 16, 512, 64};
  meter_->SetRegion(region);
  r = WaitReading([&](const PictureReading& x) { return x.region == region; });
  EXPECT_TRUE(r.held);
  ExpectSame(r.measurement, Expected(held, *layout_, region));
  std::this_thread::sleep_for(400ms);
  EXPECT_LE(meter_->Counts().copies, copies + 1);  // one asked for before the hold may land

  EXPECT_FALSE(meter_->HoldFrame(std::span(held).first(100), 1280, 720).Ok());
  meter_->ReleaseFrame();
  r = WaitReading([](const PictureReading& x) { return !x.held; });
  ExpectSame(r.measurement, Expected(frame_, *layout_, region));
}

// Catches a difference picture made without a reference, one that is not |live - reference|
// times the gain, and one that keeps coming after it was turned off.
TEST_F(PictureMeterTest, DifferencePictureAgainstTheReference) {
  Open();
  meter_ = std::make_unique<PictureMeter>(*session_);
  meter_->SetDifference(true, 4);
  PictureReading r = WaitReading();
  EXPECT_FALSE(r.differenceReady);
  InspectedFrame picture;
  EXPECT_FALSE(meter_->TakeDifference(picture));

  const auto other = TestPatternFrame(kLayout720, kStill + 1);  // the bars 4 pixels further
  ASSERT_TRUE(meter_->SetReferenceFromFrame(other, 1280, 720).Ok());
  r = WaitReading([](const PictureReading& x) { return x.differenceReady; });
  ASSERT_TRUE(meter_->TakeDifference(picture));
  ASSERT_EQ(picture.width, 1280);
  ASSERT_EQ(picture.height, 720);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < 1280 * 720; ++i) {
    const int expected = std::min(255, 4 * std::abs(frame_[2 * i + 1] - other[2 * i + 1]));
    ASSERT_EQ(picture.bytes[2 * i + 1], expected) << "pixel " << i;
    ASSERT_EQ(picture.bytes[2 * i], 128);
    lit += expected > 0;
  }
  EXPECT_GT(lit, 1000u);

  meter_->SetDifference(false);
  r = WaitReading([](const PictureReading& x) { return !x.differenceReady; });
  (void)meter_->TakeDifference(picture);  // one made before the order took effect
  const std::uint64_t taken = picture.sequence;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(meter_->TakeDifference(picture));
  EXPECT_EQ(picture.sequence, taken);
}

// Catches a meter whose tap stays with the session after Stop (the display thread would call
// into a meter that is going), and a Stop that cannot be repeated.
TEST_F(PictureMeterTest, StopLetsGoOfTheShownFrames) {
  Open();
  meter_ = std::make_unique<PictureMeter>(*session_);
  WaitReading();
  meter_->Stop();
  const MeterCounts stopped = meter_->Counts();
  const int frames = session_->FrameCount();
  ASSERT_TRUE(WaitFor([&] { return session_->FrameCount() >= frames + 5; }));
  EXPECT_EQ(meter_->Counts().framesShown, stopped.framesShown);
  meter_->Stop();
  meter_.reset();
}

// Catches a PSNR readout that rounds otherwise than to two decimals, misses "∞" for an identical
// picture, or says something while there is no PSNR.
TEST(PsnrReadout, TextOfEachCase) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PsnrBasis basis;
    double y, rgb;
    std::string text;
  };
  for (const Case& c : {Case{PsnrBasis::kNone, 30, 30, ""},
                        Case{PsnrBasis::kFrameY, 38.214, 36.896, "Y 38.21 dB / RGB 36.90 dB"},
                        Case{PsnrBasis::kFrameY, inf, inf, "Y \u221E / RGB \u221E"},
                        Case{PsnrBasis::kRgbLuma, inf, 51.1449, "Y \u221E / RGB 51.14 dB"}}) {
    FrameMeasurement m;
    m.psnrBasis = c.basis;
    m.psnrY = c.y;
    m.psnrRgb = c.rgb;
    EXPECT_EQ(PsnrReadoutText(m), c.text);
  }
}

}  // namespace
}  // namespace tessaro

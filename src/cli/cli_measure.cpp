// measure: the picture meter's figures once a second (a replay's frame by frame), as text or
// JSON lines, for a region and against a reference snapshot.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "cli/cli_commands.h"
#include "cli/output_stream.h"
#include "session/picture_meter.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// The version of measure's JSON lines; raised when a key changes its meaning.
constexpr int kMeasureSchema = 1;

// An exact double, as the script reading it gets it back: 17 significant digits. JSON has no
// infinity, so those are the strings "inf" and "-inf".
std::string JsonDouble(double value) {
  if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
  // Unlike infinity, a value that is not a number has no string form here. printf would write a
  // bare nan, which no JSON parser accepts.
  if (std::isnan(value)) return "null";
  // The longest text %.17g gives is 24 characters, as in -2.2250738585072014e-308, so 32 leaves
  // room for the closing zero. A plain 0.1 comes out as 0.10000000000000001.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Returns one nested object without a newline, for JsonLine to put behind a channel's key. The
// mean, sigma and shares go through JsonDouble, so an infinity or NaN among them still leaves the
// line parseable.
std::string JsonChannel(const ChannelStats& s) {
  return "{\"count\":" + std::to_string(s.count) + ",\"mean\":" + JsonDouble(s.mean) +
         ",\"sigma\":" + JsonDouble(s.sigma) + ",\"min\":" + std::to_string(s.min) +
         ",\"max\":" + std::to_string(s.max) + ",\"at_zero\":" + std::to_string(s.atZero) +
         ",\"at_full\":" + std::to_string(s.atFull) + ",\"zero_share\":" + JsonDouble(s.zeroShare) +
         ",\"full_share\":" + JsonDouble(s.fullShare) + "}";
}

// The quotes are part of the returned text because JsonLine inserts it as it is. That lets the
// missing basis be a bare null instead of the string "null".
const char* BasisName(PsnrBasis basis) {
  switch (basis) {
    case PsnrBasis::kFrameY:
      return "\"frame-y\"";
    case PsnrBasis::kRgbLuma:
      return "\"rgb-luma\"";
    case PsnrBasis::kNone:
      break;
  }
  return "null";
}

std::string JsonLine(const PictureReading& r, double seconds) {
  const FrameMeasurement& m = r.measurement;
  const bool psnr = m.psnrBasis != PsnrBasis::kNone;
  std::string line =
      "{\"schema\":" + std::to_string(kMeasureSchema) + ",\"seconds\":" + JsonDouble(seconds) +
      ",\"frame\":" + std::to_string(r.frameNumber) + ",\"width\":" + std::to_string(r.width) +
      ",\"height\":" + std::to_string(r.height) + ",\"region\":[" + std::to_string(m.region.x) +
      "," + std::to_string(m.region.y) + "," + std::to_string(m.region.width) + "," +
      std::to_string(m.region.height) + "]";
  const std::pair<const char*, const ChannelStats*> channels[] = {
      {"y", &m.y}, {"u", &m.u}, {"v", &m.v}, {"r", &m.r}, {"g", &m.g}, {"b", &m.b}};
  for (const auto& [name, stats] : channels)
    line.append(",\"").append(name).append("\":").append(JsonChannel(*stats));
  line += ",\"snr_y\":" + JsonDouble(m.snrY) + ",\"focus\":" + JsonDouble(m.focus) +
          ",\"focus_pixels\":" + std::to_string(m.focusPixels) +
          ",\"focus_peak\":" + (r.hasPeak ? JsonDouble(r.focusPeak) : std::string("null")) +
          ",\"row_banding\":" + JsonDouble(m.rowBanding) +
          ",\"psnr_basis\":" + BasisName(m.psnrBasis) +
          ",\"psnr_y\":" + (psnr ? JsonDouble(m.psnrY) : "null") +
          ",\"psnr_rgb\":" + (psnr ? JsonDouble(m.psnrRgb) : "null") + "}\n";
  return line;
}

// "123.45" for a measurement's figure in the text lines; the JSON lines keep every digit.
std::string Fixed(double value, int decimals = 2) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The shares are fractions and are shown as percentages, zero end first: zeroShare 0.0125 with
// fullShare 0 reads "clipped 1.25%/0.00%".
std::string TextChannel(const char* name, const ChannelStats& s) {
  return std::string(name) + " mean " + Fixed(s.mean) + " sigma " + Fixed(s.sigma) + " min " +
         std::to_string(s.min) + " max " + std::to_string(s.max) + " clipped " +
         Fixed(100 * s.zeroShare) + "%/" + Fixed(100 * s.fullShare) + "%";
}

std::string TextLine(const PictureReading& r) {
  const FrameMeasurement& m = r.measurement;
  std::string line = "frame " + std::to_string(r.frameNumber) + " " + std::to_string(r.width) +
                     "x" + std::to_string(r.height) + " region " + std::to_string(m.region.x) +
                     "," + std::to_string(m.region.y) + "," + std::to_string(m.region.width) + "," +
                     std::to_string(m.region.height);
  const std::pair<const char*, const ChannelStats*> channels[] = {
      {"Y", &m.y}, {"U", &m.u}, {"V", &m.v}, {"R", &m.r}, {"G", &m.g}, {"B", &m.b}};
  for (const auto& [name, stats] : channels) line += " | " + TextChannel(name, *stats);
  line += " | SNR Y " + Fixed(m.snrY) + " dB | focus " + Fixed(m.focus, 1) + " peak " +
          (r.hasPeak ? Fixed(r.focusPeak, 1) : std::string("-")) + " | row banding " +
          Fixed(m.rowBanding);
  if (m.psnrBasis != PsnrBasis::kNone) line += " | PSNR " + PsnrReadoutText(m);
  return line + '\n';
}

// A region may touch the edge: x 1800 with width 120 fits a frame 1920 wide, x 1801 does not. The
// sums are made in long long because a large offset plus a width could overflow an int.
bool Fits(const FrameRegion& region, int width, int height) {
  return static_cast<long long>(region.x) + region.width <= width &&
         static_cast<long long>(region.y) + region.height <= height;
}

std::string RegionText(const FrameRegion& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

}  // namespace

int RunMeasure(const CommandContext& c) {
  const CliArgs& args = c.args;
  if (Result<void> placed = PlaceReplay(c, args.frames); !placed.Ok())
    return c.Fail(placed.Reason());
  if (args.mtf || args.chart) {
    if (!args.referencePath.empty())
      return c.Fail("--reference goes with the picture figures, not with --mtf or --chart");
    return RunMeasureQuality(c);
  }
  const auto start = Clock::now();
  // A reference that cannot be read is refused before the video starts; its size and kind are
  // known once a frame came.
  if (!args.referencePath.empty()) {
    std::string why;
    const int fd = OpenRegularFileDescriptor(args.referencePath, &why);
    if (fd < 0) return c.Fail("cannot use the reference " + args.referencePath + ": " + why);
    ::close(fd);
  }
  // A replay plays at the disk's pace, not the board's: it is measured frame by frame as it
  // plays, each frame's reading printed, and its last reading comes before the end.
  const bool replay = c.session.ReadOnly();
  PictureMeter meter(c.session, kMeterWindowPeriod);
  if (replay) meter.MeasureEveryFrame();
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) return c.Fail(started.Reason());

  // The region and the reference go to the meter once the first reading gives the geometry; a
  // line is printed only from readings made with both.
  bool configured = args.referencePath.empty() && !args.roi;
  std::string refusal;
  auto configure = [&](const PictureReading& reading) {
    if (configured || reading.width == 0) return;
    configured = true;
    if (args.roi && !Fits(*args.roi, reading.width, reading.height)) {
      refusal = "the region " + RegionText(*args.roi) + " reaches past the " +
                std::to_string(reading.width) + "x" + std::to_string(reading.height) + " frame";
      return;
    }
    meter.SetRegion(args.roi);
    if (!args.referencePath.empty()) {
      if (Result<void> loaded =
              meter.LoadReference(args.referencePath, reading.width, reading.height);
          !loaded.Ok()) {
        refusal = "cannot use the reference " + loaded.Reason();
      }
    }
  };
  auto current = [&](const PictureReading& reading) {
    return configured && reading.width > 0 && reading.region == args.roi &&
           (args.referencePath.empty() || reading.referenceFromFile);
  };

  PictureReading reading;
  std::uint64_t lastFrame = 0;
  std::uint64_t printed = 0;
  bool outputLost = false;
  bool troubled = false;
  // Prints `reading` when it is a new frame's; false when the region no longer fits.
  auto print = [&](const PictureReading& r) {
    if (!current(r) || r.frameNumber == lastFrame) return true;
    // The stream may switch to another geometry under a region that fitted the first.
    if (args.roi && !Fits(*args.roi, r.width, r.height)) {
      refusal = "the region " + RegionText(*args.roi) + " reaches past the " +
                std::to_string(r.width) + "x" + std::to_string(r.height) + " frame";
      return false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lastFrame = r.frameNumber;
    c.out << (args.json ? JsonLine(r, seconds) : TextLine(r));
    ++printed;
    return true;
  };
  auto stop = [&] { return c.Interrupted() || ReplayOver(c) || !refusal.empty(); };
  const auto limit = start + std::chrono::seconds(args.seconds);
  std::optional<Clock::time_point> endedAt;
  while (replay && !c.Interrupted() && refusal.empty() &&
         (args.seconds == 0 || Clock::now() < limit)) {
    // Read before the last look: a frame shown before the end is measured after it.
    const bool ended = ReplayOver(c);
    const bool fresh = meter.Latest(reading);
    if (!configured && fresh) configure(reading);
    if (fresh && !print(reading)) break;
    PrintEvents(c, troubled);
    c.out.flush();
    if (!c.out.good()) {
      outputLost = true;
      break;
    }
    // The end: once the last frame shown was measured (configured, in a current reading); a
    // meter that falls that far behind is not waited for without end.
    if (ended && !endedAt) endedAt = Clock::now();
    if (ended && (meter.LastOfferedFrame() == 0 ||
                  (current(reading) && reading.frameNumber == meter.LastOfferedFrame()) ||
                  Clock::now() - *endedAt > std::chrono::seconds(5))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int tick = 1; !replay && (args.seconds == 0 || tick <= args.seconds); ++tick) {
    const auto due = start + std::chrono::seconds(tick);
    while (!stop() && Clock::now() < due) {
      if (!configured && meter.Latest(reading)) configure(reading);
      std::this_thread::sleep_for(
          std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
    }
    PrintEvents(c, troubled);
    if (stop()) break;
    meter.Latest(reading);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (current(reading) && reading.frameNumber != lastFrame) {
      if (!print(reading)) break;
    } else if (args.json) {
      c.out << "{\"schema\":" << kMeasureSchema << ",\"seconds\":" << JsonDouble(seconds)
            << ",\"frame\":null}\n";
    } else {
      c.out << "no frame measured in the last second\n";
    }
    c.out.flush();
    if (!c.out.good()) {
      outputLost = true;
      break;
    }
  }
  const LinkCondition atEnd = c.session.Condition();
  const bool over = ReplayOver(c);
  c.session.StopVideo();
  meter.Stop();
  if (outputLost) return c.Fail("writing to standard output failed: " + OutputFailure(c.out));
  if (!refusal.empty()) return c.Fail(refusal);
  if (const int result = StreamEndResult(c, atEnd); result != kExitOk) return result;
  const int ran = static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count());
  if (c.Interrupted() && args.seconds != 0) {
    return c.Fail("interrupted after " + std::to_string(ran) + " of " +
                  std::to_string(args.seconds) + " seconds");
  }
  // A run without a single figure is no measurement, whatever ended it.
  if (printed == 0) {
    return c.Fail(over ? "the stream ended before a frame was measured"
                  : c.Interrupted()
                      ? "interrupted before a frame was measured"
                      : "no frame came to measure in " + std::to_string(ran) + " seconds");
  }
  return kExitOk;
}

}  // namespace tessaro

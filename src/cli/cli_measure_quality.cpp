// measure --mtf and --chart: the slanted-edge MTF and the colour checker's error of the region,
// from the newest frame once a second, as text or JSON lines.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_json.h"
#include "cli/output_stream.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "session/frame_feed.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// The version of these lines' keys.
constexpr int kQualitySchema = 1;

// JSON has no NaN or infinity, so a value that is not finite becomes null. Seventeen significant
// digits let a reader get the same double back: 0.1 goes out as 0.10000000000000001. The longest
// such text is 24 characters, so 32 bytes hold it with its end.
std::string Number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Joined by appending: GCC 12 at -O3 warns falsely (restrict) on chains of "literal" + string.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out.append(p);
  return out;
}

// The text form's counterpart of Number: rounded for reading, with a dash where no finite value
// exists. 12.346 with 2 decimals gives 12.35.
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Returns a fragment, not a whole object: it starts with a comma because RunMeasureQuality appends
// it to an object it has already opened and closes later. A failed measurement keeps the value
// keys as null and gives the reason in mtf_problem; the edge key comes with a success only.
std::string MtfJson(const EdgeSfr& r) {
  if (!r.ok) {
    return ",\"mtf50\":null,\"mtf_nyquist_half\":null,\"edge_angle_deg\":null,\"mtf_curve\":null,"
           "\"mtf_problem\":" +
           JsonString(r.problem);
  }
  std::string curve = "[";
  for (const SfrPoint& p : r.curve) {
    // The list starts as "[", so a size above 1 means that a point is already in it and a comma is
    // due.
    if (curve.size() > 1) curve += ',';
    curve += Cat({"[", Number(p.cyclesPerPixel), ",", Number(p.mtf), "]"});
  }
  curve += "]";
  return ",\"mtf50\":" + Number(r.mtf50) + ",\"mtf_nyquist_half\":" + Number(r.mtfHalfNyquist) +
         ",\"edge_angle_deg\":" + Number(r.angleDeg) +
         ",\"edge\":" + (r.vertical ? "\"vertical\"" : "\"horizontal\"") +
         ",\"mtf_curve\":" + curve + ",\"mtf_problem\":null";
}

// A fragment with a leading comma, like MtfJson's. On failure the two gains and worst_patch are
// left out, and the other keys are null beside the reason.
std::string ChartJson(const ChartColourError& e) {
  if (!e.ok) {
    return ",\"delta_e\":null,\"delta_e_mean\":null,\"delta_e_max\":null,"
           "\"white_balance_error\":null,\"chart_problem\":" +
           JsonString(e.problem);
  }
  std::string list = "[";
  for (const PatchReading& p : e.patches) {
    if (list.size() > 1) list += ',';
    list += Number(p.deltaE);
  }
  list += "]";
  // worstPatch is used as an index into the patch table, which is why this comes only after the ok
  // check.
  return ",\"delta_e\":" + list + ",\"delta_e_mean\":" + Number(e.deltaEMean) +
         ",\"delta_e_max\":" + Number(e.deltaEMax) + ",\"worst_patch\":" +
         JsonString(kCheckerPatchTable[static_cast<std::size_t>(e.worstPatch)].name) +
         ",\"white_balance_error\":" + Number(e.whiteBalanceError) +
         ",\"red_gain\":" + Number(e.redGain) + ",\"blue_gain\":" + Number(e.blueGain) +
         ",\"chart_problem\":null";
}

// Starts with its own separator, so that it can follow the region or stand before the chart's text
// when both measurements are asked for.
std::string MtfText(const EdgeSfr& r) {
  if (!r.ok) return " | MTF: " + r.problem;
  return " | edge " + Fixed(r.angleDeg, 2) + " deg | MTF50 " + Fixed(r.mtf50, 4) +
         " cy/px | MTF at Nyquist/2 " + Fixed(r.mtfHalfNyquist, 3);
}

std::string ChartText(const ChartColourError& e) {
  if (!e.ok) return " | chart: " + e.problem;
  return " | dE00 mean " + Fixed(e.deltaEMean, 2) + " max " + Fixed(e.deltaEMax, 2) + " (" +
         std::string(kCheckerPatchTable[static_cast<std::size_t>(e.worstPatch)].name) +
         ") | white balance " + Fixed(e.whiteBalanceError, 2);
}

}  // namespace

// Each tick collects frames until its second is up, measures the last one and writes one line.
// Ways out of the loop break rather than return, so that the video is stopped and the tap removed
// in one place below.
int RunMeasureQuality(const CommandContext& c) {
  const auto start = Clock::now();
  const CliArgs& args = c.args;
  // The session holds a pointer to this local queue, so each return after the tap is added must
  // come after its removal.
  FrameQueue queue(2);
  c.session.AddFrameTap(&queue);
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) {
    c.session.RemoveFrameTap(&queue);
    return c.Fail(started.Reason());
  }
  EdgeSfrMeter meter;
  EdgeSfr sfr;
  std::uint64_t printed = 0, lastFrame = 0;
  bool outputLost = false, troubled = false;
  std::string refusal;
  auto stop = [&] { return c.Interrupted() || ReplayOver(c); };
  for (int tick = 1; args.seconds == 0 || tick <= args.seconds; ++tick) {
    // Counted from the start and not from the previous tick, so the time spent measuring does not
    // add up: tick 3 is due 3 seconds after the start.
    const auto due = start + std::chrono::seconds(tick);
    std::optional<FrameCopy> newest;
    while (!stop() && Clock::now() < due) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      // The cast cuts to whole milliseconds: 0.4 ms left would be a wait of 0 and the loop would
      // spin, hence the minimum of 1. Each frame replaces the one before it.
      if (auto frame = queue.Next(std::max(wait, std::chrono::milliseconds(1)), stop))
        newest = std::move(frame);
    }
    PrintEvents(c, troubled);
    // Checked after the events are printed, so those that came with the end of the stream are
    // still shown.
    if (stop()) break;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!newest || newest->number == lastFrame) {
      if (args.json)
        c.out << "{\"schema\":" << kQualitySchema << ",\"seconds\":" << Number(seconds)
              << ",\"frame\":null}\n";
      else
        c.out << "no frame measured in the last second\n";
    } else {
      lastFrame = newest->number;
      const int width = newest->geometry.width, height = newest->geometry.height;
      const FrameRegion region = args.roi.value_or(FrameRegion{0, 0, width, height});
      // Widened before adding so that a large offset cannot overflow int. For a 1920 wide frame, x
      // 1900 with width 100 reaches 2000 and is refused. This must precede the measurements, which
      // get the raw pixel pointer, and is repeated per frame because the size comes with the
      // frame.
      if (static_cast<long long>(region.x) + region.width > width ||
          static_cast<long long>(region.y) + region.height > height) {
        refusal = "the region reaches past the " + std::to_string(width) + "x" +
                  std::to_string(height) + " frame";
        break;
      }
      const std::uint8_t* pixels = newest->pixels->data();
      std::string line;
      if (args.json) {
        line = "{\"schema\":" + std::to_string(kQualitySchema) + ",\"seconds\":" + Number(seconds) +
               ",\"frame\":" + std::to_string(newest->number) +
               ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
               ",\"region\":[" + std::to_string(region.x) + "," + std::to_string(region.y) + "," +
               std::to_string(region.width) + "," + std::to_string(region.height) + "]";
      } else {
        line = "frame " + std::to_string(newest->number) + " region " + std::to_string(region.x) +
               "," + std::to_string(region.y) + "," + std::to_string(region.width) + "," +
               std::to_string(region.height);
      }
      if (args.mtf) {
        meter.Measure(pixels, width, height, region, sfr);
        line += args.json ? MtfJson(sfr) : MtfText(sfr);
      }
      if (args.chart) {
        const ChartColourError e = MeasureChartColour(pixels, width, height, region);
        line += args.json ? ChartJson(e) : ChartText(e);
      }
      // Closes the object opened above, after whichever fragments were added.
      c.out << line << (args.json ? "}\n" : "\n");
      ++printed;
    }
    // Flushed every tick so that a reader on a pipe gets the line at once, and a failed write
    // shows in good() now and not at the end.
    c.out.flush();
    if (!c.out.good()) {
      outputLost = true;
      break;
    }
  }
  // Read before StopVideo, so that both tell how the stream ended and not what the stop made of
  // it.
  const LinkCondition atEnd = c.session.Condition();
  const bool over = ReplayOver(c);
  c.session.StopVideo();
  c.session.RemoveFrameTap(&queue);
  if (outputLost) return c.Fail("writing to standard output failed: " + OutputFailure(c.out));
  if (!refusal.empty()) return c.Fail(refusal);
  if (const int result = StreamEndResult(c, atEnd); result != kExitOk) return result;
  if (c.Interrupted() && args.seconds != 0) return c.Fail("interrupted");
  // Only measured frames count here: a run that wrote nothing but "no frame" lines fails. Without
  // a time limit an interruption is the normal end, and it is a failure only in this case.
  if (printed == 0) {
    return c.Fail(over              ? "the stream ended before a frame was measured"
                  : c.Interrupted() ? "interrupted before a frame was measured"
                                    : "no frame came to measure");
  }
  return kExitOk;
}

}  // namespace tessaro

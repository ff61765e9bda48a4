// tessaro-cli measure against the simulated board holding one picture: every figure of its JSON
// lines equal, to the last digit, to the kernels' on that picture (the region and the reference
// applied), the text line, infinities as strings, the link's events, and each refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "cli/cli_sim_bench.h"
#include "cli/cli_test_support.h"
#include "link/camera_status.h"
#include "session/picture_meter.h"
#include "support/json_line.h"
#include "video/frame_measure.h"
#include "video/reference_picture.h"

namespace tessaro {
namespace {

using testing::JsonLine;
using testing::TempDir;

constexpr std::uint32_t kStill = 9;

SimConfig StillBoard() {
  SimConfig config;
  config.stillFrame = kStill;
  config.audio = false;
  return config;
}

// The JSON lines that carry figures (a second without a frame has "frame": null).
std::vector<JsonLine> FigureLines(const std::string& out) {
  std::vector<JsonLine> lines;
  for (const std::string& text : testing::Lines(out)) {
    const std::optional<JsonLine> line = JsonLine::Parse(text);
    EXPECT_TRUE(line.has_value()) << text;
    if (line && line->Raw("frame") != "null") lines.push_back(*line);
  }
  return lines;
}

// The text of a double in the JSON lines: the same digits back, or the string of an infinity.
void ExpectValue(const JsonLine& line, const std::string& key, double expected) {
  if (std::isinf(expected)) {
    EXPECT_EQ(line.Raw(key), expected > 0 ? "\"inf\"" : "\"-inf\"") << key;
  } else {
    EXPECT_EQ(line.Number(key), expected) << key << " = " << line.Raw(key);
  }
}

void ExpectFigures(const JsonLine& line, const FrameMeasurement& m, double peak) {
  EXPECT_EQ(line.Raw("schema"), "1");
  EXPECT_EQ(line.Raw("width"), "1280");
  EXPECT_EQ(line.Raw("height"), "720");
  EXPECT_EQ(line.Raw("region"),
            "[" + std::to_string(m.region.x) + "," + std::to_string(m.region.y) + "," +
                std::to_string(m.region.width) + "," + std::to_string(m.region.height) + "]");
  const std::pair<const char*, const ChannelStats*> channels[] = {
      {"y", &m.y}, {"u", &m.u}, {"v", &m.v}, {"r", &m.r}, {"g", &m.g}, {"b", &m.b}};
  for (const auto& [name, s] : channels) {
    const std::string c = std::string(name) + ".";
    EXPECT_EQ(line.Raw(c + "count"), std::to_string(s->count));
    ExpectValue(line, c + "mean", s->mean);
    ExpectValue(line, c + "sigma", s->sigma);
    EXPECT_EQ(line.Raw(c + "min"), std::to_string(s->min));
    EXPECT_EQ(line.Raw(c + "max"), std::to_string(s->max));
    EXPECT_EQ(line.Raw(c + "at_zero"), std::to_string(s->atZero));
    EXPECT_EQ(line.Raw(c + "at_full"), std::to_string(s->atFull));
    ExpectValue(line, c + "zero_share", s->zeroShare);
    ExpectValue(line, c + "full_share", s->fullShare);
  }
  ExpectValue(line, "snr_y", m.snrY);
  ExpectValue(line, "focus", m.focus);
  EXPECT_EQ(line.Raw("focus_pixels"), std::to_string(m.focusPixels));
  ExpectValue(line, "row_banding", m.rowBanding);
  // Below 3x3 pixels there is no focus score, and so no peak.
  if (m.focusPixels > 0) {
    ExpectValue(line, "focus_peak", peak);
  } else {
    EXPECT_EQ(line.Raw("focus_peak"), "null");
  }
  if (m.psnrBasis == PsnrBasis::kNone) {
    EXPECT_EQ(line.Raw("psnr_basis"), "null");
    EXPECT_EQ(line.Raw("psnr_y"), "null");
    EXPECT_EQ(line.Raw("psnr_rgb"), "null");
  } else {
    EXPECT_EQ(line.Raw("psnr_basis"),
              m.psnrBasis == PsnrBasis::kFrameY ? "\"frame-y\"" : "\"rgb-luma\"");
    ExpectValue(line, "psnr_y", m.psnrY);
    ExpectValue(line, "psnr_rgb", m.psnrRgb);
  }
}

// The keys of a line with figures, as the man page and the Python module name them.
std::set<std::string> FigureKeys() {
  std::set<std::string> keys = {"schema",      "seconds",    "frame",  "width",        "height",
                                "region",      "snr_y",      "focus",  "focus_pixels", "focus_peak",
                                "row_banding", "psnr_basis", "psnr_y", "psnr_rgb"};
  for (const char* channel : {"y", "u", "v", "r", "g", "b"}) {
    for (const char* stat : {"count", "mean", "sigma", "min", "max", "at_zero", "at_full",
                             "zero_share", "full_share"}) {
      keys.insert(std::string(channel) + "." + stat);
    }
  }
  return keys;
}

struct JsonCase {
  const char* name;
  std::optional<FrameRegion> region;
  const char* reference;  // nullptr: none; "same.bmp" the held picture, "other.png" another one
};

class CliMeasureJson : public ::testing::TestWithParam<JsonCase> {};

// Catches a figure that is not the kernels' on the frame shown (another frame, region or
// reference), one printed with too few digits to compare exactly, an infinity written as a
// number JSON cannot hold, and keys other than the ones the Python module gives.
TEST_P(CliMeasureJson, FiguresEqualTheKernelsToTheLastDigit) {
  const JsonCase& c = GetParam();
  TempDir dir;
  const auto held = TestPatternFrame(kLayout720, kStill);
  const auto other = TestPatternFrame(kLayout720, kStill + 2);
  ASSERT_EQ(WriteSnapshot(dir.File("same.bmp").c_str(), held.data(), 1280, 720), 0);
  ASSERT_EQ(WriteSnapshot(dir.File("other.png").c_str(), other.data(), 1280, 720), 0);

  std::vector<std::string> args = {"measure", "-i", "sim", "--seconds", "2", "--json"};
  ReferencePicture reference;
  if (c.region) {
    const FrameRegion& r = *c.region;
    args.push_back("--roi=" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                   std::to_string(r.width) + "," + std::to_string(r.height));
  }
  if (c.reference != nullptr) {
    args.insert(args.end(), {"--reference", dir.File(c.reference)});
    ASSERT_TRUE(reference.LoadFile(dir.File(c.reference), 1280, 720).ok);
  }
  FrameMeasure measure(1280);
  FrameMeasurement expected;
  measure.Measure(held.data(), 1280, 720, c.region, c.reference ? &reference : nullptr, expected);

  SimBench bench(StillBoard());
  const auto r = bench.Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<JsonLine> lines = FigureLines(r.out);
  ASSERT_GE(lines.size(), 1u) << r.out;
  for (const JsonLine& line : lines) {
    SCOPED_TRACE(line.Raw("seconds"));
    std::set<std::string> keys;
    for (const auto& [key, value] : line.Values()) keys.insert(key);
    EXPECT_EQ(keys, FigureKeys());
    EXPECT_GE(line.Number("frame"),
              2);  // a whole frame: the first after a start lacks its last row
    // One picture held: its score is the peak.
    ExpectFigures(line, expected, expected.focus);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMeasureJson,
    ::testing::Values(JsonCase{"WholeFrame", std::nullopt, nullptr},
                      JsonCase{"RegionOtherPicture", FrameRegion{101, 50, 400, 301}, "other.png"},
                      JsonCase{"SamePictureInfinitePsnr", std::nullopt, "same.bmp"},
                      JsonCase{"RegionAtTheCorner", FrameRegion{1279, 719, 1, 1}, "other.png"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a text line that drops a channel, the region, the SNR, the focus or the PSNR an operator
// reads, and a "∞" lost for identical pictures.
TEST(CliMeasureTest, TextLineOncePerSecond) {
  TempDir dir;
  const auto held = TestPatternFrame(kLayout720, kStill);
  ASSERT_EQ(WriteSnapshot(dir.File("same.png").c_str(), held.data(), 1280, 720), 0);
  SimBench bench(StillBoard());
  const auto r = bench.Run({"measure", "-i", "sim", "--seconds", "2", "--roi", "0x10,16,256,128",
                            "--reference", dir.File("same.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  FrameMeasure measure(1280);
  FrameMeasurement m;
  measure.Measure(held.data(), 1280, 720, FrameRegion{16, 16, 256, 128}, nullptr, m);
  char y[160];
  std::snprintf(y, sizeof y,
                "| Y mean %.2f sigma %.2f min %d max %d clipped %.2f%%/%.2f%% | U mean ", m.y.mean,
                m.y.sigma, m.y.min, m.y.max, 100 * m.y.zeroShare, 100 * m.y.fullShare);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("frame ")) << line;
    for (const std::string& part :
         {std::string(" 1280x720 region 16,16,256,128 | Y mean "), std::string(y),
          std::string(" | V mean "), std::string(" | R mean "), std::string(" | G mean "),
          std::string(" | B mean "), std::string(" | SNR Y "), std::string(" dB | focus "),
          std::string(" peak "), std::string(" | row banding "),
          std::string(" | PSNR Y \u221E / RGB \u221E")}) {
      EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
  }
}

// Catches events that measure keeps to itself while watch prints them, and JSON lines broken by
// them.
TEST(CliMeasureTest, EventsPrintAsWatchPrintsThem) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    SimBench bench(StillBoard());
    std::vector<std::string> args = {"measure", "-i", "sim", "--seconds", "5"};
    if (json) args.push_back("--json");
    SimBench::Result r;
    std::thread run([&] { r = bench.Run(args); });
    // The board changes once the host has known it a while; the change is said once it lasted a
    // second, well before the end.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1200) ||
           (bench.Sim().Stats().framesSent < 10 &&
            std::chrono::steady_clock::now() - start < std::chrono::seconds(3))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bench.Sim().SetType(kTypeOV);
    run.join();
    ASSERT_EQ(r.code, 0) << r.err;
    bool event = false;
    for (const std::string& line : testing::Lines(r.out)) {
      if (line.starts_with("! ")) {
        event = true;
        EXPECT_NE(line.find("OV"), std::string::npos) << line;
      } else if (json) {
        EXPECT_TRUE(JsonLine::Parse(line).has_value()) << line;
      }
    }
    EXPECT_EQ(event, !json) << r.out;
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" is replaced by a temporary directory
  const char* says;
};

class CliMeasureRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Catches a region outside the frame or an unusable reference that is measured anyway (clamped,
// or PSNR quietly missing), exits 0, or is not said in one line naming it.
TEST_P(CliMeasureRefusal, SaysWhyAndExitsOne) {
  TempDir dir;
  const auto big = TestPatternFrame(kLayout1080, 1);
  ASSERT_EQ(WriteSnapshot(dir.File("big.bmp").c_str(), big.data(), 1920, 1080), 0);
  const std::string text = "a note, not a picture\n";
  testing::WriteBytes(dir.File("note.png"),
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto expand = [&](std::string s) {
    if (const auto at = s.find("DIR"); at != std::string::npos) s.replace(at, 3, dir.Path());
    return s;
  };
  std::vector<std::string> args = {"measure", "-i", "sim", "--seconds", "3", "--json"};
  for (const std::string& arg : GetParam().args) args.push_back(expand(arg));
  SimBench bench(StillBoard());
  const auto r = bench.Run(args);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find(expand(GetParam().says)), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.starts_with("tessaro-cli: ")) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "exactly one line: " << r.err;
  EXPECT_TRUE(FigureLines(r.out).empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMeasureRefusal,
    ::testing::Values(
        RefusalCase{"RegionPastTheRight",
                    {"--roi", "1200,0,81,10"},
                    "the region 1200,0,81,10 reaches past the 1280x720 frame"},
        RefusalCase{"RegionPastTheBottom",
                    {"--roi", "0,700,10,21"},
                    "the region 0,700,10,21 reaches past the 1280x720 frame"},
        RefusalCase{"RegionOutside", {"--roi", "2000,2000,5,5"}, "reaches past the 1280x720 frame"},
        RefusalCase{"MissingReference",
                    {"--reference", "DIR/none.png"},
                    "cannot use the reference DIR/none.png: No such file or directory"},
        RefusalCase{"ReferenceIsADirectory",
                    {"--reference", "DIR"},
                    "cannot use the reference DIR: is a directory"},
        RefusalCase{"ReferenceNotAPicture",
                    {"--reference", "DIR/note.png"},
                    "cannot use the reference DIR/note.png: not a BMP or PNG picture"},
        RefusalCase{
            "ReferenceOfAnotherSize",
            {"--reference", "DIR/big.bmp"},
            "cannot use the reference DIR/big.bmp: the picture is 1920x1080, the frame 1280x720"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a replay shorter than a second printing nothing ("the stream ended before a frame was
// measured") and a replay measured by the clock instead of by its frames: every run prints the
// readings it has, the last of them the file's last frame, as watch counts the frames.
TEST(CliMeasureTest, AShortReplayIsMeasuredToItsLastFrame) {
  TempDir dir;
  const std::string pcap = dir.File("short.pcap");
  testing::WriteBytes(pcap, testing::CaptureFileBytes(testing::VideoPackets(6 * 1442)));
  SimBench bench;
  const auto watched = bench.Run({"watch", "-i", "file:" + pcap, "--json"});
  ASSERT_EQ(watched.code, 0) << watched.err;
  const long long frames = testing::JsonNumber(testing::Lines(watched.out).back(), "frames");
  ASSERT_GE(frames, 5);
  for (int run = 0; run < 3; ++run) {
    const auto r = bench.Run({"measure", "-i", "file:" + pcap, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = testing::Lines(r.out);
    ASSERT_FALSE(lines.empty());
    long long previous = 1;  // the first frame is never measured: it began before the replay
    for (const std::string& line : lines) {
      const long long frame = testing::JsonNumber(line, "frame");
      EXPECT_GT(frame, previous) << line;
      previous = frame;
    }
    EXPECT_EQ(previous, frames) << r.out;
  }
  const auto text = bench.Run({"measure", "-i", "file:" + pcap, "--roi", "0,0,64,32"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("region 0,0,64,32"), std::string::npos) << text.out;
}

// Catches a run that exits 0 without a single figure (a stream without frames, a file that ended
// first), which a script would take for a measurement.
TEST(CliMeasureTest, NoFrameNoSuccess) {
  TempDir dir;
  const std::string pcap = dir.File("quiet.pcap");
  const auto packets = testing::VideoPackets(40);  // not one whole frame
  const auto bytes = testing::CaptureFileBytes(packets);
  testing::WriteBytes(pcap, bytes);
  SimBench bench;
  const auto r = bench.Run({"measure", "-i", "file:" + pcap, "--seconds", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tessaro-cli: the stream ended before a frame was measured\n");
}

}  // namespace
}  // namespace tessaro

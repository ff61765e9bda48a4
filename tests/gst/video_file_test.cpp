// tessaro-cli record's video files, written from a session on the simulated board and read back
// with gst-launch-1.0: the lossless file holds the board's frames byte for byte, the H.264 file
// decodes to the frames recorded over the time recorded, and a failing write leaves the target.
#include "media/video_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "link/capture_replay.h"
#include "sim/test_pattern.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/tessaro-video-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session on the simulated board showing one still picture, and that picture as it shows it;
// its audio the counting ramp (or none).
struct StillBoard {
  explicit StillBoard(bool audio = true) {
    SessionOptions options;
    options.simConfig.stillFrame = 7;
    options.simConfig.audio = audio;
    options.simConfig.audioSignal = AudioSignal::kRamp;
    session = std::make_unique<BenchSession>(std::move(options));
    EXPECT_TRUE(session->Open("sim").Ok());
    EXPECT_TRUE(session->StartVideo().Ok());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (session->FrameCount() < 3 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    picture = session->CopyReadyFrame();
  }
  std::unique_ptr<BenchSession> session;
  FrameCopy picture;
};

// Catches a suffix taken for the wrong kind, --codec ignored, and an unknown suffix accepted
// (the old record wrote a capture file under any name).
TEST(VideoFile, TheSuffixSaysTheKind) {
  EXPECT_EQ(*RecordingKindFor("a.pcap"), RecordingKind::kCapture);
  EXPECT_EQ(*RecordingKindFor("a.MKV"), RecordingKind::kLosslessVideo);
  EXPECT_EQ(*RecordingKindFor("a.mkv", "h264"), RecordingKind::kH264Video);
  EXPECT_EQ(*RecordingKindFor("dir.mkv/a.mp4"), RecordingKind::kH264Video);
  for (const char* refused : {"clip", "clip.avi", "clip.mkv.tmp"}) {
    const Result<RecordingKind> kind = RecordingKindFor(refused);
    ASSERT_FALSE(kind.Ok()) << refused;
    EXPECT_NE(kind.Reason().find(".mkv"), std::string::npos) << kind.Reason();
  }
  EXPECT_FALSE(RecordingKindFor("a.mkv", "vp9").Ok());
}

// The raw S16LE samples of a file's audio track, decoded by `decode` (after the demuxer's
// audio pad); empty when the command failed.
std::vector<std::int16_t> AudioOf(const fs::path& file, const std::string& demuxer,
                                  const std::string& decode, const fs::path& scratch) {
  const fs::path raw = scratch / "audio.s16";
  if (RunCommand("gst-launch-1.0 -q filesrc location=" + file.string() + " ! " + demuxer +
                 " name=d d.audio_0 ! " + decode +
                 "audio/x-raw,format=S16LE,rate=8000,channels=1 ! filesink location=" +
                 raw.string()) != 0) {
    return {};
  }
  const std::vector<std::uint8_t> bytes = ReadAll(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Catches a "lossless" file that is not: a conversion, a partial first frame, a frame of other
// bytes than the board's, or frames lost on the way; and an audio track whose samples are not
// the board's (lost, doubled, converted) or that does not last as long as the picture.
TEST(VideoFile, LosslessMkvDecodesToTheBoardsFramesByteForByte) {
  TempDir dir;
  StillBoard board;
  ASSERT_TRUE(board.picture.pixels);
  const fs::path mkv = dir.path / "clip.mkv";
  const Result<VideoFileReport> written = RecordVideoFile(
      *board.session, mkv.string(), RecordingKind::kLosslessVideo, 1s, [] { return false; });
  ASSERT_TRUE(written.Ok()) << written.Reason();
  EXPECT_GE(written->frames, 20u);
  EXPECT_EQ(written->lost, 0u);
  const fs::path raw = dir.path / "frames.uyvy";
  ASSERT_EQ(
      RunCommand("gst-launch-1.0 -q filesrc location=" + mkv.string() +
                 " ! matroskademux ! video/x-raw,format=UYVY,width=1280,height=720 ! filesink "
                 "location=" +
                 raw.string()),
      0);
  const std::vector<std::uint8_t> bytes = ReadAll(raw);
  const std::vector<std::uint8_t>& frame = *board.picture.pixels;
  ASSERT_EQ(frame.size(), 1280u * 720 * 2);
  ASSERT_EQ(bytes.size(), written->frames * frame.size());
  for (std::size_t at = 0; at < bytes.size(); at += frame.size()) {
    ASSERT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + static_cast<long>(at)))
        << "frame " << at / frame.size() << " differs from the board's picture";
  }

  EXPECT_TRUE(written->audioTrack);
  EXPECT_FALSE(written->audioStopped);
  EXPECT_EQ(written->samplesLost, 0u);
  const std::vector<std::int16_t> samples = AudioOf(mkv, "matroskademux", "", dir.path);
  ASSERT_EQ(samples.size(), written->samples);
  ASSERT_FALSE(samples.empty());
  const auto firstIndex = static_cast<std::uint16_t>(samples.front());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], AudioSignalSample(AudioSignal::kRamp, firstIndex + i)) << "sample " << i;
  }
  const double seconds = std::chrono::duration<double>(written->duration).count();
  EXPECT_NEAR(static_cast<double>(samples.size()) / 8000.0, seconds, 0.15);
}

// Catches a recording of a board without audio that waits for an audio track forever (the
// muxer holds the frames for it), or writes an empty one.
TEST(VideoFile, ABoardWithoutAudioRecordsThePictureAlone) {
  TempDir dir;
  StillBoard board(false);
  const fs::path mkv = dir.path / "clip.mkv";
  const Result<VideoFileReport> written = RecordVideoFile(
      *board.session, mkv.string(), RecordingKind::kLosslessVideo, 1s, [] { return false; });
  ASSERT_TRUE(written.Ok()) << written.Reason();
  EXPECT_GE(written->frames, 20u);
  EXPECT_FALSE(written->audioTrack);
  EXPECT_EQ(written->samples, 0u);
  EXPECT_TRUE(AudioOf(mkv, "matroskademux", "", dir.path).empty());
}

// Catches an MP4 that does not play (no index after the end), one whose frames are fewer than
// recorded, or one that lasts other than the time recorded.
TEST(VideoFile, Mp4PlaysForTheTimeRecorded) {
  TempDir dir;
  StillBoard board;
  const fs::path mp4 = dir.path / "clip.mp4";
  const Result<VideoFileReport> written = RecordVideoFile(
      *board.session, mp4.string(), RecordingKind::kH264Video, 2s, [] { return false; });
  ASSERT_TRUE(written.Ok()) << written.Reason();
  const double seconds = std::chrono::duration<double>(written->duration).count();
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 2.3);
  const fs::path raw = dir.path / "frames.i420";
  // Decoded in time (sync=true on the clock): what a player does, at the file's own pace.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(
      RunCommand("gst-launch-1.0 -q filesrc location=" + mp4.string() +
                 " ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! "
                 "identity sync=true ! filesink location=" +
                 raw.string()),
      0);
  const double played =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(played, seconds * 0.8) << "played faster than recorded";
  EXPECT_EQ(fs::file_size(raw), written->frames * (1280u * 720 * 3 / 2));
  // The board's audio as Opus beside the picture, for as long (Opus is lossy: no sample check).
  EXPECT_TRUE(written->audioTrack);
  const std::vector<std::int16_t> samples =
      AudioOf(mp4, "qtdemux", "opusdec ! audioconvert ! audioresample ! ", dir.path);
  EXPECT_NEAR(static_cast<double>(samples.size()) / 8000.0, seconds, 0.2);
}

// Catches a failed recording that leaves a broken file under the target's name or removes the
// earlier file there.
TEST(VideoFile, AFailedRecordingLeavesTheEarlierFile) {
  TempDir dir;
  const fs::path target = dir.path / "clip.mkv";
  std::ofstream(target) << "earlier";
  SessionOptions options;
  options.simConfig.fps = 30;
  BenchSession session(std::move(options));
  ASSERT_TRUE(session.Open("sim").Ok());
  session.Simulator()->Stop();  // a silent board: no frame to write
  const Result<VideoFileReport> written = RecordVideoFile(
      session, target.string(), RecordingKind::kLosslessVideo, 1s, [] { return false; });
  ASSERT_FALSE(written.Ok());
  EXPECT_NE(written.Reason().find("nothing written"), std::string::npos) << written.Reason();
  EXPECT_EQ(ReadAll(target), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A capture of the simulated board's moving bars at 5 frames a second, `frames` whole frames
// or more: its frames differ from each other and lie 200 ms apart.
std::string RecordMovingClip(const fs::path& dir, int frames) {
  const std::string clip = (dir / "moving.pcap").string();
  SessionOptions options;
  options.simConfig.fps = 5;
  BenchSession session(std::move(options));
  EXPECT_TRUE(session.Open("sim").Ok());
  EXPECT_TRUE(session.StartVideo().Ok());
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (session.FrameCount() < 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(session.StartRecording(clip).Ok());
  while (session.Recording().frames < (frames + 1) * 1441u &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(session.StopRecording().Ok());
  return clip;
}

int RunCli(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o;
  std::ostringstream e;
  const int code = RunCliCommandLine(args, DefaultCliEnvironment(), o, e);
  out = o.str();
  err = e.str();
  return code;
}

// Catches an export that loses or repeats frames (a replay read faster than the encoder takes
// them), alters a pixel, or stamps the frames by how fast they were converted instead of when
// the capture recorded them.
TEST(VideoFile, ExportMakesTheCapturesFramesAtTheirRecordedTimes) {
  TempDir dir;
  const std::string clip = RecordMovingClip(dir.path, 8);
  Result<std::shared_ptr<CaptureReplay>> index = CaptureReplay::Open(clip);
  ASSERT_TRUE(index.Ok()) << index.Reason();
  const std::vector<ReplayFrameMark> marks = (*index)->Marks();
  ASSERT_GE(marks.size(), 8u);
  const fs::path mkv = dir.path / "clip.mkv";
  std::string out;
  std::string err;
  ASSERT_EQ(RunCli({"export", clip, mkv.string()}, out, err), 0) << err;
  // The capture's first frame lacks its last row (that line came before the capture began), so
  // it is left out and said; every later one is written.
  std::size_t written = 0;
  std::size_t incomplete = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "exported %zu frames", &written), 1) << out;
  if (const auto at = out.find("; "); at != std::string::npos) {
    ASSERT_EQ(std::sscanf(out.c_str() + at, "; %zu incomplete", &incomplete), 1) << out;
  }
  EXPECT_LE(incomplete, 1u) << out;
  ASSERT_EQ(written + incomplete, marks.size()) << out;
  // The last frame's stamp after the first written, plus one period of the file's rate (1/30 s).
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(marks.back().time -
                                                                          marks[incomplete].time);
  const std::string ms = out.substr(out.find('(') + 1);
  EXPECT_NEAR(std::stoll(ms), span.count() + 33, 2) << out;

  // Each frame is one of the pattern's frames, in order, none twice: its rows but the last that
  // frame's, its last row the frame before's (the last line arrives after the frame completes).
  const fs::path raw = dir.path / "frames.uyvy";
  ASSERT_EQ(RunCommand("gst-launch-1.0 -q filesrc location=" + mkv.string() +
                       " ! matroskademux ! video/x-raw,format=UYVY,width=1280,height=720 ! "
                       "filesink location=" +
                       raw.string()),
            0);
  const std::vector<std::uint8_t> bytes = ReadAll(raw);
  const std::size_t frameBytes = 1280u * 720 * 2;
  ASSERT_EQ(bytes.size(), written * frameBytes);
  const std::size_t rowBytes = 1280u * 2;
  std::uint32_t next = 1;
  for (std::size_t at = 0; at < bytes.size(); at += frameBytes) {
    const auto begin = bytes.begin() + static_cast<long>(at);
    bool found = false;
    for (std::uint32_t k = next; k < next + 400 && !found; ++k) {
      const std::vector<std::uint8_t> truth = TestPatternFrame(kLayout720, k);
      if (!std::equal(truth.begin(), truth.end() - static_cast<long>(rowBytes), begin)) continue;
      found = true;
      next = k + 1;
      if (at == 0) continue;  // the capture may begin after the line that came before
      const std::vector<std::uint8_t> before = TestPatternFrame(kLayout720, k - 1);
      EXPECT_TRUE(std::equal(before.end() - static_cast<long>(rowBytes), before.end(),
                             begin + static_cast<long>(frameBytes - rowBytes)))
          << "frame " << at / frameBytes << ": its last row is not the frame before's";
    }
    ASSERT_TRUE(found) << "frame " << at / frameBytes << " is none of the board's next frames";
  }

  // The capture's audio beside the frames, every sample of theirs: at 5 frames a second the
  // board puts one in each of a frame's 721 right halves (fewer than 8000 a second). The last
  // frame's tail may be in the file or not.
  const std::vector<std::int16_t> samples = AudioOf(mkv, "matroskademux", "", dir.path);
  const std::size_t perFrame = kLayout720.height + 1;
  EXPECT_GE(samples.size(), (written - 1) * perFrame);
  EXPECT_LE(samples.size(), (written + 1) * perFrame);

  // Played on the clock, the file lasts as long as the capture did.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand("gst-launch-1.0 -q filesrc location=" + mkv.string() +
                       " ! matroskademux ! identity sync=true ! fakesink"),
            0);
  EXPECT_GT(std::chrono::steady_clock::now() - start, span * 8 / 10);
}

// Catches an export that writes something for what it cannot convert, or touches the earlier
// file: a missing capture, one that is no capture, a capture asked for as the output, a suffix
// that says no video.
TEST(VideoFile, ExportRefusesWhatItCannotConvert) {
  TempDir dir;
  const fs::path target = dir.path / "clip.mkv";
  std::ofstream(target) << "earlier";
  const fs::path junk = dir.path / "junk.pcap";
  std::ofstream(junk) << "not a capture file at all";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"export", (dir.path / "missing.pcap").string(), target.string()}, 1, "cannot open"},
      {{"export", junk.string(), target.string()}, 1, "cannot open"},
      {{"export", junk.string(), (dir.path / "out.pcap").string()}, 2, "video file"},
      {{"export", junk.string(), (dir.path / "out.avi").string()}, 2, ".mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " -> " + c.args[2]);
    std::string out;
    std::string err;
    EXPECT_EQ(RunCli(c.args, out, err), c.exit);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
  EXPECT_EQ(ReadAll(target), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tessaro

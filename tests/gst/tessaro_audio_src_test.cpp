// tessaroaudiosrc under GStreamer's check harness on the simulated board's counting ramp and on
// scripted links: its caps, its samples and their stamps, a gap in the board's audio, its errors,
// the end of a replayed file, its unlock and its address; and in a gst-launch-1.0 pipeline that
// writes a WAV file.
#include "gst/tessaro_audio_src.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gst/tessaro_src.h"
#include "sim/test_pattern.h"
#include "support/scripted_link.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr GstClockTime kSample = GST_SECOND / 8000;

gboolean RegisterBoth(GstPlugin* plugin) {
  return RegisterTessaroSrc(plugin) && RegisterTessaroAudioSrc(plugin);
}

class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tessaro",
                                           "the plugin's elements for the tests", RegisterBoth,
                                           "1.0", "MIT/X11", "tessaro", "tessaro", "tests"));
  }
};
const ::testing::Environment* const kGst = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
  const auto until = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One pushed buffer's samples and stamps.
struct Block {
  std::vector<std::int16_t> samples;
  GstClockTime pts = 0, duration = 0;
  guint64 offset = 0;
  bool discont = false;
  GstClockTime runningAtPull = 0;
};

// The element in a harness, its messages on a bus of its own, on the system clock.
struct AudioSrc {
  explicit AudioSrc(SessionOptions options, const std::string& interface) {
    harness = gst_harness_new("tessaroaudiosrc");
    bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_use_systemclock(harness);
    SetAudioSrcSessionOptions(TESSARO_AUDIO_SRC(harness->element), std::move(options));
    g_object_set(harness->element, "interface", interface.c_str(), nullptr);
  }
  ~AudioSrc() {
    gst_harness_teardown(harness);
    gst_object_unref(bus);
  }
  AudioSrc(const AudioSrc&) = delete;
  AudioSrc& operator=(const AudioSrc&) = delete;

  GstElement* Element() const { return harness->element; }
  void Play() { gst_harness_play(harness); }
  std::optional<Block> Pull(std::chrono::milliseconds patience = 10s) {
    GstBuffer* buffer = nullptr;
    if (!WaitFor([&] { return (buffer = gst_harness_try_pull(harness)) != nullptr; }, patience)) {
      return std::nullopt;
    }
    Block block;
    GstClock* clock = gst_element_get_clock(Element());
    block.runningAtPull = gst_clock_get_time(clock) - gst_element_get_base_time(Element());
    gst_object_unref(clock);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    block.samples.resize(map.size / 2);
    std::memcpy(block.samples.data(), map.data, block.samples.size() * 2);
    gst_buffer_unmap(buffer, &map);
    block.pts = GST_BUFFER_PTS(buffer);
    block.duration = GST_BUFFER_DURATION(buffer);
    block.offset = GST_BUFFER_OFFSET(buffer);
    block.discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    gst_buffer_unref(buffer);
    return block;
  }
  std::string FirstError(std::chrono::milliseconds patience) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(std::chrono::nanoseconds(patience).count()),
        GST_MESSAGE_ERROR);
    if (!message) return {};
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error->message;
    g_error_free(error);
    gst_message_unref(message);
    return text;
  }
  guint64 Stat(const char* name) {
    GstStructure* stats = nullptr;
    g_object_get(Element(), "stats", &stats, nullptr);
    guint64 value = 0;
    gst_structure_get_uint64(stats, name, &value);
    gst_structure_free(stats);
    return value;
  }

  GstHarness* harness;
  GstBus* bus;
};

// Every sample continues the board's ramp from the first one.
void ExpectRamp(const std::vector<std::int16_t>& samples) {
  ASSERT_FALSE(samples.empty());
  const auto first = static_cast<std::uint16_t>(samples.front());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], AudioSignalSample(AudioSignal::kRamp, first + i)) << "sample " << i;
  }
}

struct Scripted {
  std::shared_ptr<testing::LinkScript> script = std::make_shared<testing::LinkScript>();
  SessionOptions Options() const {
    SessionOptions options;
    options.open = [s = script](const std::string& name) { return testing::OpenScripted(s, name); };
    options.interfaceFacts = [s = script](const std::string&) { return s->Facts(); };
    options.factsPeriod = 50ms;
    options.reopenPeriod = 100ms;
    return options;
  }
};

// Catches caps other than the board's S16LE mono 8000 Hz, a sample lost, doubled or byte-swapped
// on the way, blocks stamped apart from the running time of their arrival (the mapping the
// frames have), stamps that leave gaps or overlaps between blocks, and a latency not live.
TEST(TessaroAudioSrc, SendsTheBoardsSamplesCountedFromTheirArrival) {
  AudioSrc src({}, "sim:audio=ramp");
  src.Play();
  std::vector<Block> blocks;
  std::vector<std::int16_t> samples;
  while (samples.size() < 4000) {
    std::optional<Block> block = src.Pull();
    ASSERT_TRUE(block) << "no audio from the simulated board";
    samples.insert(samples.end(), block->samples.begin(), block->samples.end());
    blocks.push_back(std::move(*block));
  }
  ExpectRamp(samples);
  EXPECT_TRUE(blocks.front().discont);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(b.duration, b.samples.size() * kSample);
    // Stamped at its arrival: not behind by more than the block wait and the harness's pace,
    // not ahead by more than the receive thread's batching made its first sample late.
    EXPECT_LE(b.pts + b.duration, b.runningAtPull + 20 * GST_MSECOND);
    EXPECT_LT(GST_CLOCK_DIFF(b.pts, b.runningAtPull), 200 * GST_MSECOND);
    if (i > 0) {
      EXPECT_FALSE(b.discont);
      EXPECT_EQ(b.pts, blocks[i - 1].pts + blocks[i - 1].duration);
      EXPECT_EQ(b.offset, blocks[i - 1].offset + blocks[i - 1].samples.size());
    }
  }
  GstCaps* caps = gst_pad_get_current_caps(src.harness->sinkpad);
  ASSERT_NE(caps, nullptr);
  GstCaps* expected =
      gst_caps_from_string("audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=1");
  EXPECT_TRUE(gst_caps_is_equal(caps, expected));
  gst_caps_unref(expected);
  gst_caps_unref(caps);

  GstQuery* latency = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(src.Element(), latency));
  gboolean live = FALSE;
  GstClockTime min = 0, max = 0;
  gst_query_parse_latency(latency, &live, &min, &max);
  gst_query_unref(latency);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 10 * GST_MSECOND);
  EXPECT_GE(max, min);
  EXPECT_EQ(src.Stat("samples-dropped"), 0u);
}

// Catches a board that stops its audio for a while and resumes, stamped as if it had never
// stopped (the sound would run ahead of the picture from then on), and a gap not counted.
TEST(TessaroAudioSrc, AGapInTheBoardsAudioIsADiscontinuity) {
  AudioSrc src({}, "sim:audio=ramp");
  src.Play();
  std::optional<Block> block;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(block = src.Pull());
  BoardSimulator* board = AudioSrcSession(TESSARO_AUDIO_SRC(src.Element()))->Simulator();
  ASSERT_NE(board, nullptr);
  board->SetAudio(false);
  // Whatever was on its way comes out; then nothing, for longer than a block takes.
  GstClockTime lastEnd = block->pts + block->duration;
  while ((block = src.Pull(300ms))) lastEnd = block->pts + block->duration;
  board->SetAudio(true);
  std::optional<Block> after = src.Pull();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->discont);
  EXPECT_GE(after->pts, lastEnd + 250 * GST_MSECOND);
  std::optional<Block> next = src.Pull();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->discont);
  EXPECT_EQ(next->pts, after->pts + after->duration);
  EXPECT_EQ(src.Stat("gaps"), 1u);
}

// Catches a failing link that ends the stream with GStreamer's bare "Internal data stream
// error" (or not at all) instead of the session's reason, and a board without audio taken
// for a failed link.
TEST(TessaroAudioSrc, AFailingLinkEndsWithTheSessionsReason) {
  struct Case {
    const char* what;
    int mode;
    bool exists;
    const char* expected;
  };
  const Case cases[] = {
      {"capture error", testing::LinkScript::kError, true, "the cable was pulled"},
      {"adapter gone", testing::LinkScript::kError, false, "adapter eth7 gone"},
      {"silent board", testing::LinkScript::kSilent, true, "no video from the board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted scripted;
    scripted.script->errorText = "the cable was pulled";
    AudioSrc src(scripted.Options(), "eth7");
    g_object_set(src.Element(), "timeout", 1u, nullptr);
    src.Play();
    // The scripted board streams video without audio: no buffer, and no error either.
    EXPECT_EQ(src.FirstError(1500ms), "");
    scripted.script->exists = c.exists;
    scripted.script->mode = c.mode;
    const std::string error = src.FirstError(10s);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// Catches a state change that waits on a silent link (create() not unlocked).
TEST(TessaroAudioSrc, StopsAtOnceDuringASilentLink) {
  Scripted scripted;
  scripted.script->mode = testing::LinkScript::kSilent;
  AudioSrc src(scripted.Options(), "eth7");
  g_object_set(src.Element(), "timeout", 0u, nullptr);
  src.Play();
  EXPECT_EQ(src.FirstError(500ms), "");
  auto stopped = std::async(std::launch::async,
                            [&] { return gst_element_set_state(src.Element(), GST_STATE_NULL); });
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stopped.get(), GST_STATE_CHANGE_SUCCESS);
}

// Catches a replayed capture file whose audio is not the samples recorded, or whose end never
// reaches downstream as EOS.
TEST(TessaroAudioSrc, AReplayedFileGivesItsSamplesThenEos) {
  char pattern[] = "/tmp/tessaro-gst-audio-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string clip = (dir / "clip.pcap").string();
  {
    SessionOptions options;
    options.simConfig.audioSignal = AudioSignal::kRamp;
    BenchSession session(std::move(options));
    ASSERT_TRUE(session.Open("sim").Ok());
    ASSERT_TRUE(session.StartVideo().Ok());
    ASSERT_TRUE(WaitFor([&] { return session.FrameCount() >= 1; }));
    ASSERT_TRUE(session.StartRecording(clip).Ok());
    ASSERT_TRUE(WaitFor([&] { return session.Recording().frames >= 6 * 1441; }));
    ASSERT_TRUE(session.StopRecording().Ok());
  }
  AudioSrc src({}, "file:" + clip);
  src.Play();
  std::vector<std::int16_t> samples;
  bool eos = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        while (std::optional<Block> block = src.Pull(0ms)) {
          samples.insert(samples.end(), block->samples.begin(), block->samples.end());
        }
        while (GstEvent* event = gst_harness_try_pull_event(src.harness)) {
          eos = eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
          gst_event_unref(event);
        }
        return eos;
      },
      20s));
  // Six frames of 720p at 30 fps carry 1600 samples; the recording began mid-frame.
  EXPECT_GE(samples.size(), 1000u);
  ExpectRamp(samples);
  EXPECT_EQ(src.FirstError(0ms), "");
  fs::remove_all(dir);
}

// Catches an address the URI handler takes wrongly, and a scheme that takes tessaro:// from the
// picture's element (a player given tessaro://sim must get the frames).
TEST(TessaroAudioSrc, UriNamesTheInterfaceOnASchemeOfItsOwn) {
  GError* error = nullptr;
  GstElement* element =
      gst_element_make_from_uri(GST_URI_SRC, "tessaro-audio://eth1", nullptr, &error);
  ASSERT_NE(element, nullptr) << (error ? error->message : "");
  EXPECT_TRUE(TESSARO_IS_AUDIO_SRC(element));
  gchar* name = nullptr;
  g_object_get(element, "interface", &name, nullptr);
  EXPECT_STREQ(name, "eth1");
  g_free(name);
  EXPECT_FALSE(gst_uri_handler_set_uri(GST_URI_HANDLER(element), "tessaro://sim", &error));
  g_clear_error(&error);
  gst_object_unref(element);
  GstElement* picture = gst_element_make_from_uri(GST_URI_SRC, "tessaro://sim", nullptr, &error);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(TESSARO_IS_SRC(picture));
  gst_object_unref(picture);
}

// What one fakesink of a pipeline saw: each buffer's PTS less the running time it arrived at.
struct SinkLog {
  std::mutex lock;
  std::vector<GstClockTimeDiff> lags;
  std::vector<std::int16_t> samples;
  static void Handoff(GstElement* sink, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* log = static_cast<SinkLog*>(data);
    GstClock* clock = gst_element_get_clock(sink);
    if (!clock) return;
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
    gst_object_unref(clock);
    std::lock_guard hold(log->lock);
    log->lags.push_back(GST_CLOCK_DIFF(GST_BUFFER_PTS(buffer), running));
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      if (map.size < 100000) {  // the audio's blocks, not the frames
        const auto* first = reinterpret_cast<const std::int16_t*>(map.data);
        log->samples.insert(log->samples.end(), first, first + map.size / 2);
      }
      gst_buffer_unmap(buffer, &map);
    }
  }
  GstClockTimeDiff MedianLag() {
    std::lock_guard hold(lock);
    std::vector<GstClockTimeDiff> sorted = lags;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? GST_CLOCK_STIME_NONE : sorted[sorted.size() / 2];
  }
  std::size_t Count() {
    std::lock_guard hold(lock);
    return lags.size();
  }
};

// Catches a pipeline with both elements on one interface that reads two boards (two captures of
// the adapter, a picture and a sound from different runs), and a sound stamped on another
// mapping of the clock than the picture (the two would drift apart in a player).
TEST(TessaroAudioSrc, BesideTessarosrcItSharesTheSessionAndTheClock) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "tessarosrc name=v interface=sim:audio=ramp ! fakesink name=vs sync=false "
      "signal-handoffs=true tessaroaudiosrc name=a interface=sim:audio=ramp ! fakesink name=as "
      "sync=false signal-handoffs=true",
      &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  SinkLog video, audio;
  GstElement* videoSink = gst_bin_get_by_name(GST_BIN(pipeline), "vs");
  GstElement* audioSink = gst_bin_get_by_name(GST_BIN(pipeline), "as");
  g_signal_connect(videoSink, "handoff", G_CALLBACK(SinkLog::Handoff), &video);
  g_signal_connect(audioSink, "handoff", G_CALLBACK(SinkLog::Handoff), &audio);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(WaitFor([&] { return video.Count() >= 20 && audio.Count() >= 60; }, 20s));

  GstElement* v = gst_bin_get_by_name(GST_BIN(pipeline), "v");
  GstElement* a = gst_bin_get_by_name(GST_BIN(pipeline), "a");
  BenchSession* session = SrcSession(TESSARO_SRC(v));
  EXPECT_NE(session, nullptr);
  EXPECT_EQ(AudioSrcSession(TESSARO_AUDIO_SRC(a)), session);
  const GstClockTimeDiff videoLag = video.MedianLag();
  const GstClockTimeDiff audioLag = audio.MedianLag();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  // Each reached its sink soon after it was stamped, and by about as much.
  EXPECT_GE(videoLag, 0);
  EXPECT_LT(videoLag, 100 * GST_MSECOND);
  EXPECT_GE(audioLag, 0);
  EXPECT_LT(audioLag, 100 * GST_MSECOND);
  EXPECT_LT(std::abs(videoLag - audioLag), 50 * GST_MSECOND);
  ExpectRamp(audio.samples);
  for (GstElement* e : {videoSink, audioSink, v, a, pipeline}) gst_object_unref(e);
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Catches a plugin whose audio element gst-launch-1.0 cannot find or link to an encoder, and a
// WAV file whose format or samples are not the board's.
TEST(TessaroAudioSrc, GstLaunchWritesTheBoardsSamplesToAWavFile) {
  char pattern[] = "/tmp/tessaro-gst-wav-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path wav = dir / "board.wav";
  const std::string command = "GST_PLUGIN_PATH=" + std::string(TESSARO_GST_PLUGIN_DIR) +
                              " GST_REGISTRY=" + (dir / "registry.bin").string() +
                              " timeout 60 gst-launch-1.0 -q tessaroaudiosrc "
                              "interface=sim:audio=ramp num-buffers=40 ! wavenc ! filesink "
                              "location=" +
                              wav.string() + " >" + (dir / "log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << std::string(ReadAll(dir / "log").begin(), ReadAll(dir / "log").end());
  const std::vector<std::uint8_t> bytes = ReadAll(wav);
  ASSERT_GE(bytes.size(), 44u);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The format chunk right after "WAVE": PCM, one channel, 8000 Hz, 16 bits.
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
  EXPECT_EQ(bytes[20] | (bytes[21] << 8), 1);
  EXPECT_EQ(bytes[22] | (bytes[23] << 8), 1);
  EXPECT_EQ(Le32(bytes, 24), 8000u);
  EXPECT_EQ(bytes[34] | (bytes[35] << 8), 16);
  std::size_t at = 20 + Le32(bytes, 16);
  while (at + 8 <= bytes.size() &&
         std::string(bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(at) + 4) != "data") {
    at += 8 + Le32(bytes, at + 4);
  }
  ASSERT_LE(at + 8, bytes.size()) << "no data chunk";
  const std::uint32_t length = Le32(bytes, at + 4);
  ASSERT_EQ(at + 8 + length, bytes.size());
  std::vector<std::int16_t> samples(length / 2);
  std::memcpy(samples.data(), bytes.data() + at + 8, length);
  EXPECT_GE(samples.size(), 40u * 80);
  ExpectRamp(samples);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessaro

// tessarosrc under GStreamer's check harness, on the simulated board and on scripted links: its
// caps and their renegotiation, its timestamps, its flags after loss, its errors, its end and its
// unlock.
#include "gst/tessaro_src.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gst/tessaro_device_provider.h"
#include "link/capture_replay.h"
#include "sim/board_capture.h"
#include "support/scripted_link.h"
#include "support/veth_pair.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "tessaro", "tessarosrc for the tests",
        [](GstPlugin* plugin) -> gboolean {
          return RegisterTessaroSrc(plugin) && RegisterTessaroDeviceProvider(plugin);
        },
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

// The element in a harness, its messages on a bus of its own, on the system clock.
struct Src {
  explicit Src(SessionOptions options) {
    harness = gst_harness_new("tessarosrc");
    bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_use_systemclock(harness);
    SetSrcSessionOptions(TESSARO_SRC(harness->element), std::move(options));
  }
  ~Src() {
    gst_harness_teardown(harness);
    gst_object_unref(bus);
  }
  Src(const Src&) = delete;
  Src& operator=(const Src&) = delete;

  GstElement* Element() const { return harness->element; }
  void Play() { gst_harness_play(harness); }
  // The next buffer, or null when none came within the patience.
  GstBuffer* Pull(std::chrono::milliseconds patience = 10s) {
    GstBuffer* buffer = nullptr;
    WaitFor([&] { return (buffer = gst_harness_try_pull(harness)) != nullptr; }, patience);
    return buffer;
  }
  FrameGeometry Caps() const {
    FrameGeometry geometry{0, 0};
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    if (!caps) return geometry;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &geometry.width);
    gst_structure_get_int(s, "height", &geometry.height);
    gst_caps_unref(caps);
    return geometry;
  }
  std::string CapsText() const {
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    if (!caps) return {};
    gchar* text = gst_caps_to_string(caps);
    std::string result = text;
    g_free(text);
    gst_caps_unref(caps);
    return result;
  }
  // The text of the first error message within the patience; empty when none came.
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

SessionOptions SimOptions(SimConfig config = {}) {
  SessionOptions options;
  options.simConfig = std::move(config);
  return options;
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

// Catches caps that do not say what the buffers hold (format, size, colorimetry, aspect, rate),
// and a board that changes geometry while the caps stay those of the old one.
TEST(TessaroSrc, CapsFollowTheBoardBetween720pAnd1080p) {
  Src src(SimOptions());
  src.Play();
  GstBuffer* first = src.Pull();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gst_buffer_get_size(first), 1280u * 720 * 2);
  gst_buffer_unref(first);
  const std::string caps = src.CapsText();
  for (const char* part :
       {"format=(string)UYVY", "width=(int)1280", "height=(int)720", "framerate=(fraction)30/1",
        "pixel-aspect-ratio=(fraction)1/1", "colorimetry=(string)bt601"}) {
    EXPECT_NE(caps.find(part), std::string::npos) << part << " in " << caps;
  }
  for (const VideoLayout* layout : {&kLayout1080, &kLayout720}) {
    SrcSession(TESSARO_SRC(src.Element()))->Simulator()->SetLayout(*layout);
    bool switched = false;
    for (int i = 0; i < 60 && !switched; ++i) {
      GstBuffer* buffer = src.Pull();
      ASSERT_NE(buffer, nullptr);
      const FrameGeometry now = src.Caps();
      switched = now.width == layout->width;
      if (switched) {
        EXPECT_EQ(now.height, layout->height);
        EXPECT_EQ(gst_buffer_get_size(buffer),
                  static_cast<gsize>(layout->width) * static_cast<gsize>(layout->height) * 2);
      }
      gst_buffer_unref(buffer);
    }
    EXPECT_TRUE(switched) << "no caps for " << layout->width << "x" << layout->height;
  }
}

// Catches stamps taken when the frame was pushed (or from a counter) rather than at the arrival
// of its last packet on the pipeline's clock, a duration not of the rate, offsets that are not
// the frame numbers, and a latency answer that is not live.
TEST(TessaroSrc, PtsRisesByOneFramePeriodOnThePipelineClock) {
  Src src(SimOptions());
  src.Play();
  constexpr GstClockTime kPeriod = GST_SECOND / 30;
  std::vector<GstClockTime> pts;
  std::vector<guint64> offsets;
  for (int i = 0; i < 12; ++i) {
    GstBuffer* buffer = src.Pull();
    ASSERT_NE(buffer, nullptr);
    GstClock* clock = gst_element_get_clock(src.Element());
    ASSERT_NE(clock, nullptr);
    const GstClockTime running =
        gst_clock_get_time(clock) - gst_element_get_base_time(src.Element());
    gst_object_unref(clock);
    ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
    // Stamped in the past, by less than the frames the element may hold plus one.
    EXPECT_LE(GST_BUFFER_PTS(buffer), running);
    EXPECT_LT(running - GST_BUFFER_PTS(buffer), 6 * kPeriod);
    EXPECT_EQ(GST_BUFFER_DURATION(buffer), kPeriod);
    pts.push_back(GST_BUFFER_PTS(buffer));
    offsets.push_back(GST_BUFFER_OFFSET(buffer));
    gst_buffer_unref(buffer);
  }
  std::vector<GstClockTime> steps;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    ASSERT_GT(pts[i], pts[i - 1]);
    if (offsets[i] == offsets[i - 1] + 1) steps.push_back(pts[i] - pts[i - 1]);
  }
  ASSERT_GE(steps.size(), 6u) << "too many frames lost on the way";
  std::sort(steps.begin(), steps.end());
  const GstClockTime median = steps[steps.size() / 2];
  EXPECT_GT(median, kPeriod * 8 / 10);
  EXPECT_LT(median, kPeriod * 12 / 10);

  GstQuery* latency = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(src.Element(), latency));
  gboolean live = FALSE;
  GstClockTime min = 0, max = 0;
  gst_query_parse_latency(latency, &live, &min, &max);
  gst_query_unref(latency);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, kPeriod);
  EXPECT_GE(max, min);
}

// Catches lost frames that pass without DISCONT (or a DISCONT without loss), no QoS message
// counting them, incomplete frames pushed as if whole, and incomplete frames dropped when the
// application asked for them with the CORRUPTED flag.
TEST(TessaroSrc, LossBringsDiscontAndQosIncompleteFramesDroppedOrFlagged) {
  for (const bool dropIncomplete : {true, false}) {
    SCOPED_TRACE(dropIncomplete ? "drop-incomplete" : "pushed as corrupted");
    SimConfig config;
    config.fps = 60;
    config.faults.dropRatio = 0.0003;  // about one frame in three misses a half line
    Src src(SimOptions(config));
    g_object_set(src.Element(), "drop-incomplete", dropIncomplete, nullptr);
    src.Play();
    int discont = 0, corrupted = 0;
    guint64 previous = 0;
    for (int i = 0; i < 40; ++i) {
      GstBuffer* buffer = src.Pull();
      ASSERT_NE(buffer, nullptr);
      const guint64 offset = GST_BUFFER_OFFSET(buffer);
      const bool isDiscont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      if (i > 0) {
        EXPECT_EQ(isDiscont, offset != previous + 1) << "frame " << offset << " after " << previous;
        discont += isDiscont ? 1 : 0;
      }
      corrupted += GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED) ? 1 : 0;
      previous = offset;
      gst_buffer_unref(buffer);
    }
    if (dropIncomplete) {
      EXPECT_EQ(corrupted, 0);
      EXPECT_GT(discont, 0);
      EXPECT_GT(src.Stat("frames-lost"), 0u);
      GstMessage* qos = gst_bus_pop_filtered(src.bus, GST_MESSAGE_QOS);
      ASSERT_NE(qos, nullptr);
      GstFormat format;
      guint64 processed = 0, dropped = 0;
      gst_message_parse_qos_stats(qos, &format, &processed, &dropped);
      gst_message_unref(qos);
      EXPECT_EQ(format, GST_FORMAT_BUFFERS);
      EXPECT_GT(dropped, 0u);
    } else {
      EXPECT_GT(corrupted, 0);
      EXPECT_EQ(src.Stat("frames-corrupted"), static_cast<guint64>(corrupted));
    }
  }
}

// Catches a failing link that ends the stream with GStreamer's bare "Internal data stream
// error" (or not at all) instead of the session's reason, for a capture error, a vanished
// adapter and a silent board under timeout-policy=error.
TEST(TessaroSrc, AFailingLinkEndsWithTheSessionsReason) {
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
    Src src(scripted.Options());
    g_object_set(src.Element(), "interface", "eth7", "timeout", 1u, nullptr);
    src.Play();
    GstBuffer* buffer = src.Pull();
    ASSERT_NE(buffer, nullptr);
    gst_buffer_unref(buffer);
    scripted.script->exists = c.exists;
    scripted.script->mode = c.mode;
    const std::string error = src.FirstError(10s);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// Catches a replayed capture file whose end never reaches downstream as EOS.
TEST(TessaroSrc, EndOfAReplayedFileIsEos) {
  char pattern[] = "/tmp/tessaro-gst-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string clip = (dir / "clip.pcap").string();
  {
    BenchSession session(SimOptions());
    ASSERT_TRUE(session.Open("sim").Ok());
    ASSERT_TRUE(session.StartVideo().Ok());
    ASSERT_TRUE(WaitFor([&] { return session.FrameCount() >= 1; }));
    ASSERT_TRUE(session.StartRecording(clip).Ok());
    ASSERT_TRUE(WaitFor([&] { return session.Recording().frames >= 6 * 1441; }));
    ASSERT_TRUE(session.StopRecording().Ok());
  }
  Src src(SessionOptions{});
  g_object_set(src.Element(), "interface", ("file:" + clip).c_str(), nullptr);
  src.Play();
  int buffers = 0;
  bool eos = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        while (GstBuffer* buffer = gst_harness_try_pull(src.harness)) {
          ++buffers;
          gst_buffer_unref(buffer);
        }
        while (GstEvent* event = gst_harness_try_pull_event(src.harness)) {
          eos = eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
          gst_event_unref(event);
        }
        return eos;
      },
      20s));
  EXPECT_GE(buffers, 1);
  EXPECT_EQ(src.FirstError(0ms), "");
  fs::remove_all(dir);
}

// A capture of the simulated board at 5 frames a second, long enough for `frames` whole frames.
std::string RecordSlowClip(const fs::path& dir, int frames) {
  const std::string clip = (dir / "slow.pcap").string();
  SimConfig config;
  config.fps = 5;
  BenchSession session(SimOptions(config));
  EXPECT_TRUE(session.Open("sim").Ok());
  EXPECT_TRUE(session.StartVideo().Ok());
  EXPECT_TRUE(WaitFor([&] { return session.FrameCount() >= 1; }));
  EXPECT_TRUE(session.StartRecording(clip).Ok());
  // One more frame than asked: the recording starts within one.
  EXPECT_TRUE(WaitFor([&] { return session.Recording().frames >= (frames + 1) * 1441u; }));
  EXPECT_TRUE(session.StopRecording().Ok());
  return clip;
}

// The buffers of a replay to its end, with when each was pulled.
struct Replayed {
  std::vector<GstClockTime> pts;
  std::vector<guint64> offsets;
  std::vector<Clock::time_point> pulled;
};

Replayed PlayToEos(Src& src) {
  Replayed out;
  bool eos = false;
  EXPECT_TRUE(WaitFor(
      [&] {
        while (GstBuffer* buffer = gst_harness_try_pull(src.harness)) {
          out.pts.push_back(GST_BUFFER_PTS(buffer));
          out.offsets.push_back(GST_BUFFER_OFFSET(buffer));
          out.pulled.push_back(Clock::now());
          gst_buffer_unref(buffer);
        }
        while (GstEvent* event = gst_harness_try_pull_event(src.harness)) {
          eos = eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
          gst_event_unref(event);
        }
        return eos;
      },
      30s));
  return out;
}

// Catches a replay that ignores its capture's pace (played as fast as it reads, or stamped by the
// jitter of reading it) under timing=original, and one that keeps the pace under timing=fast.
TEST(TessaroSrc, ReplayTimingFollowsTheCaptureOrRunsFast) {
  char pattern[] = "/tmp/tessaro-gst-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string clip = RecordSlowClip(dir, 6);
  Result<std::shared_ptr<CaptureReplay>> index = CaptureReplay::Open(clip);
  ASSERT_TRUE(index.Ok()) << index.Reason();
  const std::vector<ReplayFrameMark> marks = (*index)->Marks();
  ASSERT_GE(marks.size(), 6u);
  const auto recordedSpan = marks.back().time - marks.front().time;

  {
    Src src(SessionOptions{});
    g_object_set(src.Element(), "interface", ("file:" + clip).c_str(), nullptr);
    src.Play();
    const Replayed played = PlayToEos(src);
    ASSERT_GE(played.pts.size(), 4u);
    // The offset counts the frames completed, the capture's partial first frame among them when
    // it begins in the middle of one: the file's frame index is the offset less 1 or 2.
    const auto spacingMatches = [&](std::uint64_t shift) {
      for (std::size_t i = 1; i < played.pts.size(); ++i) {
        if (played.offsets[i - 1] < shift || played.offsets[i] - shift >= marks.size()) {
          return false;
        }
        const auto recorded =
            marks[played.offsets[i] - shift].time - marks[played.offsets[i - 1] - shift].time;
        if (static_cast<std::int64_t>(played.pts[i] - played.pts[i - 1]) !=
            std::chrono::duration_cast<std::chrono::nanoseconds>(recorded).count()) {
          return false;
        }
      }
      return true;
    };
    EXPECT_TRUE(spacingMatches(1) || spacingMatches(2))
        << "the PTS are not spaced as the capture recorded the frames";
    const auto firstToLast = played.pulled.back() - played.pulled.front();
    const auto pushedSpan = std::chrono::nanoseconds(played.pts.back() - played.pts.front());
    EXPECT_GT(firstToLast, pushedSpan * 8 / 10) << "played faster than recorded";
    EXPECT_EQ(src.FirstError(0ms), "");
  }
  {
    Src src(SessionOptions{});
    g_object_set(src.Element(), "interface", ("file:" + clip).c_str(), nullptr);
    gst_util_set_object_arg(G_OBJECT(src.Element()), "timing", "fast");
    src.Play();
    const Replayed played = PlayToEos(src);
    ASSERT_GE(played.pts.size(), 1u);
    EXPECT_LT(played.pulled.back() - played.pulled.front(), recordedSpan / 2)
        << "timing=fast kept the recorded pace";
  }
  fs::remove_all(dir);
}

// Catches a state change that waits on a silent link (create() not unlocked), and a wait policy
// that posts an error all the same.
TEST(TessaroSrc, StopsAtOnceDuringASilentLinkUnderTheWaitPolicy) {
  Scripted scripted;
  scripted.script->mode = testing::LinkScript::kSilent;
  Src src(scripted.Options());
  gst_util_set_object_arg(G_OBJECT(src.Element()), "timeout-policy", "wait");
  g_object_set(src.Element(), "interface", "eth7", "timeout", 1u, nullptr);
  src.Play();
  EXPECT_EQ(src.FirstError(1500ms), "");
  EXPECT_EQ(gst_harness_try_pull(src.harness), nullptr);
  auto stopped = std::async(std::launch::async,
                            [&] { return gst_element_set_state(src.Element(), GST_STATE_NULL); });
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stopped.get(), GST_STATE_CHANGE_SUCCESS);
}

// Catches an address the URI handler takes wrongly or a foreign scheme it accepts.
TEST(TessaroSrc, UriNamesTheInterface) {
  GError* error = nullptr;
  GstElement* element = gst_element_make_from_uri(GST_URI_SRC, "tessaro://eth1", nullptr, &error);
  ASSERT_NE(element, nullptr) << (error ? error->message : "");
  gchar* name = nullptr;
  g_object_get(element, "interface", &name, nullptr);
  EXPECT_STREQ(name, "eth1");
  g_free(name);
  EXPECT_FALSE(gst_uri_handler_set_uri(GST_URI_HANDLER(element), "http://x", &error));
  g_clear_error(&error);
  EXPECT_TRUE(gst_uri_handler_set_uri(GST_URI_HANDLER(element), "tessaro://sim", &error));
  gchar* uri = gst_uri_handler_get_uri(GST_URI_HANDLER(element));
  EXPECT_STREQ(uri, "tessaro://sim");
  g_free(uri);
  gst_object_unref(element);
}

// The devices a monitor of Video/Source lists from this plugin, by interface name.
std::vector<std::pair<std::string, GstDevice*>> TessaroDevices(GstDeviceMonitor* monitor) {
  std::vector<std::pair<std::string, GstDevice*>> found;
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* at = devices; at != nullptr; at = at->next) {
    auto* device = GST_DEVICE(at->data);
    GstStructure* properties = gst_device_get_properties(device);
    if (properties &&
        g_strcmp0(gst_structure_get_string(properties, "device.api"), "tessaro") == 0) {
      found.emplace_back(gst_structure_get_string(properties, "interface"),
                         GST_DEVICE(gst_object_ref(device)));
    }
    if (properties) gst_structure_free(properties);
  }
  g_list_free_full(devices, gst_object_unref);
  return found;
}

// Catches a provider that lists nothing or not the simulated board, a device of another class,
// and a device whose element is not tessarosrc on that board (or does not stream).
TEST(TessaroDeviceProvider, ListsTheSimulatedBoardWhoseElementStreams) {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  ASSERT_TRUE(gst_device_monitor_start(monitor));
  auto devices = TessaroDevices(monitor);
  gst_device_monitor_stop(monitor);
  gst_object_unref(monitor);
  const auto simEntry = std::find_if(devices.begin(), devices.end(),
                                     [](const auto& device) { return device.first == "sim"; });
  ASSERT_NE(simEntry, devices.end()) << "the simulated board is not listed";
  GstDevice* sim = simEntry->second;
  gchar* label = gst_device_get_display_name(sim);
  EXPECT_STREQ(label, "simulated camera board");
  g_free(label);
  EXPECT_TRUE(gst_device_has_classes(sim, "Video/Source"));

  GstElement* element = gst_device_create_element(sim, nullptr);
  ASSERT_NE(element, nullptr);
  gchar* name = nullptr;
  g_object_get(element, "interface", &name, nullptr);
  EXPECT_STREQ(name, "sim");
  g_free(name);
  GstHarness* harness = gst_harness_new_with_element(element, nullptr, "src");
  gst_harness_use_systemclock(harness);
  gst_harness_play(harness);
  GstBuffer* buffer = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (buffer = gst_harness_try_pull(harness)) != nullptr; }));
  if (buffer) {
    EXPECT_EQ(gst_buffer_get_size(buffer), 1280u * 720 * 2);
    gst_buffer_unref(buffer);
  }
  gst_harness_teardown(harness);
  gst_object_unref(element);
  for (auto& [interface, device] : devices) gst_object_unref(device);
}

// Catches an adapter left out of the list of the real gst-device-monitor-1.0 (a provider the
// installed plugin does not register, or one the monitor never asks), and a launch line it
// cannot give for it.
TEST(TessaroSrcNet, GstDeviceMonitorListsAnAdapter) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  const std::string command =
      "GST_PLUGIN_PATH=" TESSARO_PLUGIN_DIR " gst-device-monitor-1.0 Video/Source 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("tessarosrc interface=" + veth->NearEnd()), std::string::npos) << out;
  EXPECT_NE(out.find("simulated camera board"), std::string::npos) << out;
}

// The interface name of the device a monitor's message tells of, once one of `type` names
// `interface`, within the patience; false when none did.
bool MonitorSays(GstBus* bus, GstMessageType type, const std::string& interface,
                 std::chrono::milliseconds patience) {
  const auto until = Clock::now() + patience;
  while (Clock::now() < until) {
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND, type);
    if (!message) continue;
    GstDevice* device = nullptr;
    if (type == GST_MESSAGE_DEVICE_ADDED) {
      gst_message_parse_device_added(message, &device);
    } else {
      gst_message_parse_device_removed(message, &device);
    }
    GstStructure* properties = gst_device_get_properties(device);
    const bool named = properties && g_strcmp0(gst_structure_get_string(properties, "interface"),
                                               interface.c_str()) == 0;
    if (properties) gst_structure_free(properties);
    gst_object_unref(device);
    gst_message_unref(message);
    if (named) return true;
  }
  return false;
}

// Catches a monitor that sees only the adapters there were when it started: one plugged in
// later is added, and removed again when it goes.
TEST(TessaroSrcNet, AMonitorHearsAnAdapterComeAndGo) {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  GstBus* bus = gst_device_monitor_get_bus(monitor);
  ASSERT_TRUE(gst_device_monitor_start(monitor));
  auto veth = testing::MakeVethPair();
  if (!veth) {
    gst_device_monitor_stop(monitor);
    gst_object_unref(bus);
    gst_object_unref(monitor);
    GTEST_SKIP() << testing::kNeedsNetAdmin;
  }
  EXPECT_TRUE(MonitorSays(bus, GST_MESSAGE_DEVICE_ADDED, veth->NearEnd(), 5s))
      << "no device added for " << veth->NearEnd();
  ASSERT_TRUE(veth->Unplug());
  EXPECT_TRUE(MonitorSays(bus, GST_MESSAGE_DEVICE_REMOVED, veth->NearEnd(), 5s))
      << "no device removed for " << veth->NearEnd();
  gst_device_monitor_stop(monitor);
  gst_object_unref(bus);
  gst_object_unref(monitor);
}

// Catches a wait policy that ends the stream when the adapter is unplugged (an error after the
// timeout, or EOS), and one that never picks the stream up again once the adapter is back under
// its name with the board behind it.
TEST(TessaroSrcNet, WaitPolicyRidesOutAnUnpluggedAdapter) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  SimConfig config;
  config.fps = 10;
  struct Board {
    std::unique_ptr<CaptureHandle> end;
    std::unique_ptr<BoardSimulator> sim;
    Board() = default;
    Board(Board&&) = default;
    // The board stops before its end closes.
    void Stop() {
      sim.reset();
      end.reset();
    }
    ~Board() { Stop(); }
  };
  const auto startBoard = [&] {
    Board board;
    OpenResult opened = OpenBoardCapture(veth->FarEnd());
    EXPECT_NE(opened.handle, nullptr) << opened.error;
    if (!opened.handle) return board;
    board.end = std::move(opened.handle);
    board.sim = std::make_unique<BoardSimulator>(board.end.get(), config);
    EXPECT_EQ(board.sim->Start(), 1);
    return board;
  };
  Board board = startBoard();
  ASSERT_TRUE(board.sim);

  SessionOptions options;
  options.reopenPeriod = 200ms;
  Src src(std::move(options));
  gst_util_set_object_arg(G_OBJECT(src.Element()), "timeout-policy", "wait");
  g_object_set(src.Element(), "interface", veth->NearEnd().c_str(), "timeout", 1u, nullptr);
  src.Play();
  GstClockTime lastPts = 0;
  for (int i = 0; i < 3; ++i) {
    GstBuffer* buffer = src.Pull();
    ASSERT_NE(buffer, nullptr) << "no frame from the board before the unplug";
    lastPts = GST_BUFFER_PTS(buffer);
    gst_buffer_unref(buffer);
  }

  // Unplugged, with the board behind it, for three times the timeout.
  board.Stop();
  ASSERT_TRUE(veth->Unplug());
  EXPECT_EQ(src.FirstError(3s), "") << "the wait policy ended the stream";
  while (GstBuffer* stale = gst_harness_try_pull(src.harness)) {
    lastPts = GST_BUFFER_PTS(stale);
    gst_buffer_unref(stale);
  }
  ASSERT_TRUE(veth->PlugIn());
  Board again = startBoard();
  ASSERT_TRUE(again.sim);
  GstBuffer* resumed = src.Pull(20s);
  ASSERT_NE(resumed, nullptr) << "the stream did not resume once the adapter was back";
  EXPECT_GT(GST_BUFFER_PTS(resumed), lastPts + 3 * GST_SECOND) << "stamped as if no time passed";
  gst_buffer_unref(resumed);
  for (int i = 0; i < 3; ++i) {
    GstBuffer* buffer = src.Pull();
    ASSERT_NE(buffer, nullptr);
    gst_buffer_unref(buffer);
  }
  EXPECT_EQ(src.FirstError(0ms), "");
  while (GstEvent* event = gst_harness_try_pull_event(src.harness)) {
    EXPECT_NE(GST_EVENT_TYPE(event), GST_EVENT_EOS) << "the stream ended";
    gst_event_unref(event);
  }
}

}  // namespace
}  // namespace tessaro

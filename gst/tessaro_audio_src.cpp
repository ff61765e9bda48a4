// tessaroaudiosrc: opens the adapter named by `interface` in a bench session, takes the samples
// the receive thread hands to its tap and pushes them in blocks of S16LE mono at 8000 Hz, stamped
// by counting from the running time of a sample's arrival: the pipeline clock now, less the
// sample's age on the capture clock, as tessarosrc stamps its frames, so that a pipeline with
// both keeps them together.
#include "gst/tessaro_audio_src.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "gst/shared_session.h"
#include "session/sample_feed.h"
#include "session/sample_timeline.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultInterface = "sim";
constexpr guint kDefaultTimeoutSeconds = 5;
// A block is 10 ms of audio: little latency, and a hundred buffers a second downstream.
constexpr std::size_t kBlockSamples = kBoardSampleRate / 100;
// At most this much is pushed at once when the element has fallen behind.
constexpr std::size_t kMaxBlockSamples = 10 * kBlockSamples;
// Two seconds of the board's audio between the receive thread and the streaming thread.
constexpr std::size_t kQueuedSamples = 2 * kBoardSampleRate;
constexpr std::chrono::milliseconds kPollPeriod{100};
// A replayed file's last samples may still be on their way when its end is seen.
constexpr std::chrono::milliseconds kReplayGrace{500};
constexpr std::string_view kScheme = "tessaro-audio://";

enum Property { kPropInterface = 1, kPropTimeout, kPropStats };

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=1"));

}  // namespace

// What the element keeps besides its GObject parts. Properties are read and written under
// `settingsLock`; the session, the queue and the timeline belong to the streaming thread
// between start() and stop().
struct AudioSrcState {
  std::mutex settingsLock;
  std::string interfaceName = kDefaultInterface;
  guint timeoutSeconds = kDefaultTimeoutSeconds;
  std::optional<SessionOptions> sessionOptions;

  std::atomic<bool> unlocking{false};
  std::mutex sessionLock;  // session, for readers of the stats
  // The session on `interface`, shared with a tessarosrc on the same one.
  std::shared_ptr<SharedSession> lease;
  BenchSession* session = nullptr;
  std::unique_ptr<SampleFeedQueue> queue;
  SampleTimeline timeline;
  std::optional<Clock::time_point> replayEndSeen;
  std::atomic<std::uint64_t> pushed{0};  // samples
  std::atomic<std::uint64_t> gaps{0};    // discontinuities after the first block
};

}  // namespace tessaro

struct _TessaroAudioSrc {
  GstPushSrc parent;
  tessaro::AudioSrcState* state;
};

namespace tessaro {
namespace {
void InitUriHandler(gpointer iface, gpointer data);
}  // namespace
}  // namespace tessaro

G_DEFINE_TYPE_WITH_CODE(TessaroAudioSrc, tessaro_audio_src, GST_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, tessaro::InitUriHandler))

namespace tessaro {
namespace {

AudioSrcState& StateOf(gpointer object) { return *TESSARO_AUDIO_SRC(object)->state; }

GstStructure* StatsStructure(AudioSrcState& s) {
  std::lock_guard lock(s.sessionLock);
  std::string link = "closed";
  std::uint64_t dropped = 0;
  if (s.session) link = std::string(LinkStateName(s.session->Condition().state));
  if (s.queue) dropped = s.queue->Dropped();
  return gst_structure_new("tessaro-audio-stats", "link", G_TYPE_STRING, link.c_str(),
                           "samples-pushed", G_TYPE_UINT64, static_cast<guint64>(s.pushed.load()),
                           "samples-dropped", G_TYPE_UINT64, static_cast<guint64>(dropped), "gaps",
                           G_TYPE_UINT64, static_cast<guint64>(s.gaps.load()), nullptr);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  AudioSrcState& s = StateOf(object);
  std::lock_guard lock(s.settingsLock);
  switch (id) {
    case kPropInterface: {
      const gchar* text = g_value_get_string(value);
      s.interfaceName = text ? text : kDefaultInterface;
      return;
    }
    case kPropTimeout:
      s.timeoutSeconds = g_value_get_uint(value);
      return;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  AudioSrcState& s = StateOf(object);
  if (id == kPropStats) {
    g_value_take_boxed(value, StatsStructure(s));
    return;
  }
  std::lock_guard lock(s.settingsLock);
  switch (id) {
    case kPropInterface:
      g_value_set_string(value, s.interfaceName.c_str());
      return;
    case kPropTimeout:
      g_value_set_uint(value, s.timeoutSeconds);
      return;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void Finalize(GObject* object) {
  delete TESSARO_AUDIO_SRC(object)->state;
  G_OBJECT_CLASS(tessaro_audio_src_parent_class)->finalize(object);
}

gboolean Start(GstBaseSrc* base) {
  AudioSrcState& s = StateOf(base);
  SessionOptions options;
  std::string name;
  {
    std::lock_guard lock(s.settingsLock);
    if (s.sessionOptions) options = *s.sessionOptions;
    name = s.interfaceName;
  }
  Result<std::shared_ptr<SharedSession>> lease = SharedSession::Acquire(name, std::move(options));
  if (!lease.Ok()) {
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", lease.Reason().c_str()), (nullptr));
    return FALSE;
  }
  // A fresh session's receive path began moments ago: the first samples heard are kept.
  auto queue = std::make_unique<SampleFeedQueue>(kQueuedSamples);
  (*lease)->Session().AddSampleTap(queue.get());
  std::lock_guard lock(s.sessionLock);
  s.session = &(*lease)->Session();
  s.lease = std::move(*lease);
  s.queue = std::move(queue);
  s.timeline.Reset();
  s.replayEndSeen.reset();
  s.pushed = 0;
  s.gaps = 0;
  return TRUE;
}

gboolean Stop(GstBaseSrc* base) {
  AudioSrcState& s = StateOf(base);
  std::shared_ptr<SharedSession> lease;
  std::unique_ptr<SampleFeedQueue> queue;
  {
    std::lock_guard lock(s.sessionLock);
    lease = std::move(s.lease);
    s.session = nullptr;
    queue = std::move(s.queue);
  }
  if (lease) lease->Session().RemoveSampleTap(queue.get());
  lease.reset();  // the last holder closes the session
  queue.reset();
  return TRUE;
}

gboolean Unlock(GstBaseSrc* base) {
  StateOf(base).unlocking.store(true);
  return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base) {
  StateOf(base).unlocking.store(false);
  return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    // A block is pushed once its last sample is in: one block's time at least, the queue's depth
    // at most.
    const auto min = static_cast<GstClockTime>(kBlockSamples * kSamplePeriodNs);
    const auto max = static_cast<GstClockTime>(kQueuedSamples * kSamplePeriodNs);
    gst_query_set_latency(query, TRUE, min, max);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(tessaro_audio_src_parent_class)->query(base, query);
}

void PostError(GstElement* element, const std::string& text) {
  GST_ELEMENT_ERROR(element, RESOURCE, READ, ("%s", text.c_str()), (nullptr));
}

// The link's state when no sample came: nullopt to wait on, or how the stream ends.
std::optional<GstFlowReturn> LookAtTheLink(GstElement* element, AudioSrcState& s) {
  const LinkCondition condition = s.session->Condition();
  const Clock::time_point now = Clock::now();
  if (condition.state == LinkState::kReplayEnded) {
    if (!s.replayEndSeen) s.replayEndSeen = now;
    if (now - *s.replayEndSeen >= kReplayGrace) return GST_FLOW_EOS;
    return std::nullopt;
  }
  if (condition.state == LinkState::kCaptureError) {
    PostError(element, LinkConditionText(condition, s.session->AdapterName(), true));
    return GST_FLOW_ERROR;
  }
  guint timeout;
  {
    std::lock_guard lock(s.settingsLock);
    timeout = s.timeoutSeconds;
  }
  // A board may send no audio at all while its video streams: only a link without video for
  // the timeout ends the stream, never the silence of the audio alone.
  const bool away = condition.state == LinkState::kNoVideo ||
                    condition.state == LinkState::kLinkDown ||
                    condition.state == LinkState::kAdapterGone;
  if (away && timeout > 0 && condition.silentSeconds >= static_cast<int>(timeout)) {
    PostError(element, LinkConditionText(condition, s.session->AdapterName(), true) + " (for " +
                           std::to_string(condition.silentSeconds) + " s)");
    return GST_FLOW_ERROR;
  }
  return std::nullopt;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  GstElement* element = GST_ELEMENT(push);
  AudioSrcState& s = StateOf(push);
  const auto stop = [&s] { return s.unlocking.load(); };
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kMaxBlockSamples * 2, nullptr);
  for (;;) {
    if (s.unlocking.load()) {
      gst_buffer_unref(buffer);
      return GST_FLOW_FLUSHING;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
      gst_buffer_unref(buffer);
      PostError(element, "cannot write into an audio buffer");
      return GST_FLOW_ERROR;
    }
    // Samples are stored as the host's int16: S16LE on the little-endian hosts this runs on.
    static_assert(std::endian::native == std::endian::little);
    std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(map.data), kMaxBlockSamples);
    const std::optional<SampleBlock> block =
        s.queue->Next(samples, kBlockSamples, kPollPeriod, stop);
    gst_buffer_unmap(buffer, &map);
    if (!block) {
      if (s.unlocking.load()) {
        gst_buffer_unref(buffer);
        return GST_FLOW_FLUSHING;
      }
      if (std::optional<GstFlowReturn> end = LookAtTheLink(element, s)) {
        gst_buffer_unref(buffer);
        return *end;
      }
      continue;
    }
    gst_buffer_resize(buffer, 0, static_cast<gssize>(block->count * 2));

    std::int64_t runningNow = 0;
    if (GstClock* clock = gst_element_get_clock(element)) {
      runningNow = static_cast<std::int64_t>(gst_clock_get_time(clock)) -
                   static_cast<std::int64_t>(gst_element_get_base_time(element));
      gst_object_unref(clock);
    }
    const auto age = std::chrono::system_clock::now() - block->firstArrived;
    const SampleTimeline::Stamp stamp =
        s.timeline.Push(block->count, std::chrono::duration_cast<std::chrono::nanoseconds>(age),
                        runningNow, block->droppedBefore);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stamp.pts);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(stamp.duration);
    GST_BUFFER_OFFSET(buffer) = stamp.offset;
    GST_BUFFER_OFFSET_END(buffer) = stamp.offset + block->count;
    if (stamp.discont) {
      GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      if (s.pushed.load() > 0) ++s.gaps;
    }
    s.pushed += block->count;
    *out = buffer;
    return GST_FLOW_OK;
  }
}

// --- URI handler: tessaro-audio://eth1, tessaro-audio://sim ----------------------------------
// A scheme of its own: tessaro:// is the picture's, and a player asked for it must get that.

GstURIType UriType(GType) { return GST_URI_SRC; }

const gchar* const* UriProtocols(GType) {
  static const gchar* const protocols[] = {"tessaro-audio", nullptr};
  return protocols;
}

gchar* GetUri(GstURIHandler* handler) {
  AudioSrcState& s = StateOf(handler);
  std::lock_guard lock(s.settingsLock);
  return g_strdup((std::string(kScheme) + s.interfaceName).c_str());
}

gboolean SetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
  const std::string text = uri ? uri : "";
  if (text.compare(0, kScheme.size(), kScheme) != 0 || text.size() == kScheme.size()) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI,
                "'%s' is no tessaro-audio://ADAPTER address", text.c_str());
    return FALSE;
  }
  gchar* name = g_uri_unescape_string(text.c_str() + kScheme.size(), nullptr);
  AudioSrcState& s = StateOf(handler);
  {
    std::lock_guard lock(s.settingsLock);
    s.interfaceName = name;
  }
  g_free(name);
  return TRUE;
}

void InitUriHandler(gpointer iface, gpointer) {
  auto* uri = static_cast<GstURIHandlerInterface*>(iface);
  uri->get_type = UriType;
  uri->get_protocols = UriProtocols;
  uri->get_uri = GetUri;
  uri->set_uri = SetUri;
}

}  // namespace

gboolean RegisterTessaroAudioSrc(GstPlugin* plugin) {
  return gst_element_register(plugin, "tessaroaudiosrc", GST_RANK_NONE, TESSARO_TYPE_AUDIO_SRC);
}

void SetAudioSrcSessionOptions(TessaroAudioSrc* src, SessionOptions options) {
  std::lock_guard lock(src->state->settingsLock);
  src->state->sessionOptions = std::move(options);
}

BenchSession* AudioSrcSession(TessaroAudioSrc* src) {
  std::lock_guard lock(src->state->sessionLock);
  return src->state->session;
}

}  // namespace tessaro

static void tessaro_audio_src_class_init(TessaroAudioSrcClass* klass) {
  using namespace tessaro;
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, kPropInterface,
      g_param_spec_string(
          "interface", "Interface",
          "The adapter the board is wired to, 'sim' or 'sim:OPTIONS' (as tessaro-cli "
          "takes them) for the simulated board, or 'file:PATH' to replay a capture "
          "file",
          kDefaultInterface, flags));
  g_object_class_install_property(
      object, kPropTimeout,
      g_param_spec_uint("timeout", "Timeout",
                        "Seconds the link may stay without video before the element posts an "
                        "error (0: never); a board that sends no audio is no error",
                        0, G_MAXUINT, kDefaultTimeoutSeconds, flags));
  g_object_class_install_property(
      object, kPropStats,
      g_param_spec_boxed(
          "stats", "Statistics", "The link's state, the samples pushed and dropped and the gaps",
          GST_TYPE_STRUCTURE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Tessaro camera board audio source", "Source/Audio",
      "The audio of a camera board wired to an Ethernet adapter (or simulated): S16LE mono, "
      "8000 Hz, on the clock of tessarosrc's frames",
      "Tessaro developers <tessaro@example.org>");
  gst_element_class_add_static_pad_template(element, &srcTemplate);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = Start;
  base->stop = Stop;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  base->query = Query;
  GST_PUSH_SRC_CLASS(klass)->create = Create;
}

static void tessaro_audio_src_init(TessaroAudioSrc* src) {
  src->state = new tessaro::AudioSrcState();
  gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp(GST_BASE_SRC(src), FALSE);
}

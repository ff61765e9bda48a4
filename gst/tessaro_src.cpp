// tessarosrc: opens the adapter named by `interface` in a bench session, takes the frames the
// display thread hands over and pushes them as UYVY buffers stamped with the running time of
// their arrival. The frame's storage (the one copy the display thread's tap makes) is the
// buffer's memory: nothing more is copied here.
#include "gst/tessaro_src.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "camera/image_settings.h"
#include "gst/frame_timeline.h"
#include "gst/shared_session.h"
#include "link/camera_status.h"
#include "link/capture_replay.h"
#include "session/frame_feed.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultInterface = "sim";
constexpr guint kDefaultTimeoutSeconds = 5;
constexpr int kDefaultFps = 30;  // what the board runs at until told otherwise
// Frames the element holds between the display thread and its streaming thread: the latency it
// can add at most, and what a stalled downstream may fall behind before frames are lost.
constexpr std::size_t kQueuedFrames = 4;
// How long create() waits for a frame before it looks at the link and the unlock flag again.
constexpr std::chrono::milliseconds kPollPeriod{100};
// A replayed file's last frames may still be with the display thread when its end is seen.
constexpr std::chrono::milliseconds kReplayGrace{500};

enum Property {
  kPropInterface = 1,
  kPropCameraType,
  kPropDropIncomplete,
  kPropTimeout,
  kPropTimeoutPolicy,
  kPropTiming,
  kPropStats,
  kPropCamera,
  kPropFirstSetting,  // one property per image setting from here, in the table's order
};

// The properties' own names of the image settings (the command line's short names where they
// would not read as a GStreamer property).
constexpr std::array<const char*, kImageSettings.size()> kSettingProperties = {
    "brightness", "contrast", "saturation",      "sharpness", "exposure",
    "wdr",        "fps",      "power-frequency", "color-mode"};

GType TimeoutPolicyType() {
  static GType type = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    static const GEnumValue values[] = {
        {static_cast<gint>(TimeoutPolicy::kError), "Post an error and stop", "error"},
        {static_cast<gint>(TimeoutPolicy::kWait), "Wait for the link to return", "wait"},
        {0, nullptr, nullptr}};
    type = g_enum_register_static("TessaroSrcTimeoutPolicy", values);
  });
  return type;
}

GType ReplayTimingType() {
  static GType type = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    static const GEnumValue values[] = {
        {static_cast<gint>(ReplayTiming::kOriginal),
         "At the recorded pace, stamped with the capture's times", "original"},
        {static_cast<gint>(ReplayTiming::kFast), "As fast as it reads, stamped by arrival", "fast"},
        {0, nullptr, nullptr}};
    type = g_enum_register_static("TessaroSrcTiming", values);
  });
  return type;
}

// The settings the application asked for and the streaming thread has not sent yet.
struct PendingSettings {
  std::array<std::optional<long long>, kImageSettings.size()> values{};
  bool any = false;
};

// The forwarder of the session's events to the bus, as element messages an application can
// read ("tessaro-event": kind and text; a link change also the adapter and the link's state).
class BusListener final : public SessionListener {
 public:
  explicit BusListener(GstElement* element) : element_(element) {}
  void OnSessionEvent(const SessionEvent& event) override {
    GstStructure* s = gst_structure_new("tessaro-event", "kind", G_TYPE_STRING,
                                        std::string(EventKindName(event)).c_str(), "text",
                                        G_TYPE_STRING, EventText(event, true).c_str(), nullptr);
    std::visit(Overloaded{[s](const LinkChanged& changed) {
                            gst_structure_set(
                                s, "adapter", G_TYPE_STRING, changed.adapter.c_str(), "link",
                                G_TYPE_STRING,
                                std::string(LinkStateName(changed.link.state)).c_str(), nullptr);
                          },
                          [](const auto&) {}},
               static_cast<const SessionEventKinds&>(event));
    gst_element_post_message(element_, gst_message_new_element(GST_OBJECT(element_), s));
  }

 private:
  GstElement* element_;
};

}  // namespace

// What the element keeps besides its GObject parts. Properties are read and written under
// `settingsLock`; the session, the queue and the timeline belong to the streaming thread
// between start() and stop().
struct SrcState {
  std::mutex settingsLock;
  std::string interfaceName = kDefaultInterface;
  int cameraType = -1;
  bool dropIncomplete = true;
  guint timeoutSeconds = kDefaultTimeoutSeconds;
  TimeoutPolicy timeoutPolicy = TimeoutPolicy::kError;
  ReplayTiming timing = ReplayTiming::kOriginal;
  std::array<std::optional<long long>, kImageSettings.size()> settings{};
  PendingSettings pending;
  std::optional<SessionOptions> sessionOptions;

  std::atomic<bool> unlocking{false};
  std::mutex sessionLock;  // session, for readers of the read-only properties
  // The session on `interface`, shared with a tessaroaudiosrc on the same one.
  std::shared_ptr<SharedSession> lease;
  BenchSession* session = nullptr;
  std::unique_ptr<BusListener> listener;
  std::unique_ptr<FrameQueue> queue;
  FrameTimeline timeline;
  std::optional<FrameGeometry> negotiated;
  int negotiatedFps = -1;
  Clock::time_point lastFrameAt{};
  std::optional<Clock::time_point> replayEndSeen;
  bool captureErrorSaid = false;  // the wait policy's warning since the last frame
  std::uint64_t queueDroppedSeen = 0;
  std::uint64_t pushed = 0;
  std::uint64_t lostTotal = 0;
  std::uint64_t corrupted = 0;
};

}  // namespace tessaro

struct _TessaroSrc {
  GstPushSrc parent;
  tessaro::SrcState* state;
};

namespace tessaro {
namespace {
void InitUriHandler(gpointer iface, gpointer data);
}  // namespace
}  // namespace tessaro

G_DEFINE_TYPE_WITH_CODE(TessaroSrc, tessaro_src, GST_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, tessaro::InitUriHandler))

namespace tessaro {
namespace {

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=UYVY, width=1280, height=720, "
                    "framerate=[0/1, 2147483647/1], pixel-aspect-ratio=1/1, colorimetry=bt601, "
                    "interlace-mode=progressive; "
                    "video/x-raw, format=UYVY, width=1920, height=1080, "
                    "framerate=[0/1, 2147483647/1], pixel-aspect-ratio=1/1, colorimetry=bt601, "
                    "interlace-mode=progressive"));

SrcState& StateOf(gpointer object) { return *TESSARO_SRC(object)->state; }

int FpsOf(SrcState& s) {
  std::lock_guard lock(s.settingsLock);
  const auto& fps = s.settings[static_cast<std::size_t>(ImageSetting::kFrameRate)];
  return fps ? static_cast<int>(*fps) : kDefaultFps;
}

GstCaps* CapsFor(const FrameGeometry& geometry, int fps) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "UYVY", "width", G_TYPE_INT,
                             geometry.width, "height", G_TYPE_INT, geometry.height, "framerate",
                             GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                             1, "colorimetry", G_TYPE_STRING, "bt601", "interlace-mode",
                             G_TYPE_STRING, "progressive", nullptr);
}

GstStructure* StatsStructure(SrcState& s) {
  std::lock_guard lock(s.sessionLock);
  ReceiveStats r;
  std::string link = "closed";
  if (s.session) {
    r = s.session->Stats();
    link = std::string(LinkStateName(s.session->Condition().state));
  }
  return gst_structure_new("tessaro-stats", "link", G_TYPE_STRING, link.c_str(), "frames-completed",
                           G_TYPE_UINT64, static_cast<guint64>(r.framesCompleted), "frames-pushed",
                           G_TYPE_UINT64, static_cast<guint64>(s.pushed), "frames-lost",
                           G_TYPE_UINT64, static_cast<guint64>(s.lostTotal), "frames-corrupted",
                           G_TYPE_UINT64, static_cast<guint64>(s.corrupted), "packets",
                           G_TYPE_UINT64, static_cast<guint64>(r.packets), "missing-half-lines",
                           G_TYPE_UINT64, static_cast<guint64>(r.missingHalfLines), "truncated",
                           G_TYPE_UINT64, static_cast<guint64>(r.truncated), "invalid",
                           G_TYPE_UINT64, static_cast<guint64>(r.invalid), "kernel-drops",
                           G_TYPE_UINT64, static_cast<guint64>(r.kernelDrops), "interface-drops",
                           G_TYPE_UINT64, static_cast<guint64>(r.interfaceDrops), "bytes",
                           G_TYPE_UINT64, static_cast<guint64>(r.bytes), nullptr);
}

GstStructure* CameraStructure(SrcState& s) {
  std::lock_guard lock(s.sessionLock);
  CameraState c;
  if (s.session) c = s.session->Camera();
  return gst_structure_new("tessaro-camera", "known", G_TYPE_BOOLEAN, c.known, "type", G_TYPE_INT,
                           c.identity.type, "type-name", G_TYPE_STRING,
                           c.known ? std::string(CameraTypeText(c.identity.type)).c_str() : "",
                           "version", G_TYPE_INT, c.identity.version, "alarm", G_TYPE_BOOLEAN,
                           c.known && (c.flags & kAlarmBit) == 0, nullptr);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  SrcState& s = StateOf(object);
  std::lock_guard lock(s.settingsLock);
  switch (id) {
    case kPropInterface: {
      const gchar* text = g_value_get_string(value);
      s.interfaceName = text ? text : kDefaultInterface;
      return;
    }
    case kPropCameraType:
      s.cameraType = g_value_get_int(value);
      return;
    case kPropDropIncomplete:
      s.dropIncomplete = g_value_get_boolean(value);
      return;
    case kPropTimeout:
      s.timeoutSeconds = g_value_get_uint(value);
      return;
    case kPropTimeoutPolicy:
      s.timeoutPolicy = static_cast<TimeoutPolicy>(g_value_get_enum(value));
      return;
    case kPropTiming:
      s.timing = static_cast<ReplayTiming>(g_value_get_enum(value));
      return;
    default:
      break;
  }
  const guint setting = id - kPropFirstSetting;
  if (id >= kPropFirstSetting && setting < kImageSettings.size()) {
    const gint64 v = g_value_get_int64(value);
    s.settings[setting] = v < 0 ? std::nullopt : std::optional<long long>(v);
    // Sent by the streaming thread once the driver is known; -1 forgets a setting not yet sent.
    s.pending.values[setting] = s.settings[setting];
    s.pending.any = true;
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  SrcState& s = StateOf(object);
  switch (id) {
    case kPropStats:
      g_value_take_boxed(value, StatsStructure(s));
      return;
    case kPropCamera:
      g_value_take_boxed(value, CameraStructure(s));
      return;
    default:
      break;
  }
  std::lock_guard lock(s.settingsLock);
  switch (id) {
    case kPropInterface:
      g_value_set_string(value, s.interfaceName.c_str());
      return;
    case kPropCameraType:
      g_value_set_int(value, s.cameraType);
      return;
    case kPropDropIncomplete:
      g_value_set_boolean(value, s.dropIncomplete);
      return;
    case kPropTimeout:
      g_value_set_uint(value, s.timeoutSeconds);
      return;
    case kPropTimeoutPolicy:
      g_value_set_enum(value, static_cast<gint>(s.timeoutPolicy));
      return;
    case kPropTiming:
      g_value_set_enum(value, static_cast<gint>(s.timing));
      return;
    default:
      break;
  }
  const guint setting = id - kPropFirstSetting;
  if (id >= kPropFirstSetting && setting < kImageSettings.size()) {
    g_value_set_int64(value, s.settings[setting].value_or(-1));
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void Finalize(GObject* object) {
  delete TESSARO_SRC(object)->state;
  G_OBJECT_CLASS(tessaro_src_parent_class)->finalize(object);
}

gboolean Start(GstBaseSrc* base) {
  SrcState& s = StateOf(base);
  SessionOptions options;
  std::string name;
  int cameraType;
  ReplayTiming timing;
  {
    std::lock_guard lock(s.settingsLock);
    if (s.sessionOptions) options = *s.sessionOptions;
    name = s.interfaceName;
    cameraType = s.cameraType;
    timing = s.timing;
    // Every setting the application gave goes to the driver of this session.
    for (std::size_t i = 0; i < s.settings.size(); ++i) s.pending.values[i] = s.settings[i];
    s.pending.any = true;
  }
  auto listener = std::make_unique<BusListener>(GST_ELEMENT(base));
  // The replay's pace is set before the video starts, so that its first frame keeps it too.
  const auto prepare = [timing](BenchSession& fresh) {
    if (const std::shared_ptr<CaptureReplay> replay = fresh.Replay()) {
      (void)replay->SetSpeed(timing == ReplayTiming::kOriginal ? 1.0 : kAsFastAsItReads);
    }
  };
  Result<std::shared_ptr<SharedSession>> lease =
      SharedSession::Acquire(name, std::move(options), listener.get(), prepare);
  if (!lease.Ok()) {
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", lease.Reason().c_str()), (nullptr));
    return FALSE;
  }
  BenchSession* session = &(*lease)->Session();
  if (cameraType >= 0) session->PinCameraType(cameraType);
  auto queue = std::make_unique<FrameQueue>(kQueuedFrames);
  session->AddFrameTap(queue.get());
  std::lock_guard lock(s.sessionLock);
  s.lease = std::move(*lease);
  s.session = session;
  s.listener = std::move(listener);
  s.queue = std::move(queue);
  s.timeline.Reset();
  s.negotiated.reset();
  s.negotiatedFps = -1;
  s.lastFrameAt = Clock::now();
  s.replayEndSeen.reset();
  s.captureErrorSaid = false;
  s.queueDroppedSeen = 0;
  s.pushed = s.lostTotal = s.corrupted = 0;
  return TRUE;
}

gboolean Stop(GstBaseSrc* base) {
  SrcState& s = StateOf(base);
  std::shared_ptr<SharedSession> lease;
  std::unique_ptr<FrameQueue> queue;
  {
    std::lock_guard lock(s.sessionLock);
    lease = std::move(s.lease);
    s.session = nullptr;
    queue = std::move(s.queue);
  }
  if (lease) {
    lease->Session().RemoveFrameTap(queue.get());
    lease->RemoveListener(s.listener.get());
  }
  // The last holder closes the session. Buffers still downstream keep their storage alive on
  // their own; the queue may go first.
  lease.reset();
  queue.reset();
  s.listener.reset();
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

// The caps are set from the first frame (and again when the board changes geometry or the rate
// is changed), not from a guess before the board was heard.
gboolean Negotiate(GstBaseSrc*) { return TRUE; }

gboolean Query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    const std::optional<std::int64_t> period = FramePeriodNs(FpsOf(StateOf(base)));
    // A frame is stamped when its last packet arrives and pushed at once: one frame period of
    // latency at least (the frame's own transfer), the queue's depth at most.
    const GstClockTime min = period ? static_cast<GstClockTime>(*period) : 0;
    const GstClockTime max = period ? min * kQueuedFrames : GST_CLOCK_TIME_NONE;
    gst_query_set_latency(query, TRUE, min, max);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(tessaro_src_parent_class)->query(base, query);
}

GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter) {
  SrcState& s = StateOf(base);
  GstCaps* caps = nullptr;
  {
    std::lock_guard lock(s.sessionLock);
    if (s.negotiated) caps = CapsFor(*s.negotiated, s.negotiatedFps);
  }
  if (!caps) caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
  if (filter) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

// On the streaming thread: the settings asked for since the last look, once a driver is there.
void SendPendingSettings(GstElement* element, SrcState& s) {
  PendingSettings pending;
  {
    std::lock_guard lock(s.settingsLock);
    if (!s.pending.any) return;
    if (!s.session->Camera().known && s.cameraType < 0) return;
    pending = s.pending;
    s.pending = {};
  }
  for (std::size_t i = 0; i < pending.values.size(); ++i) {
    if (!pending.values[i]) continue;
    const ImageSettingRow& row = kImageSettings[i];
    Result<DriverReport> sent =
        s.session->ApplySetting(row.setting, *pending.values[i], "tessarosrc");
    if (!sent.Ok()) {
      const std::string text = "cannot set " + std::string(row.name) + ": " + sent.Reason();
      GST_ELEMENT_WARNING(element, RESOURCE, SETTINGS, ("%s", text.c_str()), (nullptr));
    }
  }
}

void PostError(GstElement* element, const std::string& text) {
  GST_ELEMENT_ERROR(element, RESOURCE, READ, ("%s", text.c_str()), (nullptr));
}

struct FrameMemory {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

GstBuffer* WrapFrame(const FrameCopy& frame) {
  auto* holder = new FrameMemory{frame.pixels};
  const std::size_t bytes = frame.pixels->size();
  // Read-only: an element that wants to write into it copies, the tap's storage stays whole.
  return gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(frame.pixels->data()), bytes, 0, bytes,
      holder, [](gpointer data) { delete static_cast<FrameMemory*>(data); });
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  GstBaseSrc* base = GST_BASE_SRC(push);
  GstElement* element = GST_ELEMENT(push);
  SrcState& s = StateOf(push);
  const auto stop = [&s] { return s.unlocking.load(); };
  for (;;) {
    if (s.unlocking.load()) return GST_FLOW_FLUSHING;
    SendPendingSettings(element, s);
    std::optional<FrameCopy> frame = s.queue->Next(kPollPeriod, stop);
    if (const std::uint64_t dropped = s.queue->Dropped(); dropped != s.queueDroppedSeen) {
      s.queueDroppedSeen = dropped;  // the frame numbers show these gaps too
    }
    if (!frame) {
      if (s.unlocking.load()) return GST_FLOW_FLUSHING;
      const LinkCondition condition = s.session->Condition();
      const Clock::time_point now = Clock::now();
      if (condition.state == LinkState::kReplayEnded) {
        if (!s.replayEndSeen) s.replayEndSeen = now;
        if (now - *s.replayEndSeen >= kReplayGrace) return GST_FLOW_EOS;
        continue;
      }
      guint timeout;
      TimeoutPolicy policy;
      {
        std::lock_guard lock(s.settingsLock);
        timeout = s.timeoutSeconds;
        policy = s.timeoutPolicy;
      }
      if (condition.state == LinkState::kCaptureError) {
        const std::string why = LinkConditionText(condition, s.session->AdapterName(), true);
        // An adapter that went away reads as a failed capture until the session sees it gone and
        // waits for it: under the wait policy that is said, not the end. A file does not return.
        if (policy == TimeoutPolicy::kError || s.session->ReadOnly()) {
          PostError(element, why);
          return GST_FLOW_ERROR;
        }
        if (!s.captureErrorSaid) {
          s.captureErrorSaid = true;
          const std::string text = why + "; waiting for the link (timeout-policy=wait)";
          GST_ELEMENT_WARNING(element, RESOURCE, READ, ("%s", text.c_str()), (nullptr));
        }
        continue;
      }
      // Packets that still arrive make no frame (a fault of their own); otherwise the link watch
      // names the silence once it has seen it (a second, and a look of the monitor).
      const auto silence = now - s.lastFrameAt;
      if (policy == TimeoutPolicy::kError && timeout > 0 &&
          silence >= std::chrono::seconds(timeout) &&
          (condition.state != LinkState::kStreaming ||
           silence >= std::chrono::seconds(timeout) + kSilentAfter + kPollPeriod * 5)) {
        std::string why = condition.state == LinkState::kStreaming
                              ? "no whole frame from the board"
                              : LinkConditionText(condition, s.session->AdapterName(), true);
        PostError(element, why + " (no frame for " + std::to_string(timeout) + " s)");
        return GST_FLOW_ERROR;
      }
      continue;
    }
    s.lastFrameAt = Clock::now();
    s.captureErrorSaid = false;
    const int missing = frame->received.Missing(frame->geometry.height);
    bool dropIncomplete;
    {
      std::lock_guard lock(s.settingsLock);
      dropIncomplete = s.dropIncomplete;
    }
    if (missing > 0 && dropIncomplete) {
      s.timeline.Skip(frame->number);
      continue;
    }

    const int fps = FpsOf(s);
    if (!s.negotiated || *s.negotiated != frame->geometry || s.negotiatedFps != fps) {
      GstCaps* caps = CapsFor(frame->geometry, fps);
      {
        std::lock_guard lock(s.sessionLock);
        s.negotiated = frame->geometry;
        s.negotiatedFps = fps;
      }
      const gboolean set = gst_base_src_set_caps(base, caps);
      gst_caps_unref(caps);
      if (!set) {
        PostError(element, "downstream refuses UYVY " + std::to_string(frame->geometry.width) +
                               "x" + std::to_string(frame->geometry.height));
        return GST_FLOW_NOT_NEGOTIATED;
      }
    }

    // The running time of the frame's arrival: the pipeline clock now, less the frame's age by
    // the capture clock (the wall clock's stamps of its packets).
    std::int64_t runningNow = 0;
    if (GstClock* clock = gst_element_get_clock(element)) {
      runningNow = static_cast<std::int64_t>(gst_clock_get_time(clock)) -
                   static_cast<std::int64_t>(gst_element_get_base_time(element));
      gst_object_unref(clock);
    }
    const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now() - frame->completed);
    bool original;
    {
      std::lock_guard lock(s.settingsLock);
      original = s.timing == ReplayTiming::kOriginal;
    }
    const FrameTimeline::Stamp stamp =
        original && frame->recorded.count() != 0
            ? s.timeline.PushRecorded(frame->number, frame->recorded, age, runningNow)
            : s.timeline.Push(frame->number, age, runningNow);

    GstBuffer* buffer = WrapFrame(*frame);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stamp.pts);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    const std::optional<std::int64_t> period = FramePeriodNs(fps);
    GST_BUFFER_DURATION(buffer) = period ? static_cast<GstClockTime>(*period) : GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = frame->number;
    GST_BUFFER_OFFSET_END(buffer) = frame->number + 1;
    if (missing > 0) {
      GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
      ++s.corrupted;
    }
    if (stamp.lost > 0) {
      GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      s.lostTotal += stamp.lost;
      GstMessage* qos = gst_message_new_qos(
          GST_OBJECT(element), TRUE, static_cast<guint64>(stamp.pts), GST_CLOCK_TIME_NONE,
          static_cast<guint64>(stamp.pts), GST_BUFFER_DURATION(buffer));
      gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, s.pushed, s.lostTotal);
      gst_element_post_message(element, qos);
    }
    ++s.pushed;
    *out = buffer;
    return GST_FLOW_OK;
  }
}

// --- URI handler: tessaro://eth1, tessaro://sim, tessaro://file:/path ---------------------------

GstURIType UriType(GType) { return GST_URI_SRC; }

const gchar* const* UriProtocols(GType) {
  static const gchar* const protocols[] = {"tessaro", nullptr};
  return protocols;
}

gchar* GetUri(GstURIHandler* handler) {
  SrcState& s = StateOf(handler);
  std::lock_guard lock(s.settingsLock);
  return g_strdup(("tessaro://" + s.interfaceName).c_str());
}

gboolean SetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
  constexpr std::string_view kScheme = "tessaro://";
  const std::string text = uri ? uri : "";
  if (text.compare(0, kScheme.size(), kScheme) != 0 || text.size() == kScheme.size()) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "'%s' is no tessaro://ADAPTER address",
                text.c_str());
    return FALSE;
  }
  gchar* name = g_uri_unescape_string(text.c_str() + kScheme.size(), nullptr);
  SrcState& s = StateOf(handler);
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

gboolean RegisterTessaroSrc(GstPlugin* plugin) {
  return gst_element_register(plugin, "tessarosrc", GST_RANK_NONE, TESSARO_TYPE_SRC);
}

void SetSrcSessionOptions(TessaroSrc* src, SessionOptions options) {
  std::lock_guard lock(src->state->settingsLock);
  src->state->sessionOptions = std::move(options);
}

BenchSession* SrcSession(TessaroSrc* src) {
  std::lock_guard lock(src->state->sessionLock);
  return src->state->session;
}

}  // namespace tessaro

static void tessaro_src_class_init(TessaroSrcClass* klass) {
  using namespace tessaro;
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto readOnly = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, kPropInterface,
      g_param_spec_string(
          "interface", "Interface",
          "The adapter the board is wired to, 'sim' or 'sim:OPTIONS' (as tessaro-cli "
          "takes them) for the simulated board, or 'file:PATH' to replay a capture "
          "file",
          kDefaultInterface, flags));
  g_object_class_install_property(
      object, kPropCameraType,
      g_param_spec_int("camera-type", "Camera type",
                       "The camera type code whose driver the settings go through (-1: the "
                       "board's own)",
                       -1, 255, -1, flags));
  g_object_class_install_property(
      object, kPropDropIncomplete,
      g_param_spec_boolean("drop-incomplete", "Drop incomplete frames",
                           "Frames with missing half lines are not pushed (off: pushed with the "
                           "CORRUPTED flag)",
                           TRUE, flags));
  g_object_class_install_property(
      object, kPropTimeout,
      g_param_spec_uint("timeout", "Timeout",
                        "Seconds without a frame after which timeout-policy applies (0: never)", 0,
                        G_MAXUINT, kDefaultTimeoutSeconds, flags));
  g_object_class_install_property(
      object, kPropTimeoutPolicy,
      g_param_spec_enum("timeout-policy", "Timeout policy",
                        "What a link without frames for longer than timeout does",
                        TimeoutPolicyType(), static_cast<gint>(TimeoutPolicy::kError), flags));
  g_object_class_install_property(
      object, kPropTiming,
      g_param_spec_enum("timing", "Timing",
                        "How a replayed capture file (file:PATH) plays: 'original', at the pace "
                        "it was recorded with the capture's times as PTS, or 'fast', as fast as "
                        "it reads, stamped by arrival",
                        ReplayTimingType(), static_cast<gint>(ReplayTiming::kOriginal), flags));
  g_object_class_install_property(
      object, kPropStats,
      g_param_spec_boxed("stats", "Statistics", "The session's counters and the element's own",
                         GST_TYPE_STRUCTURE, readOnly));
  g_object_class_install_property(
      object, kPropCamera,
      g_param_spec_boxed("camera", "Camera",
                         "The camera as its status bytes name it (type, version, alarm)",
                         GST_TYPE_STRUCTURE, readOnly));
  for (std::size_t i = 0; i < kImageSettings.size(); ++i) {
    const ImageSettingRow& row = kImageSettings[i];
    const std::string blurb = "The " + std::string(row.name) +
                              " sent through the camera's driver (" + std::string(row.rangeText) +
                              "; -1: not sent)";
    // The parameter keeps the blurb's pointer: interned, it lives as long as the program.
    g_object_class_install_property(
        object, static_cast<guint>(kPropFirstSetting + i),
        g_param_spec_int64(kSettingProperties[i], kSettingProperties[i],
                           g_intern_string(blurb.c_str()), -1, row.maximum, -1,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_NAME |
                                                    G_PARAM_STATIC_NICK | G_PARAM_STATIC_BLURB)));
  }

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Tessaro camera board source", "Source/Video",
      "The picture of a camera board wired to an Ethernet adapter (or simulated)",
      "Tessaro developers <tessaro@example.org>");
  gst_element_class_add_static_pad_template(element, &srcTemplate);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = Start;
  base->stop = Stop;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  base->negotiate = Negotiate;
  base->get_caps = GetCaps;
  base->query = Query;
  GST_PUSH_SRC_CLASS(klass)->create = Create;
}

static void tessaro_src_init(TessaroSrc* src) {
  src->state = new tessaro::SrcState();
  gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp(GST_BASE_SRC(src), FALSE);
}

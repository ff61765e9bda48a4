// tessaro-cli serve: the board's picture as an RTSP stream (H.264, and its audio as Opus) through
// GStreamer's RTSP server. One thread does everything: it runs the server's main context, hands
// each shown frame and the samples heard meanwhile to the streams of the clients (one shared
// encoder each), and prints clients and link events.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "session/frame_feed.h"
#include "session/sample_feed.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kQueuedFrames = 4;
// The longest wait for a frame in one turn of the serving loop. It also bounds how long clients'
// requests lie unanswered while no picture comes.
constexpr std::chrono::milliseconds kPoll{20};
constexpr const char* kMountPoint = "/board";
// Ties the user's token to the factory's permissions: both must carry this same role or the login
// grants nothing.
constexpr const char* kRole = "bench";

// One pipeline for every client: the frames go in once, encoded once.
constexpr const char* kLaunch =
    "( appsrc name=frames is-live=true format=time do-timestamp=true block=false max-buffers=4 "
    "! queue leaky=downstream max-size-buffers=4 ! videoconvert ! video/x-raw,format=I420 "
    "! x264enc speed-preset=ultrafast tune=zerolatency key-int-max=30 "
    "! rtph264pay name=pay0 pt=96 config-interval=1 "
    // Opus: what RTSP clients (VLC, gst-play-1.0, ffplay) all decode, at the board's own 8000 Hz
    // without resampling, in 20 ms packets; a voice-band 24 kb/s is ample for 8 kHz audio.
    "appsrc name=samples is-live=true format=time do-timestamp=true block=false "
    "caps=audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1 "
    "! queue leaky=downstream max-size-time=1000000000 ! opusenc bitrate=24000 "
    "! rtpopuspay name=pay1 pt=97 )";
// The samples between the receive thread and the serving loop (a second of the board's audio).
constexpr std::size_t kQueuedSamples = 8000;

// What the server's callbacks and the serving loop share (all on the loop's thread).
struct ServeState {
  // Lent by RunServe for its whole run; the callbacks use it to print.
  const CommandContext* c = nullptr;
  std::vector<GstElement*> sources;  // the appsrc of each prepared media (one while shared)
  std::vector<GstElement*> samples;  // and its appsrc of the audio
  // Empty until the first complete frame has come through the loop.
  std::optional<FrameGeometry> geometry;
};

// Shares ownership of a frame's pixels with a GStreamer buffer, so they stay alive until the
// pipeline is done with them, even if the loop has dropped the frame.
struct FrameMemory {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

// The caller owns the returned caps and must unref them. The argument list is read by type, each
// value after its GType, and ends at the null pointer.
GstCaps* CapsFor(const FrameGeometry& geometry) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "UYVY", "width", G_TYPE_INT,
                             geometry.width, "height", G_TYPE_INT, geometry.height, "framerate",
                             GST_TYPE_FRACTION, 30, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                             1, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
}

// Takes the media's sources off the lists, so the loop pushes nothing more into it. Two references
// are in play for each element: the list's, and the one the lookup by name has just added. Both
// are dropped; if cleanUp has already emptied the list, only the lookup's is.
void OnMediaUnprepared(GstRTSPMedia* media, gpointer data) {
  auto* state = static_cast<ServeState*>(data);
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "frames");
  auto found = std::find(state->sources.begin(), state->sources.end(), source);
  if (found != state->sources.end()) {
    gst_object_unref(*found);
    state->sources.erase(found);
  }
  if (source) gst_object_unref(source);
  GstElement* samples = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "samples");
  auto foundSamples = std::find(state->samples.begin(), state->samples.end(), samples);
  if (foundSamples != state->samples.end()) {
    gst_object_unref(*foundSamples);
    state->samples.erase(foundSamples);
  }
  if (samples) gst_object_unref(samples);
  gst_object_unref(bin);
}

// Called when the factory has built a media for a client. It finds the two appsrc elements by the
// names in the launch text and lists them for the serving loop, so renaming one there means
// renaming it here and in OnMediaUnprepared.
void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
  auto* state = static_cast<ServeState*>(data);
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "frames");
  if (GstElement* samples = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "samples")) {
    state->samples.push_back(samples);  // the reference is the list's
  }
  gst_object_unref(bin);
  if (!source) return;
  // A client may connect before any frame has come. The default geometry then stands in until the
  // loop sees the first one and sets the real caps.
  const FrameGeometry geometry = state->geometry.value_or(FrameGeometry{});
  GstCaps* caps = CapsFor(geometry);
  gst_app_src_set_caps(GST_APP_SRC(source), caps);
  // The appsrc keeps a reference of its own, so this one is ours to drop.
  gst_caps_unref(caps);
  state->sources.push_back(source);  // the reference is the list's
  g_signal_connect(media, "unprepared", G_CALLBACK(OnMediaUnprepared), state);
}

constexpr const char* kAddressKey = "tessaro-address";

// Pairs with OnClientConnected, which attaches both this handler and the address it reads.
void OnClientClosed(GstRTSPClient* client, gpointer data) {
  auto* state = static_cast<ServeState*>(data);
  // Kept from the connect: the connection is gone by now.
  const auto* address = static_cast<const char*>(g_object_get_data(G_OBJECT(client), kAddressKey));
  state->c->out << "client " << (address ? address : "?") << " gone\n" << std::flush;
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
  auto* state = static_cast<ServeState*>(data);
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  const gchar* ip = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
  // The text belongs to the connection, so it is copied, and copied again below for the client
  // object, which frees its copy with g_free when it goes.
  const std::string address = ip ? ip : "?";
  g_object_set_data_full(G_OBJECT(client), kAddressKey, g_strdup(address.c_str()), g_free);
  state->c->out << "client " << address << " connected\n" << std::flush;
  g_signal_connect(client, "closed", G_CALLBACK(OnClientClosed), state);
}

// The first line of the password file; refused when others may read it.
Result<std::string> ReadPassword(const std::string& path) {
  struct stat info {};
  // Directories, pipes and devices are refused along with missing files. stat follows a symbolic
  // link, so the mode tested below is the target's.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fail(FailureKind::kFile, "cannot read the password file " + path);
  }
  // Any right of group or others refuses the file, not just reading: mode 0600 passes, 0640 and
  // 0610 do not.
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    return Fail(FailureKind::kFile,
                "the password file " + path + " can be read by others; chmod 600 " + path);
  }
  std::ifstream in(path);
  std::string password;
  std::getline(in, password);
  // getline removes only the newline, so a file with CRLF line ends would otherwise leave a
  // carriage return in the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return Fail(FailureKind::kFile, "the password file " + path + " is empty");
  return password;
}

// Wraps the pixels without copying them. The memory is marked read-only because the same pixels
// may be in several buffers at once. The holder is deleted by the function given last, when
// GStreamer frees the memory.
GstBuffer* WrapFrame(const FrameCopy& frame) {
  auto* holder = new FrameMemory{frame.pixels};
  const std::size_t bytes = frame.pixels->size();
  return gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(frame.pixels->data()), bytes, 0, bytes,
      holder, [](gpointer data) { delete static_cast<FrameMemory*>(data); });
}

}  // namespace

int RunServe(const CommandContext& c) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return c.Fail("GStreamer cannot be initialised");
  std::string password;
  // The password is read before any server object exists, so a refusal can return without cleaning
  // up.
  if (!c.args.user.empty()) {
    Result<std::string> read = ReadPassword(c.args.passwordPath);
    if (!read.Ok()) return c.Fail(read.Reason());
    password = std::move(*read);
  }

  ServeState state;
  state.c = &c;
  GMainContext* context = g_main_context_new();
  // Makes this context the thread's default, so that the server's event sources run where the loop
  // iterates it. It has to be popped on this same thread, which cleanUp does.
  g_main_context_push_thread_default(context);
  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, c.args.bindAddress.c_str());
  gst_rtsp_server_set_service(server, std::to_string(c.args.port).c_str());
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, kLaunch);
  // Shared, so later clients join the media that is already running instead of starting an encoder
  // of their own.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  g_signal_connect(factory, "media-configure", G_CALLBACK(OnMediaConfigure), &state);
  if (!c.args.user.empty()) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
    // Returns an allocated string that ours to free; the auth object keeps what it needs of it.
    gchar* basic = gst_rtsp_auth_make_basic(c.args.user.c_str(), password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(server, auth);
    g_object_unref(auth);
    // Access lets the role see the factory, and construct lets it build the media from it; a
    // client needs both to play. Set only with a user, as there is no token to match otherwise.
    gst_rtsp_media_factory_add_role(factory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
  }
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, kMountPoint, factory);  // takes the factory
  g_object_unref(mounts);
  g_signal_connect(server, "client-connected", G_CALLBACK(OnClientConnected), &state);

  // Used on the two failure paths and at the end. The order matters: clients are removed while the
  // server still exists, then the context is run until nothing is ready, so that outstanding
  // callbacks finish while state is alive, and only then is the context popped and released.
  const auto cleanUp = [&] {
    for (GstElement* source : state.sources) gst_object_unref(source);
    // Emptied before the clients go: removing them can set off OnMediaUnprepared, which would
    // otherwise find these pointers and drop the same reference twice.
    state.sources.clear();
    for (GstElement* samples : state.samples) gst_object_unref(samples);
    state.samples.clear();
    gst_rtsp_server_client_filter(
        server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
        nullptr);
    g_object_unref(server);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  };
  // Gives the id of the listening source; 0 means that it could not listen.
  const guint attached = gst_rtsp_server_attach(server, context);
  if (attached == 0) {
    cleanUp();
    return c.Fail("cannot listen on " + c.args.bindAddress + " port " +
                  std::to_string(c.args.port) + " (in use, or not an address of this host)");
  }

  FrameQueue queue(kQueuedFrames);
  SampleFeedQueue sampleQueue(kQueuedSamples);
  c.session.AddFrameTap(&queue);
  c.session.AddSampleTap(&sampleQueue);
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) {
    // The taps point at local queues, so both come off before this return destroys them.
    c.session.RemoveFrameTap(&queue);
    c.session.RemoveSampleTap(&sampleQueue);
    cleanUp();
    return c.Fail(started.Reason());
  }
  const std::string host = c.args.bindAddress.find(':') != std::string::npos
                               ? "[" + c.args.bindAddress + "]"
                               : c.args.bindAddress;
  c.out << "serving rtsp://" << host << ':' << c.args.port << kMountPoint
        << (c.args.user.empty() ? "" : " (user " + c.args.user + ")") << '\n'
        << std::flush;

  // Zero seconds means no limit, expressed as a time that is never reached.
  const auto until = c.args.seconds > 0 ? Clock::now() + std::chrono::seconds(c.args.seconds)
                                        : Clock::time_point::max();
  bool troubled = false;
  while (!c.Interrupted() && Clock::now() < until && !ReplayOver(c)) {
    // FALSE keeps this from blocking: it handles what is ready, such as connects and requests, and
    // goes on to the media.
    while (g_main_context_iteration(context, FALSE)) {
    }
    PrintEvents(c, troubled);
    // The samples heard so far, stamped as they go in (as the frames are): the two streams
    // keep to one clock, the pipeline's.
    std::array<std::int16_t, kQueuedSamples / 10> block{};
    // Drains the queue without waiting. A block holds up to 800 samples, a tenth of a second at
    // 8000 Hz, so a full queue takes ten rounds.
    while (std::optional<SampleBlock> got =
               sampleQueue.Next(block, 1, std::chrono::milliseconds(0))) {
      const std::size_t bytes = got->count * sizeof(std::int16_t);
      for (GstElement* samples : state.samples) {
        // Each source needs a buffer of its own, because the push takes ownership, and a copy of
        // the samples, because block is overwritten in the next round.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, block.data(), bytes);
        // Tells the elements downstream that samples are missing before this buffer, so they do
        // not treat it as a continuation.
        if (got->droppedBefore > 0) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        gst_app_src_push_buffer(GST_APP_SRC(samples), buffer);
      }
    }
    // The only wait in the loop, and so what sets its pace.
    std::optional<FrameCopy> frame = queue.Next(kPoll, [&c] { return c.Interrupted(); });
    // A frame with missing lines is not sent on, so players keep the last whole picture. Going on
    // to the next turn still serves clients and audio.
    if (!frame || frame->received.Missing(frame->geometry.height) > 0) continue;
    // The new caps must go in before the first frame of the new size, since the pipeline reads a
    // buffer's rows by them. On the first complete frame this replaces the default used in
    // OnMediaConfigure.
    if (state.geometry != frame->geometry) {
      state.geometry = frame->geometry;
      GstCaps* caps = CapsFor(frame->geometry);
      for (GstElement* source : state.sources) gst_app_src_set_caps(GST_APP_SRC(source), caps);
      gst_caps_unref(caps);
    }
    // Without a prepared media the list is empty and the frame is simply dropped, so nothing is
    // encoded while nobody watches.
    for (GstElement* source : state.sources) {
      gst_app_src_push_buffer(GST_APP_SRC(source), WrapFrame(*frame));
    }
  }
  // Taken before the stop, so that StreamEndResult judges the link as it was while serving.
  const LinkCondition atEnd = c.session.Condition();
  c.session.StopVideo();
  // Both taps are removed before the local queues go out of scope.
  c.session.RemoveFrameTap(&queue);
  c.session.RemoveSampleTap(&sampleQueue);
  cleanUp();
  return StreamEndResult(c, atEnd);
}

}  // namespace tessaro

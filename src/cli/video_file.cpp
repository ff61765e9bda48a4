// Video files through GStreamer: the frames a session's display thread hands over go, wrapped
// and not copied again, into an appsrc, and from there through the kind's encoder and muxer into
// a file that replaces its target only when whole.
#include "cli/video_file.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/file_io.h"
#include "session/frame_feed.h"
#include "session/sample_feed.h"
#include "session/sample_timeline.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultFps = 30;
// Frames between the display thread and the encoder: a slow encoder holds this many before a
// frame is lost (and counted).
constexpr std::size_t kQueuedFrames = 8;
constexpr std::chrono::milliseconds kPoll{100};
constexpr std::chrono::milliseconds kReplayGrace{500};
// How long the muxer may take to finish the file after the last frame (an MP4's index).
constexpr GstClockTime kFinishTimeout = 30 * GST_SECOND;
// Samples between the receive thread and the writer: two seconds of the board's audio.
constexpr std::size_t kQueuedSamples = 2 * kBoardSampleRate;
constexpr std::size_t kMaxBlockSamples = kBoardSampleRate / 10;
// The muxer waits for both tracks: audio silent this long while frames come ends the audio
// track, before the frames held for it fill their queue and stall the writer.
constexpr std::chrono::milliseconds kAudioSilenceEndsTrack{500};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct FrameMemory {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

GstBuffer* WrapFrame(const FrameCopy& frame) {
  auto* holder = new FrameMemory{frame.pixels};
  const std::size_t bytes = frame.pixels->size();
  return gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(frame.pixels->data()), bytes, 0, bytes,
      holder, [](gpointer data) { delete static_cast<FrameMemory*>(data); });
}

void SetFrameCaps(GstElement* source, const FrameGeometry& geometry) {
  GstCaps* caps = gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, "UYVY", "width", G_TYPE_INT, geometry.width, "height",
      G_TYPE_INT, geometry.height, "framerate", GST_TYPE_FRACTION, kDefaultFps, 1,
      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING, "bt601",
      "interlace-mode", G_TYPE_STRING, "progressive", nullptr);
  gst_app_src_set_caps(GST_APP_SRC(source), caps);
  gst_caps_unref(caps);
}

// The first error on the bus, as "element: message", or empty.
std::string BusError(GstBus* bus, GstClockTime wait, bool* eos = nullptr) {
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, types);
  if (!message) return {};
  std::string text;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message;
    g_error_free(error);
  } else if (eos) {
    *eos = true;
  }
  gst_message_unref(message);
  return text;
}

// The pipeline and what owns it, torn down in order.
struct Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* source = nullptr;
  GstElement* samples = nullptr;
  GstBus* bus = nullptr;
  ~Pipeline() {
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
    if (source) gst_object_unref(source);
    if (samples) gst_object_unref(samples);
    if (bus) gst_object_unref(bus);
    if (pipeline) gst_object_unref(pipeline);
  }
};

}  // namespace

Result<RecordingKind> RecordingKindFor(std::string_view path, std::string_view codec) {
  const std::string name = Lower(path);
  if (!codec.empty() && codec != "h264") {
    return Fail(FailureKind::kInvalid, "unknown codec '" + std::string(codec) + "' (h264)");
  }
  if (EndsWith(name, ".pcap")) {
    if (!codec.empty()) return Fail(FailureKind::kInvalid, "--codec is for video files, not .pcap");
    return RecordingKind::kCapture;
  }
  if (EndsWith(name, ".mkv")) {
    return codec == "h264" ? RecordingKind::kH264Video : RecordingKind::kLosslessVideo;
  }
  if (EndsWith(name, ".mp4")) return RecordingKind::kH264Video;
  return Fail(FailureKind::kInvalid,
              "cannot tell what to record from the name " + std::string(path) +
                  ": .pcap (a capture), .mkv (lossless video) or .mp4 (H.264)");
}

std::string AudioEncoderPipeline(RecordingKind kind) {
  return kind == RecordingKind::kH264Video ? "opusenc bitrate=32000" : "";
}

std::string EncoderPipeline(RecordingKind kind, int fps) {
  switch (kind) {
    case RecordingKind::kLosslessVideo:
      return "matroskamux";
    case RecordingKind::kH264Video:
      // x264's cheapest preset, so that 1080p30 keeps up on one core (gst_bench), with a fixed
      // quantizer of 18: fine enough that the sensor's noise still shows.
      return "videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
             "pass=quant quantizer=18 key-int-max=" +
             std::to_string(2 * std::max(fps, 1)) + " ! h264parse";
    case RecordingKind::kCapture:
      break;
  }
  return {};
}

Result<VideoFileReport> RecordVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, std::chrono::seconds seconds,
                                        const std::function<bool()>& stop) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) {
    return Fail(FailureKind::kUnsupported, "GStreamer cannot be initialised");
  }
  ReplacingFile file;
  if (!file.Open(path)) return Fail(FailureKind::kFile, file.Error());

  const bool mp4 = EndsWith(Lower(path), ".mp4");
  const std::string encoder =
      kind == RecordingKind::kLosslessVideo ? "" : EncoderPipeline(kind, kDefaultFps) + " ! ";
  const std::string audioEncoder =
      kind == RecordingKind::kLosslessVideo ? "" : AudioEncoderPipeline(kind) + " ! ";
  // The frames' queue holds by time, not by count or bytes: the muxer interleaves by time and
  // may hold a second of frames while the audio catches up.
  const auto describe = [&](bool withAudio) {
    std::string text =
        "appsrc name=frames is-live=true format=time block=true max-buffers=4 ! queue "
        "max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! " +
        encoder + (mp4 ? "mp4mux" : "matroskamux") +
        " name=mux ! fdsink name=out fd=" + std::to_string(file.Descriptor());
    if (withAudio) {
      text +=
          " appsrc name=samples is-live=true format=time block=false "
          "caps=audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1 ! queue "
          "max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! " +
          audioEncoder + "mux.audio_%u";
    }
    return text;
  };
  // Made with the audio track at first, so that a missing plugin is said before anything
  // starts; made again without it when the board turns out to send no audio.
  std::unique_ptr<Pipeline> p;
  const auto make = [&](bool withAudio) -> Result<void> {
    p.reset();
    GError* parseError = nullptr;
    auto made = std::make_unique<Pipeline>();
    made->pipeline = gst_parse_launch(describe(withAudio).c_str(), &parseError);
    if (parseError) {
      const std::string why = parseError->message;
      g_error_free(parseError);
      return Fail(FailureKind::kUnsupported,
                  "cannot make the video pipeline (" + why +
                      "): gstreamer1.0-plugins-good, gstreamer1.0-plugins-base and, for H.264, "
                      "gstreamer1.0-plugins-ugly are needed");
    }
    made->source = gst_bin_get_by_name(GST_BIN(made->pipeline), "frames");
    if (withAudio) made->samples = gst_bin_get_by_name(GST_BIN(made->pipeline), "samples");
    made->bus = gst_element_get_bus(made->pipeline);
    p = std::move(made);
    return {};
  };
  if (Result<void> made = make(true); !made.Ok()) return made.Error();

  FrameQueue queue(kQueuedFrames);
  SampleFeedQueue sampleQueue(kQueuedSamples);
  session.AddFrameTap(&queue);
  session.AddSampleTap(&sampleQueue);
  struct TapGuard {
    BenchSession& session;
    FrameQueue& queue;
    SampleFeedQueue& samples;
    ~TapGuard() {
      session.RemoveFrameTap(&queue);
      session.RemoveSampleTap(&samples);
    }
  } guard{session, queue, sampleQueue};
  if (Result<void> started = session.StartVideo(); !started.Ok()) return started.Error();

  VideoFileReport report;
  std::optional<FrameGeometry> geometry;
  std::optional<std::chrono::system_clock::time_point> first;
  GstClockTime lastPts = 0;
  const GstClockTime period = GST_SECOND / kDefaultFps;
  const auto until = Clock::now() + seconds;
  std::optional<Clock::time_point> replayEnd;
  std::string failure;
  // The audio track, from the first frame on: its samples counted from their arrival after it.
  enum class Audio { kUndecided, kOn, kEnded } audio = Audio::kUndecided;
  SampleTimeline sampleTimeline;
  std::vector<std::int16_t> block(kMaxBlockSamples);
  std::optional<std::chrono::system_clock::time_point> lastSampleAt;
  const auto endAudio = [&] {
    if (audio == Audio::kOn) gst_app_src_end_of_stream(GST_APP_SRC(p->samples));
    audio = Audio::kEnded;
  };
  // Moves the samples that arrived so far into the audio track (or lets them go before the
  // first frame, or once the track has ended); false when the pipeline refused them.
  const auto takeSamples = [&]() -> bool {
    while (std::optional<SampleBlock> got =
               sampleQueue.Next(block, 1, std::chrono::milliseconds(0))) {
      lastSampleAt = got->firstArrived;
      if (audio != Audio::kOn || !first || got->firstArrived < *first) continue;
      const std::int64_t arrival =
          std::chrono::duration_cast<std::chrono::nanoseconds>(got->firstArrived - *first).count();
      const SampleTimeline::Stamp stamp =
          sampleTimeline.Push(got->count, std::chrono::nanoseconds(0), arrival, got->droppedBefore);
      const std::size_t bytes = got->count * sizeof(std::int16_t);
      GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
      gst_buffer_fill(buffer, 0, block.data(), bytes);
      GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stamp.pts);
      GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(stamp.duration);
      GST_BUFFER_OFFSET(buffer) = stamp.offset;
      if (stamp.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      if (gst_app_src_push_buffer(GST_APP_SRC(p->samples), buffer) != GST_FLOW_OK) return false;
      report.samples += got->count;
    }
    return true;
  };
  while (Clock::now() < until && !(stop && stop())) {
    if (std::string why = BusError(p->bus, 0); !why.empty()) {
      failure = why;
      break;
    }
    std::optional<FrameCopy> frame = queue.Next(kPoll, stop);
    if (!frame) {
      if (session.ReadOnly() && session.Condition().state == LinkState::kReplayEnded) {
        if (!replayEnd) replayEnd = Clock::now();
        if (Clock::now() - *replayEnd > kReplayGrace) break;
      }
      continue;
    }
    // A frame with missing half lines is not the board's picture (the first one joins the
    // stream in the middle): a video file holds whole frames only.
    if (frame->received.Missing(frame->geometry.height) > 0) {
      ++report.incomplete;
      continue;
    }
    if (!geometry) {
      geometry = frame->geometry;
      SetFrameCaps(p->source, *geometry);
    } else if (*geometry != frame->geometry) {
      failure = "the board switched from " + std::to_string(geometry->width) + "x" +
                std::to_string(geometry->height) + " to " + std::to_string(frame->geometry.width) +
                "x" + std::to_string(frame->geometry.height) + "; a video file keeps one size";
      break;
    }
    if (!first) {
      first = frame->completed;
      // A board that sent no sample by its first whole frame sends none: no audio track.
      report.audioTrack = sampleQueue.Queued() > 0;
      audio = report.audioTrack ? Audio::kOn : Audio::kEnded;
      if (!report.audioTrack) {
        if (Result<void> made = make(false); !made.Ok()) return made.Error();
        SetFrameCaps(p->source, *geometry);
      }
      if (gst_element_set_state(p->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failure = "the video pipeline does not start: " + BusError(p->bus, 0);
        break;
      }
    }
    // The samples up to this frame go in first: the muxer interleaves by time.
    if (!takeSamples()) {
      failure = BusError(p->bus, GST_SECOND);
      if (failure.empty()) failure = "the video pipeline took no more samples";
      break;
    }
    if (audio == Audio::kOn &&
        (!lastSampleAt || frame->completed - *lastSampleAt > kAudioSilenceEndsTrack)) {
      report.audioStopped = true;
      endAudio();
    }
    GstClockTime pts = static_cast<GstClockTime>(std::max<std::int64_t>(
        0,
        std::chrono::duration_cast<std::chrono::nanoseconds>(frame->completed - *first).count()));
    if (report.frames > 0 && pts <= lastPts) pts = lastPts + 1;
    lastPts = pts;
    GstBuffer* buffer = WrapFrame(*frame);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = period;
    GST_BUFFER_OFFSET(buffer) = report.frames;
    if (gst_app_src_push_buffer(GST_APP_SRC(p->source), buffer) != GST_FLOW_OK) {
      failure = BusError(p->bus, GST_SECOND);
      if (failure.empty()) failure = "the video pipeline took no more frames";
      break;
    }
    ++report.frames;
    report.duration = std::chrono::nanoseconds(pts + period);
  }
  report.lost = queue.Dropped();
  report.samplesLost = sampleQueue.Dropped();
  if (failure.empty() && stop && stop()) failure = "interrupted";
  if (failure.empty() && report.frames == 0) failure = "no frame from the board";
  if (!failure.empty()) {
    file.Abandon();
    return Fail(FailureKind::kCapture, failure + "; nothing written to " + path);
  }
  if (audio == Audio::kOn) takeSamples();
  endAudio();
  gst_app_src_end_of_stream(GST_APP_SRC(p->source));
  bool eos = false;
  std::string why = BusError(p->bus, kFinishTimeout, &eos);
  if (!eos) {
    file.Abandon();
    if (why.empty()) why = "the file was not finished in time";
    return Fail(FailureKind::kFile, why + "; nothing written to " + path);
  }
  gst_element_set_state(p->pipeline, GST_STATE_NULL);
  if (!file.Commit()) return Fail(FailureKind::kFile, file.Error());
  return report;
}

}  // namespace tessaro

// Video files through GStreamer: the frames a session's display thread hands over go, wrapped
// and not copied again, into an appsrc, the samples its receive thread hears into another, and
// from there through the kind's encoders and muxer into a file that replaces its target only
// when whole.
#include "media/video_file.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "link/capture_replay.h"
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
// How long one stepped frame of an export may take to reach the writer.
constexpr std::chrono::seconds kStepTimeout{10};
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

// The pipeline and what owns it, torn down in order.
struct VideoFileWriter::Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* source = nullptr;
  GstElement* samples = nullptr;  // null: no audio track
  GstBus* bus = nullptr;
  ReplacingFile file;
  FrameQueue queue{kQueuedFrames};
  SampleFeedQueue sampleQueue{kQueuedSamples};
  void Release() {
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstElement** e : {&source, &samples, &pipeline}) {
      if (*e) gst_object_unref(*e);
      *e = nullptr;
    }
    if (bus) gst_object_unref(bus);
    bus = nullptr;
  }
  ~Pipeline() { Release(); }
};

VideoFileWriter::VideoFileWriter(BenchSession& session, std::string path, RecordingKind kind)
    : session_(session),
      path_(std::move(path)),
      kind_(kind),
      pipeline_(std::make_unique<Pipeline>()) {}

Result<void> VideoFileWriter::Make(bool withAudio) {
  Pipeline& p = *pipeline_;
  p.Release();
  const bool mp4 = EndsWith(Lower(path_), ".mp4");
  const std::string encoder =
      kind_ == RecordingKind::kLosslessVideo ? "" : EncoderPipeline(kind_, kDefaultFps) + " ! ";
  // The frames' queue holds by time, not by count or bytes: the muxer interleaves by time and
  // may hold a second of frames while the audio catches up.
  std::string description =
      "appsrc name=frames is-live=true format=time block=true max-buffers=4 ! queue "
      "max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! " +
      encoder + (mp4 ? "mp4mux" : "matroskamux") +
      " name=mux ! fdsink name=out fd=" + std::to_string(p.file.Descriptor());
  if (withAudio) {
    const std::string audioEncoder = AudioEncoderPipeline(kind_);
    description +=
        " appsrc name=samples is-live=true format=time block=false "
        "caps=audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1 ! queue "
        "max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! " +
        (audioEncoder.empty() ? "" : audioEncoder + " ! ") + "mux.audio_%u";
  }
  GError* parseError = nullptr;
  p.pipeline = gst_parse_launch(description.c_str(), &parseError);
  if (parseError) {
    const std::string why = parseError->message;
    g_error_free(parseError);
    return Fail(FailureKind::kUnsupported,
                "cannot make the video pipeline (" + why +
                    "): gstreamer1.0-plugins-good, gstreamer1.0-plugins-base and, for H.264, "
                    "gstreamer1.0-plugins-ugly are needed");
  }
  p.source = gst_bin_get_by_name(GST_BIN(p.pipeline), "frames");
  if (withAudio) p.samples = gst_bin_get_by_name(GST_BIN(p.pipeline), "samples");
  p.bus = gst_element_get_bus(p.pipeline);
  return {};
}

Result<std::unique_ptr<VideoFileWriter>> VideoFileWriter::Start(BenchSession& session,
                                                                const std::string& path,
                                                                RecordingKind kind) {
  if (kind == RecordingKind::kCapture) {
    return Fail(FailureKind::kInvalid, "a capture file is the session's recording, not a video");
  }
  if (!gst_init_check(nullptr, nullptr, nullptr)) {
    return Fail(FailureKind::kUnsupported, "GStreamer cannot be initialised");
  }
  std::unique_ptr<VideoFileWriter> writer(new VideoFileWriter(session, path, kind));
  Pipeline& p = *writer->pipeline_;
  if (!p.file.Open(path)) return Fail(FailureKind::kFile, p.file.Error());
  // Made with the audio track at first, so that a missing plugin is said before anything is
  // taken; the first whole frame tells whether the board sends audio, and starts the pipeline.
  if (Result<void> made = writer->Make(true); !made.Ok()) {
    p.file.Abandon();
    return made.Error();
  }
  session.AddSampleTap(&p.sampleQueue);
  session.AddFrameTap(&p.queue);
  writer->worker_ = std::thread([w = writer.get()] { w->Run(); });
  return writer;
}

VideoFileWriter::~VideoFileWriter() { Abandon(); }

VideoFileReport VideoFileWriter::Progress() const {
  MutexLock lock(lock_);
  VideoFileReport report = report_;
  struct stat status {};
  if (pipeline_ && ::fstat(pipeline_->file.Descriptor(), &status) == 0) {
    report.bytes = static_cast<std::uint64_t>(status.st_size);
  }
  report.lost = pipeline_ ? pipeline_->queue.Dropped() : 0;
  report.samplesLost = pipeline_ ? pipeline_->sampleQueue.Dropped() : 0;
  return report;
}

std::string VideoFileWriter::Failure() const {
  MutexLock lock(lock_);
  return failure_;
}

void VideoFileWriter::SetFailure(std::string why) {
  MutexLock lock(lock_);
  if (failure_.empty()) failure_ = std::move(why);
}

void VideoFileWriter::Run() {
  Pipeline& p = *pipeline_;
  std::optional<FrameGeometry> geometry;
  std::optional<std::chrono::nanoseconds> first;
  GstClockTime lastPts = 0;
  std::uint64_t written = 0;
  const GstClockTime period = GST_SECOND / kDefaultFps;
  // The audio track, from the first frame on: its samples counted from their time after it,
  // on the clock the frames are stamped by.
  enum class Audio { kUndecided, kOn, kEnded } audio = Audio::kUndecided;
  SampleTimeline sampleTimeline;
  std::vector<std::int16_t> block(kMaxBlockSamples);
  std::optional<std::chrono::nanoseconds> lastSample;
  const auto stampOf = [](std::chrono::microseconds recorded,
                          std::chrono::system_clock::time_point arrived) {
    return recorded.count() != 0 ? std::chrono::nanoseconds(recorded) : arrived.time_since_epoch();
  };
  const auto endAudio = [&] {
    if (audio == Audio::kOn) gst_app_src_end_of_stream(GST_APP_SRC(p.samples));
    audio = Audio::kEnded;
  };
  // Moves the samples heard so far into the audio track (or lets them go once it has ended, or
  // when they came before the first frame); false when the pipeline refused them.
  const auto takeSamples = [&]() -> bool {
    while (std::optional<SampleBlock> got =
               p.sampleQueue.Next(block, 1, std::chrono::milliseconds(0))) {
      const std::chrono::nanoseconds at = stampOf(got->firstRecorded, got->firstArrived);
      lastSample = at;
      if (audio != Audio::kOn || !first || at < *first) continue;
      const SampleTimeline::Stamp stamp = sampleTimeline.Push(
          got->count, std::chrono::nanoseconds(0), (at - *first).count(), got->droppedBefore);
      const std::size_t bytes = got->count * sizeof(std::int16_t);
      GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
      gst_buffer_fill(buffer, 0, block.data(), bytes);
      GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stamp.pts);
      GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(stamp.duration);
      GST_BUFFER_OFFSET(buffer) = stamp.offset;
      if (stamp.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      if (gst_app_src_push_buffer(GST_APP_SRC(p.samples), buffer) != GST_FLOW_OK) return false;
      MutexLock lock(lock_);
      report_.samples += got->count;
    }
    return true;
  };
  while (!stop_.load()) {
    if (std::string why = BusError(p.bus, 0); !why.empty()) {
      SetFailure(why);
      return;
    }
    std::optional<FrameCopy> frame = p.queue.Next(kPoll, [this] { return stop_.load(); });
    if (!frame) continue;
    // A frame with missing half lines is not the board's picture (the first one joins the
    // stream in the middle): a video file holds whole frames only.
    if (frame->received.Missing(frame->geometry.height) > 0) {
      MutexLock lock(lock_);
      ++report_.incomplete;
      continue;
    }
    if (!geometry) {
      geometry = frame->geometry;
      SetFrameCaps(p.source, *geometry);
    } else if (*geometry != frame->geometry) {
      SetFailure("the board switched from " + std::to_string(geometry->width) + "x" +
                 std::to_string(geometry->height) + " to " + std::to_string(frame->geometry.width) +
                 "x" + std::to_string(frame->geometry.height) + "; a video file keeps one size");
      return;
    }
    // A replayed capture keeps its recorded timing at whatever pace it is read; a live link's
    // frames are timed by their arrival.
    const std::chrono::nanoseconds stamp = stampOf(frame->recorded, frame->completed);
    if (!first) {
      first = stamp;
      // A board that sent no sample by its first whole frame sends none: no audio track.
      const bool withAudio = p.sampleQueue.Queued() > 0;
      audio = withAudio ? Audio::kOn : Audio::kEnded;
      {
        MutexLock lock(lock_);
        report_.audioTrack = withAudio;
      }
      if (!withAudio) {
        if (Result<void> made = Make(false); !made.Ok()) {
          SetFailure(made.Reason());
          return;
        }
        SetFrameCaps(p.source, *geometry);
      }
      if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        SetFailure("the video pipeline does not start: " + BusError(p.bus, 0));
        return;
      }
    }
    // The samples up to this frame go in first: the muxer interleaves by time.
    if (!takeSamples()) {
      std::string why = BusError(p.bus, GST_SECOND);
      SetFailure(why.empty() ? "the video pipeline took no more samples" : why);
      return;
    }
    if (audio == Audio::kOn && (!lastSample || stamp - *lastSample > kAudioSilenceEndsTrack)) {
      {
        MutexLock lock(lock_);
        report_.audioStopped = true;
      }
      endAudio();
    }
    GstClockTime pts =
        static_cast<GstClockTime>(std::max<std::int64_t>(0, (stamp - *first).count()));
    if (written > 0 && pts <= lastPts) pts = lastPts + 1;
    lastPts = pts;
    GstBuffer* buffer = WrapFrame(*frame);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = period;
    GST_BUFFER_OFFSET(buffer) = written;
    if (gst_app_src_push_buffer(GST_APP_SRC(p.source), buffer) != GST_FLOW_OK) {
      std::string why = BusError(p.bus, GST_SECOND);
      SetFailure(why.empty() ? "the video pipeline took no more frames" : why);
      return;
    }
    ++written;
    MutexLock lock(lock_);
    report_.frames = written;
    report_.duration = std::chrono::nanoseconds(pts + period);
  }
  // The samples that came with the last frames, and the end of the audio track.
  if (audio == Audio::kOn) takeSamples();
  endAudio();
}

void VideoFileWriter::Stop() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
  if (pipeline_) {
    session_.RemoveFrameTap(&pipeline_->queue);
    session_.RemoveSampleTap(&pipeline_->sampleQueue);
  }
}

void VideoFileWriter::Abandon() {
  if (done_) return;
  done_ = true;
  Stop();
  // The sink lets go of the file before it goes.
  if (pipeline_->pipeline) gst_element_set_state(pipeline_->pipeline, GST_STATE_NULL);
  pipeline_->file.Abandon();
}

Result<VideoFileReport> VideoFileWriter::Finish() {
  if (done_) return Fail(FailureKind::kState, "the video file was finished already");
  done_ = true;
  Stop();
  Pipeline& p = *pipeline_;
  VideoFileReport report = Progress();
  std::string failure = Failure();
  if (failure.empty() && report.frames == 0) failure = "no frame from the board";
  if (!failure.empty()) {
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    p.file.Abandon();
    return Fail(FailureKind::kCapture, failure + "; nothing written to " + path_);
  }
  gst_app_src_end_of_stream(GST_APP_SRC(p.source));
  bool eos = false;
  std::string why = BusError(p.bus, kFinishTimeout, &eos);
  if (!eos) {
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    p.file.Abandon();
    if (why.empty()) why = "the file was not finished in time";
    return Fail(FailureKind::kFile, why + "; nothing written to " + path_);
  }
  gst_element_set_state(p.pipeline, GST_STATE_NULL);
  report.bytes = Progress().bytes;
  if (!p.file.Commit()) return Fail(FailureKind::kFile, p.file.Error());
  return report;
}

Result<VideoFileReport> RecordVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, std::chrono::seconds seconds,
                                        const std::function<bool()>& stop) {
  if (Result<void> started = session.StartVideo(); !started.Ok()) return started.Error();
  Result<std::unique_ptr<VideoFileWriter>> started = VideoFileWriter::Start(session, path, kind);
  if (!started.Ok()) return started.Error();
  VideoFileWriter& writer = **started;
  const auto until = Clock::now() + seconds;
  // The end of a replay: once the file has ended and no frame came for a while, all are in.
  std::optional<Clock::time_point> quietSince;
  std::uint64_t framesSeen = 0;
  while (Clock::now() < until && writer.Failure().empty()) {
    if (stop && stop()) {
      writer.Abandon();
      return Fail(FailureKind::kCapture, "interrupted; nothing written to " + path);
    }
    std::this_thread::sleep_for(kPoll);
    if (session.ReadOnly() && session.Condition().state == LinkState::kReplayEnded) {
      const std::uint64_t frames = writer.Progress().frames;
      if (!quietSince || frames != framesSeen) quietSince = Clock::now();
      framesSeen = frames;
      if (Clock::now() - *quietSince > kReplayGrace) break;
    }
  }
  return writer.Finish();
}

Result<VideoFileReport> ExportVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, const std::function<bool()>& stop) {
  const std::shared_ptr<CaptureReplay> replay = session.Replay();
  if (!replay) {
    return Fail(FailureKind::kInvalid,
                session.AdapterName() + " is not a capture file that can be read again");
  }
  if (replay->FrameCount() == 0) {
    return Fail(FailureKind::kInvalid,
                "the capture holds no whole frame; nothing written to " + path);
  }
  // Held before the video starts, so that nothing plays ahead of the writer.
  replay->Pause();
  replay->SetHoldAtEnd(true);
  if (Result<void> started = session.StartVideo(); !started.Ok()) return started.Error();
  Result<std::unique_ptr<VideoFileWriter>> started = VideoFileWriter::Start(session, path, kind);
  if (!started.Ok()) return started.Error();
  VideoFileWriter& writer = **started;
  const auto taken = [&writer] {
    const VideoFileReport now = writer.Progress();
    return now.frames + now.incomplete;
  };
  for (int frame = 0; frame < replay->FrameCount(); ++frame) {
    if (stop && stop()) {
      writer.Abandon();
      return Fail(FailureKind::kCapture, "interrupted; nothing written to " + path);
    }
    const std::uint64_t before = taken();
    replay->Step(1);  // from before the first frame, the first
    const auto until = Clock::now() + kStepTimeout;
    while (taken() == before && writer.Failure().empty() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!writer.Failure().empty()) break;  // Finish says why
    if (taken() == before) {
      writer.Abandon();
      return Fail(FailureKind::kCapture, "frame " + std::to_string(frame) +
                                             " of the capture did not come through; nothing "
                                             "written to " +
                                             path);
    }
  }
  return writer.Finish();
}

}  // namespace tessaro

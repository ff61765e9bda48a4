// Video files of the board's picture through GStreamer, for the window's Record and for
// tessaro-cli: which kind a file name asks for, and the writer that encodes the frames a session
// shows into it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "session/bench_session.h"

namespace tessaro {

enum class RecordingKind {
  kCapture,        // .pcap: the whole conversation, as the session records it
  kLosslessVideo,  // .mkv: every pixel the board's (UYVY as it came, in Matroska)
  kH264Video,      // .mp4 (or .mkv with --codec h264): H.264 for players and bug reports
};

// The kind a file name asks for by its suffix (case-insensitive), with `codec` ("" or "h264")
// choosing H.264 for .mkv; a failure names the suffixes there are.
Result<RecordingKind> RecordingKindFor(std::string_view path, std::string_view codec = "");

struct VideoFileReport {
  std::uint64_t frames = 0;      // frames written
  std::uint64_t lost = 0;        // frames shown that the writer did not take in time
  std::uint64_t incomplete = 0;  // frames left out for missing half lines
  std::chrono::nanoseconds duration{0};
  std::uint64_t bytes = 0;  // written so far (the muxer's last bytes come at the end)
  // The audio track: the board's samples written, those lost before the writer took them, and
  // whether the board's audio stopped while the picture went on (the track ends there).
  bool audioTrack = false;
  std::uint64_t samples = 0;
  std::uint64_t samplesLost = 0;
  bool audioStopped = false;
};

// Writes the frames a session shows, from Start until Finish, on a thread of its own. Each frame
// is stamped with its time after the first: the recorded time of its last packet in a replayed
// capture file (so a replay read at any pace keeps the capture's timing), its arrival on a live
// link. The board's audio goes beside the frames when it sends any by the first whole frame,
// counted from the arrival (or the recorded time) of its samples on the frames' clock: raw PCM in
// a lossless file, Opus with H.264. The file is written under a temporary name and renamed over
// its target only when whole: a failure leaves an earlier file as it was.
class VideoFileWriter {
 public:
  // Begins taking the frames `session` shows (its video should run; a front end starts it) into
  // `path` as `kind`. Fails when GStreamer or the kind's encoder is missing or the target cannot
  // be written.
  static Result<std::unique_ptr<VideoFileWriter>> Start(BenchSession& session,
                                                        const std::string& path,
                                                        RecordingKind kind);
  // Abandons a file not finished: the target stays as it was.
  ~VideoFileWriter();
  VideoFileWriter(const VideoFileWriter&) = delete;
  VideoFileWriter& operator=(const VideoFileWriter&) = delete;

  const std::string& Path() const { return path_; }
  VideoFileReport Progress() const;
  // Why the writer stopped taking frames by itself (the board changed its size, the encoder
  // failed), or empty while it writes.
  std::string Failure() const;

  // Stops taking frames, ends the file and puts it in place. A recording that failed or holds
  // no frame writes nothing and says why.
  Result<VideoFileReport> Finish();
  // Stops and removes what was written: the target stays as it was.
  void Abandon();

 private:
  struct Pipeline;
  VideoFileWriter(BenchSession& session, std::string path, RecordingKind kind);
  // Makes the GStreamer pipeline, with the audio track or without it.
  Result<void> Make(bool withAudio);
  void Run();
  void Stop();
  void SetFailure(std::string why);

  BenchSession& session_;
  const std::string path_;
  const RecordingKind kind_;
  std::unique_ptr<Pipeline> pipeline_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  bool done_ = false;  // Finish or Abandon ran (the caller's thread only)

  mutable Mutex lock_;  // what the worker reports
  VideoFileReport report_ GUARDED_BY(lock_);
  std::string failure_ GUARDED_BY(lock_);
};

// Writes the frames `session` shows (starting its video) to `path` for `seconds`, or until `stop`
// says so or a replayed file ends: tessaro-cli record's and export's loop over the writer.
Result<VideoFileReport> RecordVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, std::chrono::seconds seconds,
                                        const std::function<bool()>& stop);

// Converts the capture file that `session` replays (opened on "file:PATH", its video not yet
// started) into a video file at `path`: frame by frame, each taken before the next is read, so
// none is lost however slow the encoder, stamped with the capture's own times. Frames the capture
// holds with missing half lines are left out and counted.
Result<VideoFileReport> ExportVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, const std::function<bool()>& stop);

// The pipeline description after the frames' source, for a kind: the element names that a
// user's own gst-launch-1.0 line would use (the README shows them).
std::string EncoderPipeline(RecordingKind kind, int fps);
// The same for the samples' source: nothing for a lossless file (raw PCM), Opus for H.264 (the
// one codec Matroska, MP4 and RTSP players all take at the board's 8000 Hz without resampling).
std::string AudioEncoderPipeline(RecordingKind kind);

}  // namespace tessaro

// Video files of the board's picture through GStreamer: which kind a file name asks for, and the
// writer that encodes the frames a session shows into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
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
  // The audio track: the board's samples written, those lost before the writer took them, and
  // whether the board's audio stopped while the picture went on (the track ends there).
  bool audioTrack = false;
  std::uint64_t samples = 0;
  std::uint64_t samplesLost = 0;
  bool audioStopped = false;
};

// Writes the frames `session` shows (its video running) to `path` for `seconds`, or until `stop`
// says so or a replayed file ends, each stamped with its arrival after the first; and the
// board's audio beside them (when it sends any by the first frame), counted from its arrival on
// the same clock: raw PCM in a lossless file, Opus with H.264. The file is written under a
// temporary name and renamed over `path` only when it is whole; a failure leaves an earlier file
// as it was.
Result<VideoFileReport> RecordVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, std::chrono::seconds seconds,
                                        const std::function<bool()>& stop);

// The pipeline description after the frames' source, for a kind: the element names that a
// user's own gst-launch-1.0 line would use (the README shows them).
std::string EncoderPipeline(RecordingKind kind, int fps);
// The same for the samples' source: nothing for a lossless file (raw PCM), Opus for H.264 (the
// one codec Matroska, MP4 and RTSP players all take at the board's 8000 Hz without resampling).
std::string AudioEncoderPipeline(RecordingKind kind);

}  // namespace tessaro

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
};

// Writes the frames `session` shows (its video running) to `path` for `seconds`, or until `stop`
// says so or a replayed file ends, each stamped with its arrival after the first. The file is
// written under a temporary name and renamed over `path` only when it is whole; a failure
// leaves an earlier file as it was.
Result<VideoFileReport> RecordVideoFile(BenchSession& session, const std::string& path,
                                        RecordingKind kind, std::chrono::seconds seconds,
                                        const std::function<bool()>& stop);

// The pipeline description after the frames' source, for a kind: the element names that a
// user's own gst-launch-1.0 line would use (the README shows them).
std::string EncoderPipeline(RecordingKind kind, int fps);

}  // namespace tessaro

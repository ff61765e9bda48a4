// The subcommands that read the stream: watch (the link's state and counters once a second),
// snapshot and record.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "cli/cli_commands.h"
#include "cli/cli_json.h"
#include "cli/output_stream.h"
#include "link/camera_status.h"
#include "link/capture_replay.h"
#include "media/video_file.h"
#include "session/frame_feed.h"
#include "session/stream_health.h"
#include "video/bmp_writer.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// The snapshot is the third frame the display thread hands over: the first after a start is
// partly old content, since the stream was joined in the middle of a frame.
constexpr int kFramesBeforeSnapshot = 3;

// The version of the JSON lines of watch; raised when a key changes its meaning.
constexpr int kWatchSchema = 2;

struct WatchLine {
  ReceiveStats stats;
  std::uint64_t fps = 0;
  FrameGeometry geometry;
  CameraState camera;
  LinkCondition link;
  std::optional<int> mtu;
  std::optional<std::uint64_t> rxDropped;
  double seconds = 0;
};

void PrintWatchLine(std::ostream& out, const WatchLine& l, const std::string& adapter, bool json) {
  const ReceiveStats& s = l.stats;
  const bool known = l.camera.known;
  if (json) {
    const bool framed = s.framesCompleted > 0;
    char gap[32];
    std::snprintf(gap, sizeof gap, "%.1f", static_cast<double>(s.longestReadGapUs) / 1000.0);
    out << "{\"schema\":" << kWatchSchema << ",\"seconds\":" << l.seconds
        << ",\"frames\":" << s.framesCompleted << ",\"fps\":" << l.fps
        << ",\"width\":" << (framed ? std::to_string(l.geometry.width) : "null")
        << ",\"height\":" << (framed ? std::to_string(l.geometry.height) : "null")
        << ",\"type\":" << (known ? std::to_string(l.camera.identity.type) : "null")
        << ",\"type_name\":"
        << (known ? JsonString(CameraTypeText(l.camera.identity.type)) : "null")
        << ",\"version\":" << (known ? std::to_string(l.camera.identity.version) : "null")
        << ",\"alarm\":" << (known ? (l.camera.AlarmOn() ? "true" : "false") : "null")
        << ",\"link\":" << JsonString(LinkStateName(l.link.state))
        << ",\"link_text\":" << JsonString(LinkConditionText(l.link, adapter, true))
        << ",\"silent_seconds\":" << l.link.silentSeconds
        << ",\"reason\":" << (l.link.reason.empty() ? "null" : JsonString(l.link.reason));
    for (const StreamCounter& counter : kStreamCounters)
      out << ",\"" << counter.key << "\":" << s.*counter.member;
    out << ",\"interface_rx_dropped\":" << JsonOr(l.rxDropped) << ",\"mtu\":" << JsonOr(l.mtu)
        << ",\"mtu_too_low\":" << (l.mtu && *l.mtu < kMtuFor1080p ? "true" : "false")
        << ",\"longest_read_gap_ms\":" << gap << "}\n";
  } else {
    // The readouts' own texts: "err" and version -1 for a board not heard from.
    const int type = known ? l.camera.identity.type : kTypeNone;
    const int version = known ? l.camera.identity.version : -1;
    const std::string_view alarm = known ? AlarmText(l.camera.flags) : std::string_view();
    out << "frames " << s.framesCompleted << " (" << l.fps << "/s) " << l.geometry.width << 'x'
        << l.geometry.height << ' ' << CameraTypeText(type) << " version " << version
        << (known ? " " : "") << alarm;
    // The simulated board's own drops only when it dropped any: most links have none to count.
    for (const StreamCounter& counter : kStreamCounters) {
      const std::uint64_t value = s.*counter.member;
      if (counter.applies != CounterApplies::kSimulatedBoard || value > 0)
        out << counter.label << ' ' << value;
    }
    if (l.link.state != LinkState::kStreaming)
      out << " | " << LinkConditionText(l.link, adapter, true);
    out << '\n';
  }
  out.flush();
}

// `look`: the board and the link as a look after these counters saw them, not as the last
// periodic look did (packets counted since then would be said to come from no board).
WatchLine TakeWatchLine(BenchSession& session, std::uint64_t previousFrames,
                        Clock::time_point start, bool look = true) {
  WatchLine line;
  line.stats = session.Stats();
  if (look) session.LookNow();
  line.fps = line.stats.framesCompleted >= previousFrames
                 ? line.stats.framesCompleted - previousFrames
                 : line.stats.framesCompleted;
  line.geometry = session.Geometry();
  line.camera = session.Camera();
  line.link = session.Condition();
  line.mtu = session.Mtu();
  line.rxDropped = session.InterfaceRxDropped();
  line.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return line;
}

}  // namespace

// The events a person watching wants to read as they happen ("camera changed ..."); the link's
// return to streaming only after it was said to be otherwise. `troubled` carries that between
// calls.
void PrintEvents(const CommandContext& c, bool& troubled) {
  for (const SessionEvent& event : c.events.Take()) {
    if (c.args.json) continue;
    const bool said = std::visit(Overloaded{
                                     [&](const LinkChanged& e) {
                                       const LinkState state = e.link.state;
                                       if (state == LinkState::kIdle || state == LinkState::kClosed)
                                         return false;
                                       if (state == LinkState::kStreaming && !troubled)
                                         return false;
                                       troubled = state != LinkState::kStreaming;
                                       return true;
                                     },
                                     [](const AdapterReopened&) { return true; },
                                     [](const CameraChanged&) { return true; },
                                     [](const MtuTooLow&) { return true; },
                                     [](const RecordingEnded&) { return true; },
                                     // The command's own lines say these.
                                     [](const AdapterOpened&) { return false; },
                                     [](const AdapterClosed&) { return false; },
                                     [](const UpgradeProgressed&) { return false; },
                                     [](const UpgradeEnded&) { return false; },
                                     [](const AudioDumpFailed&) { return false; },
                                 },
                                 static_cast<const SessionEventKinds&>(event));
    if (said) c.out << "! " << EventText(event, true) << '\n';
  }
}

// A replayed file's end: at its end, or after a read error.
bool ReplayOver(const CommandContext& c) {
  if (!c.session.ReadOnly()) return false;
  const LinkState state = c.session.Condition().state;
  return state == LinkState::kReplayEnded || state == LinkState::kCaptureError;
}

Result<void> PlaceReplay(const CommandContext& c, int frames) {
  if (c.args.startFrame < 0 && frames == 0) return {};
  const std::shared_ptr<CaptureReplay> replay = c.session.Replay();
  if (!replay) {
    return Fail(FailureKind::kInvalid,
                "--start and --frames need a capture file (-i file:PATH), not " + c.args.adapter);
  }
  const int start = std::max(c.args.startFrame, 0);
  if (Result<void> sought = replay->Seek(start); !sought.Ok()) return sought;
  if (frames > 0) replay->SetLastFrame(std::min(start + frames, replay->FrameCount()) - 1);
  return {};
}

// How the stream stood at its end (read before the video is stopped, which makes it idle): a
// capture error, or an adapter still gone, is a failure.
int StreamEndResult(const CommandContext& c, const LinkCondition& condition,
                    const std::string& consequence) {
  if (condition.state == LinkState::kCaptureError || condition.state == LinkState::kAdapterGone) {
    return c.Fail("reading from " + c.args.adapter + " failed: " + condition.reason +
                  "; the capture stopped" + consequence);
  }
  return kExitOk;
}

int RunWatch(const CommandContext& c) {
  const auto start = Clock::now();
  if (Result<void> placed = PlaceReplay(c, c.args.frames); !placed.Ok())
    return c.Fail(placed.Reason());
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) return c.Fail(started.Reason());

  std::uint64_t previousFrames = 0;
  bool early = false;
  bool outputLost = false;
  bool troubled = false;
  auto stop = [&] { return c.Interrupted() || ReplayOver(c); };
  for (int tick = 1; c.args.seconds == 0 || tick <= c.args.seconds; ++tick) {
    SleepUnless(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     start + std::chrono::seconds(tick) - Clock::now())
                                     .count()),
                stop);
    PrintEvents(c, troubled);
    if (stop()) {
      early = true;
      break;
    }
    const WatchLine line = TakeWatchLine(c.session, previousFrames, start);
    previousFrames = line.stats.framesCompleted;
    PrintWatchLine(c.out, line, c.args.adapter, c.args.json);
    // Counting on for a reader that gets nothing would only hide the failure.
    if (!c.out.good()) {
      outputLost = true;
      break;
    }
  }
  // The end as a fresh look saw it, before the stop makes the link idle and the board unknown.
  c.session.LookNow();
  const LinkCondition atEnd = c.session.Condition();
  const CameraState cameraAtEnd = c.session.Camera();
  c.session.StopVideo();
  if (outputLost) return c.Fail("writing to standard output failed: " + OutputFailure(c.out));
  // An early end still reports what arrived since the last line.
  WatchLine last = TakeWatchLine(c.session, previousFrames, start, false);
  last.link = atEnd;
  last.camera = cameraAtEnd;
  if (early) PrintWatchLine(c.out, last, c.args.adapter, c.args.json);
  if (const int result = StreamEndResult(c, atEnd); result != kExitOk) return result;
  // Without --seconds a signal is the way to end; with it, a signal cuts the watch short.
  if (c.Interrupted() && c.args.seconds != 0) {
    return c.Fail("interrupted after " + std::to_string(static_cast<int>(last.seconds)) + " of " +
                  std::to_string(c.args.seconds) + " seconds");
  }
  return kExitOk;
}

int RunSnapshot(const CommandContext& c) {
  // Refused before waiting for frames: the write would refuse it anyway.
  if (const std::string kind = NotReplaceableReason(c.args.path); !kind.empty()) {
    return c.Fail("cannot write " + c.args.path + ": " + kind);
  }
  // A frame sought in a capture file is whole: it is the one written.
  if (Result<void> placed = PlaceReplay(c, c.args.startFrame >= 0 ? 1 : 0); !placed.Ok())
    return c.Fail(placed.Reason());
  const int needed = c.args.startFrame >= 0 ? 1 : kFramesBeforeSnapshot;
  FrameQueue queue(kFramesBeforeSnapshot + 1);
  c.session.AddFrameTap(&queue);
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) {
    c.session.RemoveFrameTap(&queue);
    return c.Fail(started.Reason());
  }
  std::optional<FrameCopy> frame;
  int shown = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(c.args.timeoutSeconds);
  while (shown < needed && Clock::now() < deadline && !c.Interrupted()) {
    // A replayed file may end while the display thread still hands over its last frames.
    const bool over = ReplayOver(c);
    const auto wait =
        over ? std::chrono::milliseconds(500)
             : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    frame = queue.Next(wait, [&c, over] { return c.Interrupted() || (!over && ReplayOver(c)); });
    if (frame) {
      ++shown;
    } else if (over) {
      break;
    }
  }
  const LinkCondition atEnd = c.session.Condition();
  const bool over = ReplayOver(c);
  c.session.StopVideo();
  c.session.RemoveFrameTap(&queue);
  const std::uint64_t completed = c.session.Stats().framesCompleted;
  if (shown < needed || !frame) {
    if (c.session.ReadOnly() && atEnd.state == LinkState::kCaptureError)
      return StreamEndResult(c, atEnd);
    const std::string why = c.Interrupted() ? "interrupted"
                            : over          ? "the stream ended"
                                            : "timed out";
    return c.Fail(why + " after " + std::to_string(shown) + " complete frames (" +
                  std::to_string(needed) + " needed); nothing written");
  }
  std::string why;
  if (WriteSnapshot(c.args.path.c_str(), frame->pixels->data(), frame->geometry.width,
                    frame->geometry.height, &why) != 0) {
    return c.Fail("cannot write " + c.args.path + ": " + why);
  }
  c.out << "wrote " << c.args.path << ": " << frame->geometry.width << 'x' << frame->geometry.height
        << " after " << completed << " frames\n";
  return kExitOk;
}

int RunExport(const CommandContext& c) {
  const std::string& target = c.args.path;
  const Result<RecordingKind> kind = RecordingKindFor(target, c.args.codec);
  if (!kind.Ok()) return c.Fail(kind.Reason());
  if (*kind == RecordingKind::kCapture) {
    return c.Fail("export writes a video file (.mkv or .mp4), not " + target);
  }
  const Result<VideoFileReport> written =
      ExportVideoFile(c.session, target, *kind, [&c] { return c.Interrupted(); });
  if (!written.Ok()) return c.Fail(written.Reason());
  c.out << "exported " << written->frames << " frames ("
        << std::chrono::duration_cast<std::chrono::milliseconds>(written->duration).count()
        << " ms) to " << target;
  if (written->incomplete > 0) {
    c.out << "; " << written->incomplete << " incomplete frames left out";
  }
  c.out << '\n';
  return kExitOk;
}

int RunRecord(const CommandContext& c) {
  const std::string& target = c.args.path;
  const Result<RecordingKind> kind = RecordingKindFor(target, c.args.codec);
  if (!kind.Ok()) return c.Fail(kind.Reason());
  if (*kind != RecordingKind::kCapture) {
    const Result<VideoFileReport> written =
        RecordVideoFile(c.session, target, *kind, std::chrono::seconds(c.args.seconds),
                        [&c] { return c.Interrupted(); });
    if (!written.Ok()) return c.Fail(written.Reason());
    c.out << "recorded " << written->frames << " frames ("
          << std::chrono::duration_cast<std::chrono::milliseconds>(written->duration).count()
          << " ms) to " << target;
    if (written->audioTrack) {
      c.out << " with " << written->samples << " audio samples";
      if (written->samplesLost > 0) c.out << " (" << written->samplesLost << " lost on the way)";
      if (written->audioStopped) c.out << " (the board's audio stopped before the picture)";
    } else {
      c.out << " (the board sent no audio)";
    }
    if (written->lost > 0) c.out << "; " << written->lost << " frames lost on the way";
    if (written->incomplete > 0) {
      c.out << "; " << written->incomplete << " incomplete frames left out";
    }
    c.out << '\n';
    return kExitOk;
  }
  // A temporary file beside the target, renamed over it only when the recording ends: an
  // interrupted or failed recording leaves an earlier file as it was.
  if (Result<void> started = c.session.StartRecording(target); !started.Ok())
    return c.Fail(started.Reason());
  if (Result<void> started = c.session.StartVideo(); !started.Ok()) {
    c.session.AbandonRecording();
    return c.Fail(started.Reason());
  }
  SleepUnless(c.args.seconds * 1000,
              [&] { return c.Interrupted() || ReplayOver(c) || !c.session.Recording().active; });
  const LinkCondition atEnd = c.session.Condition();
  c.session.StopVideo();

  const std::string untouched = "; nothing written to " + target;
  // The session ended it by itself: a write failure (nothing written) or a capture error (kept).
  // Its monitor says so at its next look, which may come a moment after the recording stopped.
  const bool endedByItself = !c.session.Recording().active;
  const auto sayBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    for (const SessionEvent& event : c.events.Take()) {
      if (const RecordingEnded* ended = event.As<RecordingEnded>()) {
        return c.Fail(ended->kept ? EventText(event, true) : ended->reason);
      }
    }
    if (!endedByItself) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < sayBy);
  if (c.Interrupted()) {
    const std::uint64_t frames = c.session.Recording().frames;
    c.session.AbandonRecording();
    return c.Fail("interrupted after " + std::to_string(frames) + " frames" + untouched);
  }
  const bool readFailed = c.session.ReadOnly() && atEnd.state == LinkState::kCaptureError;
  const Result<RecordingStatus> recorded = c.session.StopRecording();
  if (!recorded.Ok()) return c.Fail(recorded.Reason());
  if (readFailed) {
    return c.Fail("reading from " + c.args.adapter + " failed: " + atEnd.reason +
                  "; what was recorded (" + std::to_string(recorded->frames) +
                  " frames) is kept in " + target);
  }
  c.out << "recorded " << recorded->frames << " frames to " << target << '\n';
  return kExitOk;
}

}  // namespace tessaro

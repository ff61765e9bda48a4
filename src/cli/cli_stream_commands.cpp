// The subcommands that read the stream: watch (counters once a second), snapshot and record.
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/bmp_writer.h"
#include "cli/cli_commands.h"
#include "cli/pcap_recorder.h"
#include "link/camera_status.h"
#include "link/video_path.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// A snapshot is taken only after this many frames completed: the first frame's last row is
// still the buffer's old content, and the display thread may hand the newest frame's buffer
// back as `ready` only after one more frame.
constexpr std::uint64_t kFramesBeforeSnapshot = 3;

struct WatchLine {
  ReceiveStats stats;
  std::uint64_t fps = 0;
  int width = 0;
  int height = 0;
  int type = -1;
  int version = -1;
  int flags = 0;
  double seconds = 0;
};

std::string AlarmText(const WatchLine& line) {
  if (line.type < 0) return "";  // no valid packet yet: nothing is known
  return (line.flags & kAlarmBit) ? "Alarm Off" : "Alarm On";
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) continue;
    quoted += ch;
  }
  return quoted + "\"";
}

void PrintWatchLine(std::ostream& out, const WatchLine& l, bool json) {
  const ReceiveStats& s = l.stats;
  const std::string type(CameraTypeText(l.type));
  if (json) {
    out << "{\"frames\":" << s.framesCompleted << ",\"fps\":" << l.fps << ",\"width\":" << l.width
        << ",\"height\":" << l.height << ",\"type\":" << JsonString(type)
        << ",\"version\":" << l.version << ",\"alarm\":" << JsonString(AlarmText(l))
        << ",\"packets\":" << s.packets << ",\"ignored\":" << s.ignored
        << ",\"truncated\":" << s.truncated << ",\"invalid\":" << s.invalid
        << ",\"out_of_range\":" << s.outOfRange << ",\"missing_half_lines\":" << s.missingHalfLines
        << ",\"kernel_drops\":" << s.kernelDrops << ",\"interface_drops\":" << s.interfaceDrops
        << ",\"seconds\":" << l.seconds << "}\n";
  } else {
    const std::string alarm = AlarmText(l);
    out << "frames " << s.framesCompleted << " (" << l.fps << "/s) " << l.width << 'x' << l.height
        << ' ' << type << " version " << l.version << (alarm.empty() ? "" : " ") << alarm
        << " | packets " << s.packets << " ignored " << s.ignored << " truncated " << s.truncated
        << " invalid " << s.invalid << " out-of-range " << s.outOfRange
        << " missing-half-lines " << s.missingHalfLines << " | drops kernel " << s.kernelDrops
        << " interface " << s.interfaceDrops << '\n';
  }
  out.flush();
}

WatchLine TakeWatchLine(VideoPath& path, std::uint64_t previousFrames, Clock::time_point start) {
  WatchLine line;
  line.stats = path.Stats();
  line.fps = line.stats.framesCompleted - previousFrames;
  line.width = path.frameWidth.load();
  line.height = path.frameHeight.load();
  line.type = path.status.type.load();
  line.version = path.status.version.load();
  line.flags = path.status.flags.load();
  line.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return line;
}

// The end of a stream the tool did not ask for: the end of a replayed file is fine, a capture
// error is not.
int StreamEndResult(const CommandContext& c) {
  if (c.handle.Ended() == kNextError) {
    return c.Fail("reading from " + c.handle.Name() + " failed; the capture stopped");
  }
  return kExitOk;
}

}  // namespace

int RunWatch(const CommandContext& c) {
  VideoPath path(nullptr, nullptr);
  const auto start = Clock::now();
  if (!path.Start(&c.handle)) return c.Fail("the receive path could not start");

  std::uint64_t previousFrames = 0;
  bool early = false;
  auto stop = [&] { return c.Interrupted() || c.handle.Ended() != 0; };
  for (int tick = 1; c.args.seconds == 0 || tick <= c.args.seconds; ++tick) {
    SleepUnless(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     start + std::chrono::seconds(tick) - Clock::now())
                                     .count()),
                stop);
    if (stop()) {
      early = true;
      break;
    }
    const WatchLine line = TakeWatchLine(path, previousFrames, start);
    previousFrames = line.stats.framesCompleted;
    PrintWatchLine(c.out, line, c.args.json);
  }
  path.Stop();
  // An early end still reports what arrived since the last line.
  if (early) PrintWatchLine(c.out, TakeWatchLine(path, previousFrames, start), c.args.json);
  return StreamEndResult(c);
}

int RunSnapshot(const CommandContext& c) {
  VideoPath path(nullptr, nullptr);
  if (!path.Start(&c.handle)) return c.Fail("the receive path could not start");
  auto done = [&] {
    return c.Interrupted() || c.handle.Ended() != 0 ||
           path.Stats().framesCompleted >= kFramesBeforeSnapshot;
  };
  SleepUnless(c.args.timeoutSeconds * 1000, done);

  std::vector<std::uint8_t> frame;
  int width = 0;
  int height = 0;
  const std::uint64_t completed = path.Stats().framesCompleted;
  if (completed >= kFramesBeforeSnapshot) path.CopyReadyFrame(frame, width, height);
  path.Stop();
  if (completed < kFramesBeforeSnapshot) {
    if (c.handle.Ended() == kNextError) return StreamEndResult(c);
    const std::string why = c.Interrupted()         ? "interrupted"
                            : c.handle.Ended() != 0 ? "the stream ended"
                                                    : "timed out";
    return c.Fail(why + " after " + std::to_string(completed) + " complete frames (" +
                  std::to_string(kFramesBeforeSnapshot) + " needed); nothing written");
  }
  errno = 0;
  if (WriteBmp(c.args.path.c_str(), frame.data(), width, height) != 0) {
    return c.Fail("cannot write " + c.args.path + (errno != 0 ? ": " : "") +
                  (errno != 0 ? std::strerror(errno) : ""));
  }
  c.out << "wrote " << c.args.path << ": " << width << 'x' << height << " after " << completed
        << " frames\n";
  return kExitOk;
}

int RunRecord(const CommandContext& c) {
  PcapRecorder recorder;
  std::string error;
  if (recorder.Open(c.args.path, error) != 0) {
    return c.Fail("cannot create " + c.args.path + ": " + error);
  }
  const auto end = Clock::now() + std::chrono::seconds(c.args.seconds);
  int result = kNextTimeout;
  while (Clock::now() < end && !c.Interrupted()) {
    CapturedFrame frame;
    result = c.handle.Next(frame);
    if (result < 0) break;
    if (result != kNextFrame) continue;
    timeval now{};
    gettimeofday(&now, nullptr);
    recorder.Write(frame.bytes, frame.wireLength, now);
  }
  const std::uint64_t records = recorder.Records();
  if (recorder.Close(error) != 0) return c.Fail(c.args.path + ": " + error);
  if (result == kNextError) return StreamEndResult(c);
  c.out << "recorded " << records << " frames to " << c.args.path << '\n';
  return kExitOk;
}

}  // namespace tessaro

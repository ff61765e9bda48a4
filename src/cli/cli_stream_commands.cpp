// The subcommands that read the stream: watch (counters once a second), snapshot and record.
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <atomic>
#include <mutex>
#include <vector>

#include "video/bmp_writer.h"
#include "cli/cli_commands.h"
#include "cli/pcap_recorder.h"
#include "link/camera_status.h"
#include "link/video_path.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// The snapshot is the third frame the display thread hands over: the first after a start is
// partly old content, since the stream was joined in the middle of a frame.
constexpr int kFramesBeforeSnapshot = 3;

// Keeps a copy of one frame exactly as the display thread hands it to the screen, so the
// snapshot is always a completed frame (the `ready` buffer may already hold an older one).
class FrameGrabber final : public FrameSink {
 public:
  FrameGrabber() { copy_.reserve(kFrameBufferBytes); }
  void SetFormat(int, int) override {}
  int ShowFrame(const std::uint8_t* frame, int lineWidth) override {
    std::lock_guard lock(mutex_);
    // The first call is the start's own, before any frame arrived.
    if (taken_ || ++calls_ <= kFramesBeforeSnapshot) return 1;
    // The height follows from the shown frame's own width; the path's current height may
    // already belong to the next geometry.
    const VideoLayout* layout = LayoutForWidth(lineWidth);
    if (layout == nullptr) return 1;
    width_ = lineWidth;
    height_ = layout->height;
    copy_.assign(frame, frame + static_cast<std::size_t>(width_) * 2 * height_);
    taken_ = true;
    return 1;
  }
  bool Taken() {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  // Completed frames handed over so far.
  int Shown() {
    std::lock_guard lock(mutex_);
    return calls_ > 0 ? calls_ - 1 : 0;
  }
  void Take(std::vector<std::uint8_t>& out, int& width, int& height) {
    std::lock_guard lock(mutex_);
    out.swap(copy_);
    width = width_;
    height = height_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> copy_;
  int calls_ = 0;
  bool taken_ = false;
  int width_ = 0;
  int height_ = 0;
};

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
  FrameGrabber grabber;
  VideoPath path(&grabber, nullptr);
  if (!path.Start(&c.handle)) return c.Fail("the receive path could not start");
  auto done = [&] { return c.Interrupted() || c.handle.Ended() != 0 || grabber.Taken(); };
  SleepUnless(c.args.timeoutSeconds * 1000, done);
  // A replayed file may end while the display thread still hands over its last frames.
  if (c.handle.Ended() != 0 && !c.Interrupted()) SleepUnless(500, [&] { return grabber.Taken(); });
  path.Stop();

  std::vector<std::uint8_t> frame;
  int width = 0;
  int height = 0;
  const std::uint64_t completed = path.Stats().framesCompleted;
  if (!grabber.Taken()) {
    if (c.handle.Ended() == kNextError) return StreamEndResult(c);
    const std::string why = c.Interrupted()         ? "interrupted"
                            : c.handle.Ended() != 0 ? "the stream ended"
                                                    : "timed out";
    return c.Fail(why + " after " + std::to_string(grabber.Shown()) + " complete frames (" +
                  std::to_string(kFramesBeforeSnapshot) + " needed); nothing written");
  }
  grabber.Take(frame, width, height);
  std::string why;
  if (WriteSnapshot(c.args.path.c_str(), frame.data(), width, height, &why) != 0) {
    return c.Fail("cannot write " + c.args.path + ": " + why);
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

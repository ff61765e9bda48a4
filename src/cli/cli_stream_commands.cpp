// The subcommands that read the stream: watch (counters once a second), snapshot and record.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "cli/cli_commands.h"
#include "cli/output_stream.h"
#include "link/pcap_recorder.h"
#include "link/camera_status.h"
#include "link/pcap_file_capture.h"
#include "link/video_path.h"
#include "sim/open_adapter.h"
#include "video/bmp_writer.h"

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
int StreamEndResult(const CommandContext& c, const std::string& consequence = "") {
  if (c.handle.Ended() == kNextError) {
    const std::string why = c.handle.LastError();
    return c.Fail("reading from " + c.handle.Name() + " failed" + (why.empty() ? "" : ": " + why) +
                  "; the capture stopped" + consequence);
  }
  return kExitOk;
}

// True when `output` is the very file that "-i file:PATH" reads (the same device and inode).
bool IsTheInputFile(const std::string& adapter, const std::string& output) {
  if (!adapter.starts_with(kCaptureFilePrefix)) return false;
  const std::string input = adapter.substr(kCaptureFilePrefix.size());
  struct stat in {};
  struct stat out {};
  const int read = input == kStandardInputName ? ::fstat(STDIN_FILENO, &in)
                                               : ::stat(input.c_str(), &in);
  if (read != 0 || ::lstat(output.c_str(), &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace

int RunWatch(const CommandContext& c) {
  VideoPath path(nullptr, nullptr);
  const auto start = Clock::now();
  if (!path.Start(&c.handle)) return c.Fail("the receive path could not start");

  std::uint64_t previousFrames = 0;
  bool early = false;
  bool outputLost = false;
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
    // Counting on for a reader that gets nothing would only hide the failure.
    if (!c.out.good()) {
      outputLost = true;
      break;
    }
  }
  path.Stop();
  if (outputLost) return c.Fail("writing to standard output failed: " + OutputFailure(c.out));
  // An early end still reports what arrived since the last line.
  const WatchLine last = TakeWatchLine(path, previousFrames, start);
  if (early) PrintWatchLine(c.out, last, c.args.json);
  if (const int result = StreamEndResult(c); result != kExitOk) return result;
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
  const std::string& target = c.args.path;
  if (IsTheInputFile(c.args.adapter, target)) {
    return c.Fail("cannot write " + target + ": it is the capture file being read");
  }
  // A temporary file beside the target, renamed over it only when the whole recording is there:
  // an interrupted or failed recording leaves an earlier file as it was.
  ReplacingFile file;
  if (!file.Open(target)) return c.Fail("cannot write " + target + ": " + file.Error());
  PcapRecorder recorder;
  std::string error;
  if (recorder.Open(file.Descriptor(), error) != 0) {
    return c.Fail("cannot write " + target + ": " + error);
  }

  // Frames are read on a thread of their own, so that the time limit and a signal end the
  // recording even while a read waits (a FIFO's writer may stop in the middle of a record).
  std::atomic<bool> stop{false};
  std::atomic<bool> readerDone{false};
  std::string writeError;
  std::thread reader([&] {
    CapturedFrame frame;
    while (!stop.load()) {
      const int result = c.handle.Next(frame);
      if (result < 0) break;
      if (result != kNextFrame) continue;
      timeval now{};
      gettimeofday(&now, nullptr);
      if (recorder.Write(frame.bytes, frame.wireLength, now, writeError) != 0) break;
    }
    readerDone.store(true);
  });
  SleepUnless(c.args.seconds * 1000, [&] { return readerDone.load() || c.Interrupted(); });
  stop.store(true);
  c.handle.BreakLoop();
  reader.join();

  const std::uint64_t records = recorder.Records();
  const std::string untouched = "; nothing written to " + target;
  if (!writeError.empty()) {
    return c.Fail("writing " + target + " failed after " + std::to_string(records) +
                  " frames: " + writeError + untouched);
  }
  if (const int result = StreamEndResult(c, untouched); result != kExitOk) return result;
  if (c.Interrupted()) {
    return c.Fail("interrupted after " + std::to_string(records) + " frames" + untouched);
  }
  if (recorder.Close(error) != 0 || !file.Commit()) {
    if (error.empty()) error = file.Error();
    return c.Fail("writing " + target + " failed: " + error + untouched);
  }
  c.out << "recorded " << records << " frames to " << target << '\n';
  return kExitOk;
}

}  // namespace tessaro

// The whole main window fed by the simulated board: frames received against frames painted,
// CPU per thread class and peak resident memory, for the program's own choice of presentation,
// for each presentation forced, and for the same window with the video area hidden. Each
// configuration runs in a child process of its own, so that each peak is its own. The board is
// the in-process simulated one, or (TESSARO_BENCH_LINK=veth, as root) one on a veth pair.
// `window_bench start` (as root) times instead the window's start to its first painted frame
// over a veth pair, against a bare libpcap program's first whole frame (bare_snapshot), with
// and without the OpenGL probe's answer remembered. `window_bench watch` (as root) runs the
// window on the CPU paint path and `tessaro-cli watch` side by side on one 1080p30 stream over a
// veth pair and prints the CPU of each and their ratio.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/video/gl_video_backend.h"
#include "app/video/video_presentation.h"
#include "app/video/video_widget.h"
#include "link/adapter_list.h"
#include "sim/board_simulator.h"
#include "support/veth_pair.h"

// Runs one executable in two roles. Without arguments, main acts as the parent: for each height
// and mode it starts itself again with --child, reads the child's output from a pipe until it
// closes, and picks out the single RESULT line. In the child, RunChild builds the window, lets it
// warm up, then takes thread times and frame counters before and after a timed stretch of the
// event loop and prints the differences as key=value fields. The parent turns those into
// percentages and ratios, so the key names, including the thread class names, are the contract
// between the two sides.
extern "C" char** environ;

namespace {

using namespace tessaro;

// CPU seconds of every thread of this process, by thread id, with the thread's name.
struct ThreadCpu {
  std::string name;
  double seconds = 0;
};

// The times are totals since each thread started, so a caller needs two samples and their
// difference. A thread that ended before the sample is absent, and an unreadable task directory
// gives an empty map.
std::map<int, ThreadCpu> SampleThreads() {
  std::map<int, ThreadCpu> out;
  // The kernel reports thread times in clock ticks; at 100 ticks per second, utime 180 plus stime
  // 70 becomes 2.5 s.
  const long ticks = sysconf(_SC_CLK_TCK);
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int tid = std::atoi(entry->d_name);
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // A thread's name may itself contain spaces or parentheses, so the name runs from the first
    // '(' to the last ')'; splitting the whole line at spaces would shift the later fields.
    const auto open = text.find('('), close = text.rfind(')');
    // A thread can end between the directory read and the opening of its stat file; the text is
    // then empty and the thread is left out.
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadCpu cpu;
    cpu.name = text.substr(open + 1, close - open - 1);
    // Skips the ')' and the space after it, so that the first word read is field 3.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    cpu.seconds = static_cast<double>(utime + stime) / static_cast<double>(ticks);
    out[tid] = cpu;
  }
  closedir(dir);
  return out;
}

// A value in kB from /proc/self/status ("VmHWM", "RssAnon", ...).
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

enum Class { kReceive, kDisplay, kGui, kGl, kAudio, kOther, kBoard, kClasses };
constexpr const char* kClassNames[kClasses] = {"receive", "display", "GUI",  "GL",
                                               "audio",   "other",   "board"};

Class Classify(int tid, const std::string& name) {
  if (tid == getpid()) return kGui;
  if (name == "video-receive") return kReceive;
  if (name == "video-display") return kDisplay;
  if (name == "audio-playback") return kAudio;
  if (name.rfind("sim-", 0) == 0) return kBoard;
  if (name.rfind("llvmpipe", 0) == 0 || name.rfind("gallium", 0) == 0) return kGl;
  return kOther;
}

// The name of the OpenGL renderer this display offers, spaces made underscores.
std::string RendererName() {
  // Makes a context of its own, so it needs a living QApplication. The underscores matter because
  // the parent splits the result line at white space.
  QOpenGLContext context;
  QOffscreenSurface surface;
  if (!context.create()) return "none";
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return "none";
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string out = name != nullptr ? name : "?";
  for (char& c : out) c = c == ' ' ? '_' : c;
  return out;
}

// tessaro-sim (built beside this benchmark) streaming at 30 frames/s on `device`; its pid or 0.
pid_t StartSimProgram(int height, const std::string& device) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 0;
  std::string program(self);
  program = program.substr(0, program.rfind('/')) + "/../src/sim/tessaro-sim";
  std::string name = device;
  char* argv[] = {program.data(),
                  const_cast<char*>(height == 1080 ? "--1080p" : "--720p"),
                  const_cast<char*>("--fps"),
                  const_cast<char*>("30"),
                  name.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// The window's own backend, counting the frames the display thread hands to the window (one
// blit each), so that a frame lost before the window shows apart from one the window missed.
class CountingBackend final : public RendererBackend {
 public:
  explicit CountingBackend(std::unique_ptr<RendererBackend> inner) : inner_(std::move(inner)) {}
  int ScreenCount() const override { return inner_->ScreenCount(); }
  int ScreenRect(int screen, Rect& rect) const override { return inner_->ScreenRect(screen, rect); }
  int OpenDevice(int screen) override { return inner_->OpenDevice(screen); }
  int GetCaps(int screen, DeviceCaps& caps) override { return inner_->GetCaps(screen, caps); }
  WindowState Window() const override { return inner_->Window(); }
  std::unique_ptr<Surface> CreateSurface(int screen, SurfaceKind kind, int width,
                                         int height) override {
    return inner_->CreateSurface(screen, kind, width, height);
  }
  SurfaceResult Blit(int screen, Surface& source, const Rect& sourceRect,
                     const Rect& dest) override {
    const SurfaceResult result = inner_->Blit(screen, source, sourceRect, dest);
    if (result == SurfaceResult::kOk) blits.fetch_add(1, std::memory_order_relaxed);
    return result;
  }
  int RestorePrimary(int screen) override { return inner_->RestorePrimary(screen); }
  int UpdateOverlay(int screen, Surface& overlay, const Rect& sourceRect, const Rect& dest,
                    std::uint32_t colorKey) override {
    return inner_->UpdateOverlay(screen, overlay, sourceRect, dest, colorKey);
  }
  std::atomic<std::uint64_t> blits{0};

 private:
  std::unique_ptr<RendererBackend> inner_;
};

// Runs the event loop as the program does, for `ms` milliseconds.
void RunEventLoop(QApplication& app, int ms) {
  // The timer is set before exec, which blocks until exit is called. The window outlives the call,
  // so the loop can be run again for the next phase.
  QTimer::singleShot(ms, &app, [&app] { app.exit(0); });
  app.exec();
}

// One configuration in this process; prints one line of key=value results. `mode` is "auto"
// (the program's own choice), "software", "opengl", or "hidden" (auto, video area hidden).
int RunChild(int height, const std::string& mode, double seconds) {
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  const bool hideVideo = mode == "hidden";
  VideoPresentation presentation = VideoPresentation::kSoftware;
  if (mode == "opengl") {
    presentation = VideoPresentation::kOpenGl;
  } else if (mode != "software") {
    presentation = ProbeVideoPresentation();  // as the program does, before the QApplication
  }
  int argc = 1;
  char name[] = "window_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  MainWindowOptions options;
  options.simConfig.layout = height == 1080 ? &kLayout1080 : &kLayout720;
  options.simConfig.fps = 30;
  options.audioDumpPath = "/dev/null";
  options.devices = std::vector<DeviceInfo>{};
  options.videoPresentation = presentation;
  CountingBackend* counting = nullptr;
  options.rendererBackend = [&counting](VideoWidget& widget) {
    auto backend = std::make_unique<CountingBackend>(MakeGlBackend(widget));
    counting = backend.get();
    return std::unique_ptr<RendererBackend>(std::move(backend));
  };
  // Over a veth pair the board is tessaro-sim on the far end, a process of its own, and the
  // window opens the near end through libpcap, kernel ring and all.
  const char* link = std::getenv("TESSARO_BENCH_LINK");
  // An adapter the caller streams on already (`window_bench watch`): no pair, no board here.
  const char* given = std::getenv("TESSARO_BENCH_DEVICE");
  const bool onGiven = given != nullptr && *given != '\0';
  const bool overVeth = !onGiven && link != nullptr && std::strcmp(link, "veth") == 0;
  std::unique_ptr<testing::VethPair> veth;
  if (onGiven) options.devices = std::vector<DeviceInfo>{DeviceInfo{given, "", false}};
  if (overVeth) {
    veth = testing::MakeVethPair();
    if (!veth) {
      std::printf("RESULT error=no_veth_pair\n");
      return 1;
    }
    options.devices = std::vector<DeviceInfo>{DeviceInfo{veth->NearEnd(), "", false}};
  }
  MainWindow window(options);
  window.SelectAdapter(onGiven    ? std::string(given)
                       : overVeth ? veth->NearEnd()
                                  : std::string(kSimulatedAdapterName));
  window.show();
  RunEventLoop(app, 1000);
  if (hideVideo) window.VideoWindow()->hide();
  window.ToggleDevice();
  window.StartVideo();
  pid_t board = 0;
  if (overVeth) board = StartSimProgram(height, veth->FarEnd());

  // Warm up (first frames, ring and heap growth), then measure.
  RunEventLoop(app, 2000);
  const auto before = SampleThreads();
  const std::uint64_t receivedBefore = window.Session().Video().Stats().framesCompleted;
  const std::uint64_t paintedBefore = window.VideoWindow()->PaintedFrames();
  const std::uint64_t handedBefore = counting->blits.load();
  QElapsedTimer measured;
  measured.start();
  RunEventLoop(app, static_cast<int>(seconds * 1000));
  const double wall = static_cast<double>(measured.elapsed()) / 1000.0;
  const auto after = SampleThreads();
  const std::uint64_t received = window.Session().Video().Stats().framesCompleted - receivedBefore;
  const std::uint64_t painted = window.VideoWindow()->PaintedFrames() - paintedBefore;
  const std::uint64_t handed = counting->blits.load() - handedBefore;
  const long hwm = StatusKb("VmHWM");
  const long rss = StatusKb("VmRSS");
  const long anon = StatusKb("RssAnon");

  double cpu[kClasses] = {};
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    const double used = end.seconds - (start != before.end() ? start->second.seconds : 0.0);
    cpu[Classify(tid, end.name)] += used;
  }
  const std::string renderer = presentation == VideoPresentation::kOpenGl ? RendererName() : "-";
  const Rect picture = window.VideoWindow()->View().dest;
  if (board > 0) {
    kill(board, SIGINT);
    waitpid(board, nullptr, 0);
  }
  window.Shutdown();

  std::printf("RESULT received=%llu handed=%llu painted=%llu wall=%.3f hwm=%ld rss=%ld anon=%ld",
              static_cast<unsigned long long>(received), static_cast<unsigned long long>(handed),
              static_cast<unsigned long long>(painted), wall, hwm, rss, anon);
  for (int c = 0; c < kClasses; ++c) std::printf(" %s=%.4f", kClassNames[c], cpu[c] / wall);
  std::printf(" presentation=%s renderer=%s picture=%dx%d\n",
              presentation == VideoPresentation::kOpenGl ? "opengl" : "software", renderer.c_str(),
              picture.Width(), picture.Height());
  std::fflush(stdout);
  return 0;
}

struct ChildFigures {
  std::map<std::string, std::string> values;
  // A missing key and a value that is not a number both read as 0.
  double Num(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? 0.0 : std::atof(it->second.c_str());
  }
};

bool RunConfiguration(const char* self, int height, const char* mode, double seconds,
                      ChildFigures& result) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string h = std::to_string(height), s = std::to_string(seconds);
  char child[] = "--child";
  char* argv[] = {const_cast<char*>(self), child,    h.data(),
                  const_cast<char*>(mode), s.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto at = output.find("RESULT ");
  if (at == std::string::npos) return false;
  std::istringstream fields(output.substr(at + 7, output.find('\n', at) - at - 7));
  std::string field;
  while (fields >> field) {
    const auto eq = field.find('=');
    if (eq != std::string::npos) result.values[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return true;
}

// One window start as the program makes it (the probe's answer remembered in `remembered`),
// opening `device` at once; prints "PAINTED" when the first frame is on the screen, then
// closes as the program does, so that the re-probe ends before the next run.
int RunStartChild(const std::string& device, const std::string& remembered) {
  StartupPresentation startup = StartVideoPresentation(remembered);
  if (startup.presentation) SetDefaultVideoPresentation(*startup.presentation);
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  int argc = 1;
  char name[] = "window_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  MainWindowOptions options;
  options.audioDumpPath = "/dev/null";
  options.devices = std::vector<DeviceInfo>{DeviceInfo{device, "", false}};
  MainWindow window(options);
  window.SelectAdapter(device);
  window.show();
  window.ToggleDevice();
  window.StartVideo();
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (window.VideoWindow()->PaintedFrames() == 0) return;
    std::printf("PAINTED waited=%d\n", startup.waited ? 1 : 0);
    std::fflush(stdout);
    app.exit(0);
  });
  poll.start();
  QTimer::singleShot(10000, &app, [&app] { app.exit(1); });  // no picture: the run failed
  const int result = app.exec();
  window.Shutdown();
  return result;
}

using StartClock = std::chrono::steady_clock;

// Milliseconds from spawning `args` to its "PAINTED" line (stop = false: to its exit), or -1.
double TimeToLine(std::vector<std::string> args, bool toPainted) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = StartClock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  std::string output;
  double ms = -1;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(n));
    if (toPainted && ms < 0 && output.find("PAINTED") != std::string::npos)
      ms = std::chrono::duration<double, std::milli>(StartClock::now() - start).count();
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (!toPainted) ms = std::chrono::duration<double, std::milli>(StartClock::now() - start).count();
  return ms;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds (user + system, every thread) of process `pid` so far, or -1.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The window on the CPU paint path and `tessaro-cli watch` on one stream at once: the same
// packets, the same load, the same interval. The window's CPU is what it adds to receiving.
int RunWatchBench(const char* self, double seconds) {
  auto veth = testing::MakeVethPair();
  if (!veth) {
    std::printf("window against watch: skipped, no veth pair (run as root)\n");
    return 0;
  }
  const pid_t board = StartSimProgram(1080, veth->FarEnd());
  if (board <= 0) return 1;
  const std::string near = veth->NearEnd();
  setenv("TESSARO_BENCH_DEVICE", near.c_str(), 1);
  const char* env = std::getenv("TESSARO_BENCH_RUNS");
  const int runs = env != nullptr ? std::max(1, std::atoi(env)) : 3;
  std::printf(
      "The window (CPU paint path) beside tessaro-cli watch on one 1080p30 stream over a "
      "veth pair, %.0f s each, %d runs; CPU in %% of one core:\n",
      seconds, runs);
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    // The child window measures after 1 s of start and 2 s of warm-up; watch is sampled over
    // about the same interval.
    const std::string watchSeconds = std::to_string(static_cast<int>(seconds) + 6);
    std::string cli = TESSARO_CLI_PATH;
    std::vector<std::string> args = {cli, "watch", "-i", near, "--seconds", watchSeconds};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t watch = 0;
    const int spawned = posix_spawn(&watch, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) break;
    double watchCpu = -1;
    std::thread sampler([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      const double start = ProcessCpuSeconds(watch);
      const auto from = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double end = ProcessCpuSeconds(watch);
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
      if (start >= 0 && end >= 0) watchCpu = (end - start) / wall;
    });
    ChildFigures r;
    const bool ran = RunConfiguration(self, 1080, "software", seconds, r);
    sampler.join();
    kill(watch, SIGINT);
    waitpid(watch, nullptr, 0);
    if (!ran || watchCpu <= 0) {
      std::printf("  run %d failed\n", i + 1);
      continue;
    }
    double window = 0;
    for (int c = 0; c < kBoard; ++c) window += r.Num(kClassNames[c]);
    ratios.push_back(window / watchCpu);
    std::printf(
        "  run %d: window %.2f (receive %.2f display %.2f GUI %.2f audio %.2f other %.2f), painted "
        "%.0f of %.0f; watch %.2f; ratio %.2f\n",
        i + 1, 100.0 * window, 100.0 * r.Num("receive"), 100.0 * r.Num("display"),
        100.0 * r.Num("GUI"), 100.0 * r.Num("audio"), 100.0 * r.Num("other"), r.Num("painted"),
        r.Num("received"), 100.0 * watchCpu, window / watchCpu);
  }
  kill(board, SIGINT);
  waitpid(board, nullptr, 0);
  if (ratios.empty()) return 1;
  std::printf("  window against watch: median ratio %.2f (goal <= 2)\n", Median(ratios));
  return 0;
}

int RunStartBench(const char* self) {
  auto veth = testing::MakeVethPair();
  if (!veth) {
    std::printf("window start benchmark: skipped, no veth pair (run as root)\n");
    return 0;
  }
  const pid_t board = StartSimProgram(1080, veth->FarEnd());
  if (board <= 0) return 1;
  char dir[] = "/tmp/window_start_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string remembered = std::string(dir) + "/gl-probe", bmp = std::string(dir) + "/f.bmp";
  const std::string near = veth->NearEnd();
  // The board streams before the first run, as a powered board does.
  TimeToLine({BARE_SNAPSHOT_PATH, near, bmp, "3"}, false);
  std::vector<double> bare, cold, warm;
  const char* env = std::getenv("TESSARO_BENCH_RUNS");
  const int runs = env != nullptr ? std::max(1, std::atoi(env)) : 9;
  for (int i = 0; i < runs; ++i) {
    // Alternated, so that a change of machine load hits all three.
    const double b = TimeToLine({BARE_SNAPSHOT_PATH, near, bmp, "1"}, false);
    std::remove(remembered.c_str());
    const double c = TimeToLine({self, "--start-child", near, remembered}, true);
    const double w = TimeToLine({self, "--start-child", near, remembered}, true);
    if (b > 0) bare.push_back(b);
    if (c > 0) cold.push_back(c);
    if (w > 0) warm.push_back(w);
  }
  kill(board, SIGINT);
  waitpid(board, nullptr, 0);
  std::remove(remembered.c_str());
  std::remove(bmp.c_str());
  rmdir(dir);
  const double b = Median(bare), c = Median(cold), w = Median(warm);
  std::printf("Window start to its first painted frame, 1080p30 over a veth pair, median of %d:\n",
              runs);
  std::printf(
      "  bare libpcap first whole frame (bare_snapshot, start to exit): %6.1f ms (%zu ok)\n", b,
      bare.size());
  std::printf(
      "  window, probe's answer remembered (a later start): %6.1f ms; ratio %.2f (goal <= 1.3) "
      "(%zu ok)\n",
      w, w / std::max(1e-6, b), warm.size());
  std::printf(
      "  window, nothing remembered (a first start, waits for the probe): %6.1f ms; ratio %.2f "
      "(%zu ok)\n",
      c, c / std::max(1e-6, b), cold.size());
  return warm.size() == static_cast<std::size_t>(runs) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--start-child") == 0)
    return RunStartChild(argv[2], argv[3]);
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("window benchmark: skipped, no X server (DISPLAY unset); run under xvfb-run\n");
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "start") == 0) return RunStartBench(argv[0]);
  if (argc >= 2 && std::strcmp(argv[1], "watch") == 0) {
    const char* env = std::getenv("TESSARO_BENCH_SECONDS");
    return RunWatchBench(argv[0], env != nullptr ? std::atof(env) : 10.0);
  }
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    return RunChild(std::atoi(argv[2]), argv[3], std::atof(argv[4]));
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("window benchmark: skipped, no X server (DISPLAY unset); run under xvfb-run\n");
    return 0;
  }
  const char* env = std::getenv("TESSARO_BENCH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 20.0;

  auto loadAverage = [] {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
  };
  const char* link = std::getenv("TESSARO_BENCH_LINK");
  const bool overVeth = link != nullptr && std::strcmp(link, "veth") == 0;
  std::printf(
      "Main window on the simulated board (%s), 30 frames/s, %.0f s each; load average %s.\n",
      overVeth ? "veth pair through libpcap"
               : "in-process link; TESSARO_BENCH_LINK=veth for a veth pair",
      seconds, loadAverage().c_str());
  std::printf("CPU in %% of one core per thread class; the board's own threads are not counted.\n");
  if (overVeth)
    std::printf("(the board is tessaro-sim, a process of its own: its CPU shows as 0 here)\n");
  for (int height : {1080, 720}) {
    std::map<std::string, ChildFigures> results;
    for (const char* mode : {"auto", "software", "opengl", "hidden"}) {
      ChildFigures r;
      if (!RunConfiguration(argv[0], height, mode, seconds, r)) {
        std::printf("  %dp30 %s: the child run failed\n", height, mode);
        continue;
      }
      results[mode] = r;
      double program = 0;
      for (int c = 0; c < kBoard; ++c) program += r.Num(kClassNames[c]);
      const std::string label =
          std::string(mode) + (std::strcmp(mode, "auto") == 0 || std::strcmp(mode, "hidden") == 0
                                   ? " (" + r.values["presentation"] + ")"
                                   : "");
      std::printf(
          "  %dp30 %-17s received %4.0f, to the window %4.0f, painted %4.0f (%5.1f%%); CPU program "
          "%5.1f:",
          height, label.c_str(), r.Num("received"), r.Num("handed"), r.Num("painted"),
          100.0 * r.Num("painted") / std::max(1.0, r.Num("received")), 100.0 * program);
      for (int c = 0; c < kBoard; ++c)
        std::printf(" %s %.1f", kClassNames[c], 100.0 * r.Num(kClassNames[c]));
      std::printf(" (board %.1f); peak RSS %.1f MB\n", 100.0 * r.Num("board"),
                  r.Num("hwm") / 1024.0);
      if (std::strcmp(mode, "opengl") == 0)
        std::printf("    OpenGL renderer: %s\n", r.values["renderer"].c_str());
    }
    if (results.count("auto") != 0 && results.count("hidden") != 0) {
      auto cpu = [](ChildFigures& r) {
        double sum = 0;
        for (int c = 0; c < kBoard; ++c) sum += r.Num(kClassNames[c]);
        return sum;
      };
      std::printf("  %dp30 program's choice against hidden video: CPU %.2fx, peak RSS +%.1f MB\n",
                  height, cpu(results["auto"]) / std::max(1e-6, cpu(results["hidden"])),
                  (results["auto"].Num("hwm") - results["hidden"].Num("hwm")) / 1024.0);
      if (results.count("opengl") != 0 && results.count("software") != 0) {
        std::printf("  %dp30 software against OpenGL: CPU %.2fx, peak RSS %+.1f MB\n", height,
                    cpu(results["software"]) / std::max(1e-6, cpu(results["opengl"])),
                    (results["software"].Num("hwm") - results["opengl"].Num("hwm")) / 1024.0);
      }
    }
  }
  std::printf(
      "Load average at the end: %s (frames are dropped, not queued, when a thread is held up)\n",
      loadAverage().c_str());
  return 0;
}

// tessaro.open() and tessaro.Board: opening and closing in the session's order, the video, the
// frames a script reads, the camera's identity and the stream's health.
#include "python/board.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <thread>

#include "base/file_io.h"
#include "link/camera_status.h"
#include "link/privilege_hint.h"
#include "python/arguments.h"
#include "python/frame_object.h"
#include "python/interrupts.h"
#include "session/stream_health.h"
#include "video/bmp_writer.h"

namespace tessaro::python {
namespace py = pybind11;
using Clock = std::chrono::steady_clock;

namespace {

// A replayed file's last frames may still be with the display thread when its end is seen.
constexpr std::chrono::milliseconds kReplayGrace{500};

// The boards a script opened: closed at the interpreter's exit when the script did not, since a
// destructor may not run then, and the session's threads must not outlive what they use.
std::vector<std::weak_ptr<Board>>& OpenBoards() {
  // The list lives in a function-local static, so it is built on the first call.
  static std::vector<std::weak_ptr<Board>> boards;  // with the GIL only
  return boards;
}

// The threads waiting for a frame of some board now (with the GIL only).
std::multiset<unsigned long>& WaitingReaders() {
  static std::multiset<unsigned long> readers;
  return readers;
}

// Marks the calling thread as waiting for a frame while it lives; made and ended with the GIL.
class WaitingReader {
 public:
  WaitingReader() : ident_(PyThread_get_thread_ident()) { WaitingReaders().insert(ident_); }
  ~WaitingReader() { WaitingReaders().erase(WaitingReaders().find(ident_)); }
  WaitingReader(const WaitingReader&) = delete;
  WaitingReader& operator=(const WaitingReader&) = delete;

 private:
  unsigned long ident_;
};

void CloseOpenBoards() {
  std::vector<std::weak_ptr<Board>> boards;
  boards.swap(OpenBoards());
  const std::multiset<unsigned long> readers = WaitingReaders();
  for (const std::weak_ptr<Board>& weak : boards) {
    std::shared_ptr<Board> board = weak.lock();
    if (!board) continue;
    board->Close();
    // A thread still waiting for a frame (a daemon the script forgot) ends its wait now, with
    // the GIL free, not under the interpreter's finalization.
    py::gil_scoped_release released;
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (board->Waiters() > 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A moment more with the GIL free: the woken thread's exception is still unwinding through
    // its Python frames, and the script's excepthook is to say why the wait ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A reader that was waiting is told the board closed; the interpreter halts daemon threads
  // once this returns, so give each a moment to say so before it is cut off.
  if (readers.empty()) return;
  const py::module_ threading = py::module_::import("threading");
  const py::object current = threading.attr("current_thread")();
  for (const py::handle thread : threading.attr("enumerate")()) {
    const py::object ident = thread.attr("ident");
    if (ident.is_none() || thread.is(current)) continue;
    if (readers.count(ident.cast<unsigned long>()) != 0) thread.attr("join")(1.0);
  }
}

}  // namespace

// %g drops trailing zeros and keeps six significant digits: 1500 ms gives "1.5 s", while 1234567
// ms gives "1234.57 s".
std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  const double seconds = static_cast<double>(duration.count()) / 1000.0;
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The board

Board::Board(const std::string& name, SessionOptions options) : name_(name) {
  // The privilege is the interpreter's: setcap wants the file itself, not a symlink to it.
  const std::string interpreter =
      py::module_::import("os")
          .attr("path")
          .attr("realpath")(py::module_::import("sys").attr("executable"))
          .cast<std::string>();
  py::gil_scoped_release released;
  auto session = std::make_unique<BenchSession>(std::move(options));
  session->SetListener(&events_);
  if (Result<void> opened = session->Open(name); !opened.Ok()) {
    const std::string hint = opened.Kind() == FailureKind::kPermission && !interpreter.empty()
                                 ? "; " + PrivilegeHint(interpreter)
                                 : std::string();
    Raise(opened.Kind(), "cannot open " + name + ": " + opened.Reason() + hint);
  }
  session_ = std::move(session);
}

// The last reference must be dropped with the GIL held, since Close starts by releasing it.
Board::~Board() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; Close only raises when called from inside an operation.
  }
}

void Board::Close() {
  std::unique_ptr<BenchSession> session;
  {
    py::gil_scoped_release released;
    if (opOwner_.load() == std::this_thread::get_id()) {
      Raise(FailureKind::kState,
            "the board cannot be closed from inside one of its own operations");
    }
    std::lock_guard operation(opLock_);
    std::lock_guard lock(sessionLock_);
    closed_.store(true);
    if (!session_) return;
    for (FrameQueue* queue : taps_) session_->RemoveFrameTap(queue);
    taps_.clear();
    session = std::move(session_);
  }
  py::gil_scoped_release released;
  session->Close();
  // The destructor hands the last events (the close) to the queue, which outlives it.
  session.reset();
}

// Stores a bare pointer, so the caller must keep the queue at the same address until Detach or
// Close. sessionLock_ is used instead of Run so that a long operation does not hold a reader up.
void Board::Attach(FrameQueue* queue) {
  std::lock_guard lock(sessionLock_);
  if (!session_) Raise(FailureKind::kState, "the board is closed");
  session_->AddFrameTap(queue);
  taps_.push_back(queue);
}

void Board::Detach(FrameQueue* queue) {
  std::lock_guard lock(sessionLock_);
  const auto found = std::find(taps_.begin(), taps_.end(), queue);
  // Not in the list means it was detached before or Close took it off; both are normal when a
  // reader's destructor runs late.
  if (found == taps_.end()) return;
  taps_.erase(found);
  // Returns once the display thread no longer hands a frame to it.
  if (session_) session_->RemoveFrameTap(queue);
}

bool Board::EnsureVideo() {
  // The look and the start share one operation, so of two threads calling at once one starts the
  // video and gets true, and the other gets false.
  return Run([](BenchSession& session) {
    if (session.VideoRunning()) return false;
    Check(session.StartVideo());
    return true;
  });
}

bool Board::ReplayEnded() {
  std::lock_guard lock(sessionLock_);
  // A live adapter is not read-only, so its wait ends by frame, timeout, interrupt or close, not
  // by an end of file.
  if (!session_ || !session_->ReadOnly()) return false;
  const LinkState state = session_->Condition().state;
  // A capture that cannot be read further counts as ended too, since no more frames will come from
  // it.
  return state == LinkState::kReplayEnded || state == LinkState::kCaptureError;
}

std::optional<FrameCopy> Board::WaitFrame(FrameQueue& queue,
                                          std::optional<std::chrono::milliseconds> timeout) {
  // Also here: a loop whose frames come faster than the wait's first look still runs them.
  DispatchEvents();
  struct Counted {
    std::atomic<int>& count;
    explicit Counted(std::atomic<int>& c) : count(c) { ++count; }
    ~Counted() { --count; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
  } counted(waiters_);
  const WaitingReader waiting;
  Interrupts interrupts([this] { DispatchEvents(); });
  std::optional<FrameCopy> frame;
  std::optional<Clock::time_point> endSeen;
  bool ended = false;
  {
    py::gil_scoped_release released;
    frame = queue.Next(timeout.value_or(kForever), [&] {
      if (closed_.load() || interrupts()) return true;
      if (!endSeen && ReplayEnded()) endSeen = Clock::now();
      ended = endSeen && Clock::now() - *endSeen > kReplayGrace;
      return ended;
    });
  }
  interrupts.RaiseIfRaised();
  if (frame) return frame;
  if (closed_.load()) Raise(FailureKind::kState, "the board was closed while waiting for a frame");
  if (ended) return std::nullopt;
  const std::string condition = Run([this](BenchSession& session) {
    return LinkConditionText(session.Condition(), name_, true);
  });
  Raise(FailureKind::kTimeout,
        "no frame within " + SecondsText(timeout.value_or(kForever)) + " (" + condition + ")");
}

void Board::AwaitCamera(std::chrono::milliseconds limit) {
  Interrupts interrupts([this] { DispatchEvents(); });
  const auto known = [this] {
    return Run([](BenchSession& session) { return session.Camera().known; });
  };
  const auto end = Clock::now() + limit;
  while (!known()) {
    if (Clock::now() >= end) {
      Raise(FailureKind::kTimeout, "no video packet from the board within " + SecondsText(limit) +
                                       " tells its camera type; name it with model=");
    }
    SleepUnless(std::chrono::milliseconds(20), [&] { return interrupts(); });
    interrupts.RaiseIfRaised();
  }
}

int Board::DispatchEvents() {
  // Without callbacks the events are left in the queue rather than taken off and lost.
  if (callbacks_.empty()) return 0;
  int handed = 0;
  // One at a time: when a callback raises, the events after it wait for the next run.
  while (std::optional<SessionEvent> event = events_.NextForCallbacks()) {
    const py::object object = py::cast(std::move(*event));
    // A copy: a callback may add or remove callbacks.
    const std::vector<py::object> callbacks = callbacks_;
    // An exception from one callback leaves through here, so the callbacks after it do not see
    // this event.
    for (const py::object& callback : callbacks) callback(object);
    ++handed;
  }
  return handed;
}

void Board::AddCallback(py::object callback) {
  if (!PyCallable_Check(callback.ptr()))
    Raise(FailureKind::kInvalid, "an event callback must be callable");
  callbacks_.push_back(std::move(callback));
  events_.SetCallbacksWanted(true);
}

bool Board::RemoveCallback(const py::object& callback) {
  const auto found = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const py::object& c) {
    return c.is(callback) || c.equal(callback);
  });
  if (found == callbacks_.end()) return false;
  callbacks_.erase(found);
  if (callbacks_.empty()) events_.SetCallbacksWanted(false);
  return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Opening

// The simulated board's options, from a dict of the script.
SimConfig SimOptions(const py::dict& options) {
  SimConfig config = ProgramSimConfig();
  static constexpr const char* kKeys =
      "geometry, fps, type, version, flags, alarm_period, audio, drop_ratio, drop_seed, no_ack, "
      "still, scene, mains, ptz_address, or a sensor model key: system_gain, read_noise_e, "
      "full_well_e, dark_current_e_per_s, dsnu_e, prnu_percent, black_level_dn, blur_sigma_px, "
      "line_time_s, mains_hz, flicker_percent, white_e_per_s, seed";
  std::string scene;
  bool sensorSet = false;
  for (const auto& item : options) {
    const std::string name = py::str(item.first).cast<std::string>();
    const py::object value = py::reinterpret_borrow<py::object>(item.second);
    auto integer = [&](int low, int high) {
      const long long v = WholeNumber(value, "sim option " + name);
      if (v < low || v > high) {
        Raise(FailureKind::kInvalid, "sim option " + name + " " + std::to_string(v) +
                                         " is outside " + std::to_string(low) + ".." +
                                         std::to_string(high));
      }
      return static_cast<int>(v);
    };
    if (name == "geometry") {
      const std::string geometry = py::str(value).cast<std::string>();
      if (geometry == "720p") {
        config.layout = &kLayout720;
      } else if (geometry == "1080p") {
        config.layout = &kLayout1080;
      } else {
        Raise(FailureKind::kInvalid,
              "sim option geometry is '720p' or '1080p', not '" + geometry + "'");
      }
    } else if (name == "fps") {
      config.fps = integer(0, 1000);
    } else if (name == "type") {
      config.type = integer(0, 255);
    } else if (name == "version") {
      config.version = integer(0, 255);
    } else if (name == "flags") {
      config.flags = integer(0, 255);
    } else if (name == "alarm_period") {
      const std::optional<std::chrono::milliseconds> period =
          Seconds(value, "sim option alarm_period");
      config.alarmPeriodMs =
          period ? static_cast<int>(std::min<long long>(period->count(), 1'000'000'000)) : 0;
    } else if (name == "audio") {
      config.audio = py::bool_(value);
    } else if (name == "drop_ratio") {
      const double ratio = value.cast<double>();
      if (!(ratio >= 0.0 && ratio <= 1.0))
        Raise(FailureKind::kInvalid, "sim option drop_ratio is 0 to 1");
      config.faults.dropRatio = ratio;
    } else if (name == "drop_seed") {
      config.faults.dropSeed = static_cast<std::uint64_t>(integer(0, 0x7FFFFFFF));
    } else if (name == "no_ack") {
      config.faults.noAck = py::bool_(value);
    } else if (name == "still") {
      config.stillFrame = static_cast<std::uint32_t>(integer(0, 0x7FFFFFFF));
    } else if (name == "scene") {
      scene = py::str(value).cast<std::string>();
    } else if (name == "ptz_address") {
      config.ptzAddress = integer(0, 255);
    } else if (name == "mains") {
      const int hz = integer(50, 60);
      if (hz != 50 && hz != 60) Raise(FailureKind::kInvalid, "sim option mains is 50 or 60");
      config.sensor.mainsHz = hz;
    } else if (IsSensorKey(name)) {
      if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value))
        Raise(FailureKind::kInvalid, "sim option " + name + " is a number");
      // A sensor model value: seed and the keys of tessaro-sim --print-model.
      const std::string text = py::str(value).cast<std::string>();
      if (auto set = SetSensorValue(config.sensor, name, text); !set) {
        Raise(FailureKind::kInvalid, "sim option " + set.Error().reason + " (" + kKeys + ")");
      }
      sensorSet = true;
    } else {
      Raise(FailureKind::kInvalid, "unknown sim option '" + name + "' (" + kKeys + ")");
    }
  }
  if (config.stillFrame && scene.empty()) scene = "bars";
  if (!scene.empty() || sensorSet) {
    auto made = Scene::Make(scene.empty() ? config.scene.Name() : scene, config.sensor.seed);
    if (!made) Raise(FailureKind::kInvalid, "sim option scene: " + made.Error().reason);
    config.scene = std::move(*made);
  }
  if (config.stillFrame && config.scene.Kind() != SceneKind::kBars)
    Raise(FailureKind::kInvalid, "sim option still is for the bars scene");
  return config;
}

std::shared_ptr<Board> Open(const py::object& name, const py::object& sim,
                            const py::object& ackTimeout) {
  const std::string adapter = py::str(name).cast<std::string>();
  SessionOptions options;
  if (!sim.is_none()) {
    if (adapter != kSimulatedAdapterName) {
      Raise(FailureKind::kInvalid,
            "sim options are for the simulated board \"sim\", not " + adapter);
    }
    if (!py::isinstance<py::dict>(sim))
      Raise(FailureKind::kInvalid, "sim is a dict of the simulated board's options");
    options.simConfig = SimOptions(sim.cast<py::dict>());
  } else {
    options.simConfig = ProgramSimConfig();
  }
  // 0 waits without end for each acknowledgement, as for a board whose pace is unknown.
  options.ackTimeout = Seconds(ackTimeout, "ack_timeout").value_or(std::chrono::milliseconds(0));
  auto board = std::make_shared<Board>(adapter, std::move(options));
  std::vector<std::weak_ptr<Board>>& boards = OpenBoards();
  std::erase_if(boards, [](const std::weak_ptr<Board>& b) { return b.expired(); });
  boards.push_back(board);
  return board;
}

// ---------------------------------------------------------------------------------------------
// Frames

// The frames of a `for` loop: one queue of the board's shown frames from the iterator's making
// to its end.
class FrameIterator {
 public:
  FrameIterator(std::shared_ptr<Board> board, std::size_t capacity,
                std::optional<std::uint64_t> count,
                std::optional<std::chrono::milliseconds> timeout)
      : board_(std::move(board)),
        queue_(std::make_unique<FrameQueue>(capacity)),
        left_(count),
        timeout_(timeout) {
    board_->Attach(queue_.get());
    attached_ = true;
  }
  ~FrameIterator() { Close(); }
  FrameIterator(const FrameIterator&) = delete;
  FrameIterator& operator=(const FrameIterator&) = delete;

  FrameCopy Next() {
    // A count of 0 ends the loop without waiting for a frame, and a closed iterator keeps ending
    // it on later calls, as Python's iterator protocol asks.
    if (!attached_ || (left_ && *left_ == 0)) {
      Close();
      throw py::stop_iteration();
    }
    // A timeout or Ctrl-C raised here leaves the queue attached and the count untouched, so the
    // script may catch it and go on with the same iterator.
    std::optional<FrameCopy> frame = board_->WaitFrame(*queue_, timeout_);
    if (!frame) {
      Close();  // the replayed file has ended
      throw py::stop_iteration();
    }
    ++taken_;
    // With count=2 this goes 2, 1, 0 and the third call stops. Without a count the loop has no
    // limit of its own.
    if (left_) --*left_;
    return std::move(*frame);
  }

  void Close() {
    if (!attached_) return;
    // Makes the call repeatable from close(), __exit__, the end of the loop and the destructor.
    // The queue itself stays, so dropped can still be read afterwards.
    attached_ = false;
    board_->Detach(queue_.get());
  }

  std::uint64_t Dropped() const { return queue_->Dropped(); }
  std::uint64_t Taken() const { return taken_; }

 private:
  std::shared_ptr<Board> board_;
  std::unique_ptr<FrameQueue> queue_;
  std::optional<std::uint64_t> left_;
  std::optional<std::chrono::milliseconds> timeout_;
  bool attached_ = false;
  std::uint64_t taken_ = 0;
};

// A queue attached for one call.
class AttachedQueue {
 public:
  AttachedQueue(Board& board, std::size_t capacity) : board_(board), queue_(capacity) {
    board_.Attach(&queue_);
  }
  ~AttachedQueue() { board_.Detach(&queue_); }
  AttachedQueue(const AttachedQueue&) = delete;
  AttachedQueue& operator=(const AttachedQueue&) = delete;
  FrameQueue& Queue() { return queue_; }

 private:
  // A plain reference is enough: the object lives within one call, during which the caller holds
  // the board.
  Board& board_;
  FrameQueue queue_;
};

FrameCopy NextFrame(Board& board, const py::object& timeout, int skip, bool whole) {
  if (skip < 0) Raise(FailureKind::kInvalid, "skip is 0 or more");
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  board.EnsureVideo();
  AttachedQueue attached(board, 2);
  for (int skipped = 0;;) {
    std::optional<FrameCopy> frame = board.WaitFrame(attached.Queue(), limit);
    if (!frame)
      Raise(FailureKind::kState, "no frame: the capture file " + board.Name() + " has ended");
    // The first frame after a start began before the receive path read: its first lines are
    // whatever the buffer held.
    if (whole && frame->number == 1) continue;
    if (skipped++ >= skip) return std::move(*frame);
  }
}

std::unique_ptr<FrameIterator> Frames(const std::shared_ptr<Board>& board, const py::object& count,
                                      const py::object& timeout, int queue) {
  if (queue < 1 || queue > 1024) Raise(FailureKind::kInvalid, "queue holds 1 to 1024 frames");
  std::optional<std::uint64_t> frames;
  if (!count.is_none()) {
    const long long n = count.cast<long long>();
    if (n < 0) Raise(FailureKind::kInvalid, "count is 0 or more, or None");
    frames = static_cast<std::uint64_t>(n);
  }
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  // Attached before the video starts: the iterator misses nothing from the start on.
  auto iterator =
      std::make_unique<FrameIterator>(board, static_cast<std::size_t>(queue), frames, limit);
  board->EnsureVideo();
  return iterator;
}

// The snapshot tessaro-cli takes: the third frame after a start, since the first is partly what
// the buffer held before.
constexpr int kFramesBeforeSnapshot = 3;

FrameCopy Snapshot(Board& board, const py::object& path, const py::object& timeout) {
  const std::string target = PathText(path);
  // Refused before waiting for frames: the write would refuse it anyway.
  if (const std::string kind = NotReplaceableReason(target); !kind.empty()) {
    Raise(FailureKind::kFile, "cannot write " + target + ": " + kind);
  }
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  AttachedQueue attached(board, kFramesBeforeSnapshot + 1);
  const bool started = board.EnsureVideo();
  std::optional<FrameCopy> frame;
  for (int shown = 0; shown < (started ? kFramesBeforeSnapshot : 1); ++shown) {
    frame = board.WaitFrame(attached.Queue(), limit);
    if (!frame)
      Raise(FailureKind::kState,
            "the capture file " + board.Name() + " ended before a whole frame; nothing written");
  }
  std::string why;
  int written = 0;
  {
    py::gil_scoped_release released;
    written = WriteSnapshot(target.c_str(), frame->pixels->data(), frame->geometry.width,
                            frame->geometry.height, &why);
  }
  if (written != 0) Raise(FailureKind::kFile, "cannot write " + target + ": " + why);
  return std::move(*frame);
}

// ---------------------------------------------------------------------------------------------
// The camera and the stream's health

struct CameraInfo {
  CameraState state;
};

py::object Maybe(bool known, int value) {
  return known ? py::object(py::int_(value)) : py::object(py::none());
}

CameraInfo Camera(Board& board) {
  return board.Run([](BenchSession& session) { return CameraInfo{session.Camera()}; });
}

CameraInfo WaitCamera(Board& board, const py::object& timeout) {
  board.EnsureVideo();
  // A timeout of None waits without end.
  board.AwaitCamera(Seconds(timeout, "timeout").value_or(kForever));
  return Camera(board);
}

py::dict Health(Board& board) {
  struct Sample {
    ReceiveStats stats;
    FrameGeometry geometry;
    CameraState camera;
    LinkCondition link;
    std::optional<int> mtu;
    std::optional<std::uint64_t> rxDropped;
  };
  const Sample s = board.Run([](BenchSession& session) {
    return Sample{session.Stats(),     session.Geometry(), session.Camera(),
                  session.Condition(), session.Mtu(),      session.InterfaceRxDropped()};
  });
  // Frames per second since the previous call, at least half a second ago; the first call takes
  // the time since the board was opened.
  const auto now = Clock::now();
  if (board.fpsSampleTime == Clock::time_point{}) board.fpsSampleTime = board.openedAt;
  const double elapsed = std::chrono::duration<double>(now - board.fpsSampleTime).count();
  if (s.stats.framesCompleted < board.fpsSampleFrames) board.fpsSampleFrames = 0;  // counters reset
  if (elapsed >= 0.5) {
    board.fps = static_cast<double>(s.stats.framesCompleted - board.fpsSampleFrames) / elapsed;
    board.fpsSampleTime = now;
    board.fpsSampleFrames = s.stats.framesCompleted;
  }

  const bool framed = s.stats.framesCompleted > 0;
  const bool known = s.camera.known;
  py::dict h;
  h["seconds"] = std::chrono::duration<double>(now - board.openedAt).count();
  h["frames"] = s.stats.framesCompleted;
  h["fps"] = std::round(board.fps * 10.0) / 10.0;
  h["width"] = Maybe(framed, s.geometry.width);
  h["height"] = Maybe(framed, s.geometry.height);
  h["type"] = Maybe(known, s.camera.identity.type);
  h["type_name"] = known ? py::object(py::str(std::string(CameraTypeText(s.camera.identity.type))))
                         : py::object(py::none());
  h["version"] = Maybe(known, s.camera.identity.version);
  h["alarm"] = known ? py::object(py::bool_(s.camera.AlarmOn())) : py::object(py::none());
  h["link"] = std::string(LinkStateName(s.link.state));
  h["link_text"] = LinkConditionText(s.link, board.Name(), true);
  h["silent_seconds"] = s.link.silentSeconds;
  h["reason"] = s.link.reason.empty() ? py::object(py::none()) : py::object(py::str(s.link.reason));
  for (const StreamCounter& counter : kStreamCounters)
    h[py::str(std::string(counter.key))] = s.stats.*counter.member;
  h["interface_rx_dropped"] =
      s.rxDropped ? py::object(py::int_(*s.rxDropped)) : py::object(py::none());
  h["mtu"] = s.mtu ? py::object(py::int_(*s.mtu)) : py::object(py::none());
  h["mtu_too_low"] = s.mtu && *s.mtu < kMtuFor1080p;
  h["longest_read_gap_ms"] =
      std::round(static_cast<double>(s.stats.longestReadGapUs) / 100.0) / 10.0;
  return h;
}

}  // namespace

void BindBoard(py::module_& m) {
  py::class_<CameraInfo>(m, "Camera",
                         "The camera as its status bytes describe it, as Board.camera gives it.")
      .def_property_readonly(
          "known", [](const CameraInfo& c) { return c.state.known; },
          "True while video packets come (within the last 3 s).")
      .def_property_readonly(
          "type", [](const CameraInfo& c) { return Maybe(c.state.known, c.state.identity.type); },
          "The type code (0 aptina, 1 OV, 3 OV-IR, 5 NT99141, 8 SONY138), None while unknown.")
      .def_property_readonly(
          "type_name",
          [](const CameraInfo& c) {
            return std::string(CameraTypeText(c.state.known ? c.state.identity.type : kTypeNone));
          },
          "The status readout's text of the type: 'NT99141', 'Unknow' for a code without a model, "
          "'err' while unknown.")
      .def_property_readonly(
          "version",
          [](const CameraInfo& c) { return Maybe(c.state.known, c.state.identity.version); },
          "The firmware version, None while unknown.")
      .def_property_readonly(
          "flags", [](const CameraInfo& c) { return Maybe(c.state.known, c.state.flags); },
          "The status flags byte, None while unknown.")
      .def_property_readonly(
          "alarm",
          [](const CameraInfo& c) -> py::object {
            if (!c.state.known) return py::none();
            return py::bool_(c.state.AlarmOn());
          },
          "True for \"Alarm On\" (flag bit 1 clear), False for \"Alarm Off\", None while unknown.")
      .def("__repr__", [](const CameraInfo& c) {
        if (!c.state.known) return std::string("<tessaro.Camera unknown>");
        return "<tessaro.Camera " + CameraIdentityText(c.state.identity) + ", " +
               std::string(AlarmText(c.state.flags)) + ">";
      });

  py::class_<FrameIterator>(m, "FrameIterator", R"doc(
The frames of Board.frames(), in order. It holds a queue of the board's shown frames from its
making to its end (the count reached, close(), the end of a replayed file, or its deletion).
)doc")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &FrameIterator::Next)
      .def("close", &FrameIterator::Close, "Stops taking frames; the iteration ends.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](FrameIterator& self, const py::args&) {
             self.Close();
             return false;
           })
      .def_property_readonly(
          "dropped", &FrameIterator::Dropped,
          "Frames that went unread because the script fell behind by more than the queue holds.")
      .def_property_readonly("taken", &FrameIterator::Taken, "Frames handed to the loop so far.");

  BoardClass board(m, "Board", R"doc(
One open adapter: a bench session driven from Python. Made by tessaro.open(); a context manager
that closes the board at the end of the ``with`` block, also on an exception.

Every wait releases the GIL and looks at Ctrl-C every 50 ms (KeyboardInterrupt is raised as
itself, after the wait has cleaned up). Operations from several threads take turns.
)doc");
  board
      .def("close", &Board::Close, R"doc(
Closes the board in the session's order: the video threads, a running upgrade, the adapter,
then the session's monitor. Safe to call again.
)doc")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](Board& self, const py::args&) {
             self.Close();
             return false;
           })
      .def_property_readonly("closed", &Board::Closed,
                             "True once close() ran (or the with-block ended).")
      .def_property_readonly("name", &Board::Name,
                             "The adapter's name as it was opened ('sim', 'file:PATH', 'eth1').")
      .def_property_readonly(
          "read_only", [](Board& b) { return b.Run([](BenchSession& s) { return s.ReadOnly(); }); },
          "True for a replayed capture file: nothing can be sent.")
      .def(
          "start_video", [](Board& b) { b.EnsureVideo(); }, R"doc(
Starts the receive and display threads (nothing when they run). next_frame(), frames(),
snapshot() and upgrade() start them by themselves.
)doc")
      .def(
          "stop_video", [](Board& b) { b.Run([](BenchSession& s) { s.StopVideo(); }); },
          "Stops the receive and display threads; the camera is unknown again until the video "
          "runs.")
      .def_property_readonly(
          "video_running",
          [](Board& b) { return b.Run([](BenchSession& s) { return s.VideoRunning(); }); },
          "True while the video was started and not stopped (also while the adapter is away).")
      .def_property_readonly(
          "geometry",
          [](Board& b) {
            const FrameGeometry g = b.Run([](BenchSession& s) { return s.Geometry(); });
            return py::make_tuple(g.width, g.height);
          },
          "(width, height) of the stream: (1280, 720) or (1920, 1080).")
      .def("next_frame", &NextFrame, py::arg("timeout") = 5.0, py::arg("skip") = 0, py::kw_only(),
           py::arg("whole") = true, R"doc(
The next frame the board completes after this call, starting the video if it does not run.
``skip`` frames are passed over first (skip=1 gives a frame that began after the call). The
first frame after the video starts began before it and holds old lines: it is passed over
unless ``whole=False``.
Raises TimeoutError (naming the link's condition) when none comes within ``timeout`` seconds
(None: no limit), StateError at the end of a replayed file.
)doc")
      .def("frames", &Frames, py::arg("count") = py::none(), py::arg("timeout") = 5.0,
           py::arg("queue") = 8, R"doc(
An iterator over every frame from now on, in order, starting the video if it does not run:
``for frame in board.frames(count=100): ...``. It ends after ``count`` frames (None: without
end) or at the end of a replayed file; raises TimeoutError when no frame comes within
``timeout`` seconds. ``queue`` frames may wait for the loop; a loop that falls further behind
loses the oldest (counted in ``dropped``).
)doc")
      .def("snapshot", &Snapshot, py::arg("path"), py::arg("timeout") = 5.0, R"doc(
Saves a frame as tessaro-cli snapshot does (BMP, or PNG for a .png name): the third frame
after a start when this call starts the video, else the next one. Returns the frame.
)doc")
      .def_property_readonly("camera", &Camera,
                             "The camera as its status bytes describe it now (a Camera).")
      .def("wait_camera", &WaitCamera, py::arg("timeout") = 5.0, R"doc(
Starts the video if needed and waits until the board's status bytes name its camera; returns
the Camera. Raises TimeoutError when no video packet comes within ``timeout`` seconds.
)doc")
      .def("health", &Health, R"doc(
The stream's figures as a dict, under the keys of ``tessaro-cli watch --json``: frames, fps
(since the previous call), width, height, type, type_name, version, alarm, link, link_text,
silent_seconds, reason, every loss counter (packets, ignored, truncated, invalid,
out_of_range, missing_half_lines, frames_lost, kernel_drops, interface_drops,
simulated_link_drops, interface_rx_dropped), mtu, mtu_too_low, longest_read_gap_ms, and
seconds since the board was opened.
)doc")
      .def(
          "reset_counters", [](Board& b) { b.Run([](BenchSession& s) { s.ResetCounters(); }); },
          "Zeroes the frame and loss counters.");

  BindBoardSettings(m, board);
  BindBoardEvents(m, board);
  BindBoardUpgrade(m, board);
  BindBoardReplay(m, board);

  py::module_::import("atexit").attr("register")(py::cpp_function(&CloseOpenBoards));
  m.def("open", &Open, py::arg("name"), py::kw_only(), py::arg("sim") = py::none(),
        py::arg("ack_timeout") = 5.0,
        R"doc(
Opens an adapter and returns its Board: a name as tessaro.adapters() lists it, "sim" for the
simulated board inside this process, or "file:PATH" to replay a capture file read-only.

``sim``: options of the simulated board, a dict with any of geometry ('720p' or '1080p'), fps
(0: as fast as possible), type, version, flags, alarm_period (seconds), audio, drop_ratio,
drop_seed, no_ack, still (every frame the pattern's frame of this number). ``ack_timeout``: how long each frame of a firmware upgrade waits for its
acknowledgement, in seconds (0: without end).

Raises AdapterError, or PrivilegeError when CAP_NET_RAW is missing (the reason names the
command that grants it).
)doc");
}

}  // namespace tessaro::python

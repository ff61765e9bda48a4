// The sweep's order: all bright steps and the bright stack, then the dark (iris shut or lens
// capped) for the same steps, so that the light changes twice in all.
#include "session/characterisation_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "link/camera_status.h"
#include "ptz/pelco_table.h"
#include "session/bench_session.h"
#include "session/frame_feed.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// The frames of one run: each change lets `settle` frames go before measuring.
class FrameSource {
 public:
  FrameSource(BenchSession& session, const CharacterisationSetup& setup,
              const std::function<bool()>& stop)
      : session_(session), setup_(setup), stop_(stop), queue_(4) {
    session_.AddFrameTap(&queue_);
  }
  ~FrameSource() { session_.RemoveFrameTap(&queue_); }
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // After a change: what was queued, every frame finished within a frame's time of the change
  // (mostly made before it: a slow host or board has several in flight), and the next settle
  // frames go. One stale frame in a pair would count its step's change as noise.
  Result<void> Settle() {
    const auto changed = std::chrono::system_clock::now();
    queue_.Clear();
    for (;;) {
      Result<FrameCopy> f = Next();
      if (!f.Ok()) return f.Error();
      if (f->completed > changed + frameInterval_) break;
    }
    for (int i = 1; i < setup_.settleFrames; ++i) {
      Result<FrameCopy> f = Next();
      if (!f.Ok()) return f.Error();
    }
    return {};
  }

  // The region's Y bytes of the next frame.
  Result<std::vector<std::uint8_t>*> NextRegion() {
    Result<FrameCopy> f = Next();
    if (!f.Ok()) return f.Error();
    const int w = f->geometry.width, h = f->geometry.height;
    if (width_ == 0) {
      width_ = w;
      height_ = h;
      const FrameRegion whole{0, 0, w, h};
      region_ = setup_.region.value_or(whole);
      if (region_.x < 0 || region_.y < 0 || region_.width < 1 || region_.height < 1 ||
          static_cast<long long>(region_.x) + region_.width > w ||
          static_cast<long long>(region_.y) + region_.height > h) {
        return Fail(FailureKind::kInvalid, "the region reaches past the " + std::to_string(w) +
                                               "x" + std::to_string(h) + " frame");
      }
    } else if (w != width_ || h != height_) {
      return Fail(FailureKind::kState, "the frame size changed during the sweep");
    }
    luma_.resize(static_cast<std::size_t>(region_.width) * region_.height);
    CopyRegionLuma(f->pixels->data(), w, region_, luma_.data());
    return &luma_;
  }

  FrameRegion Region() const { return region_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  Result<FrameCopy> Next() {
    std::optional<FrameCopy> f = queue_.Next(setup_.frameTimeout, stop_);
    if (f) {
      // The board's frame time as seen here, from the last two frames taken (frames the queue
      // let go counted by their numbers).
      if (lastNumber_ && f->number > *lastNumber_ && f->completed > lastCompleted_) {
        frameInterval_ =
            (f->completed - lastCompleted_) / static_cast<std::int64_t>(f->number - *lastNumber_);
      }
      lastNumber_ = f->number;
      lastCompleted_ = f->completed;
      return std::move(*f);
    }
    if (stop_ && stop_()) return Fail(FailureKind::kInterrupted, "stopped");
    return Fail(FailureKind::kTimeout,
                "no frame came for " + std::to_string(setup_.frameTimeout.count()) + " ms");
  }

  BenchSession& session_;
  const CharacterisationSetup& setup_;
  const std::function<bool()>& stop_;
  FrameQueue queue_;
  std::optional<std::uint64_t> lastNumber_;
  std::chrono::system_clock::time_point lastCompleted_;
  std::chrono::system_clock::duration frameInterval_{0};
  std::vector<std::uint8_t> luma_;
  FrameRegion region_;
  int width_ = 0;
  int height_ = 0;
};

// Puts the sweep's registers back when it ends, however it ends: each register's value from
// before (the journal's shadow map), then the sweep's own restore writes.
class RegisterRestore {
 public:
  RegisterRestore(BenchSession& session, int bus, const std::vector<int>& registers,
                  const std::vector<SweepWrite>& restore)
      : session_(session), bus_(bus), restore_(restore) {
    std::map<int, int> shadow;
    for (const ShadowRegister& r : session.Journal().Shadow(static_cast<std::uint8_t>(bus)))
      shadow[r.reg] = r.value;
    for (const int reg : registers) {
      if (const auto it = shadow.find(reg); it != shadow.end())
        previous_.push_back({reg, it->second});
    }
  }
  ~RegisterRestore() { (void)Restore(); }
  RegisterRestore(const RegisterRestore&) = delete;
  RegisterRestore& operator=(const RegisterRestore&) = delete;

  Result<void> Restore() {
    if (done_) return {};
    done_ = true;
    std::vector<SweepWrite> writes = previous_;
    writes.insert(writes.end(), restore_.begin(), restore_.end());
    Result<void> outcome;
    for (const SweepWrite& w : writes) {
      Result<DriverReport> sent =
          session_.WriteRegister(bus_, w.address, w.value, kCharacterisationOrigin);
      if (!sent.Ok() && outcome.Ok()) outcome = sent.Error();
      if (sent.Ok()) written_.push_back(w);
    }
    return outcome;
  }
  const std::vector<SweepWrite>& Written() const { return written_; }

 private:
  BenchSession& session_;
  int bus_;
  std::vector<SweepWrite> previous_;
  std::vector<SweepWrite> restore_;
  std::vector<SweepWrite> written_;
  bool done_ = false;
};

Result<void> Send(BenchSession& session, int bus, const std::vector<SweepWrite>& writes) {
  for (const SweepWrite& w : writes) {
    Result<DriverReport> sent =
        session.WriteRegister(bus, w.address, w.value, kCharacterisationOrigin);
    if (!sent.Ok()) return sent.Error();
  }
  return {};
}

Result<void> MoveIris(BenchSession& session, const CharacterisationSetup& setup, bool open,
                      const std::function<bool()>& stop) {
  const std::optional<int> command = PtzMoveCommand(open ? "iris-open" : "iris-close");
  if (!command) return Fail(FailureKind::kInvalid, "the PTZ table has no iris move");
  Result<PtzReport> moved =
      session.Ptz(*command, setup.ptzSpeed, setup.ptzAddress, setup.irisTravel, stop);
  if (!moved.Ok()) return moved.Error();
  if (moved->interrupted && stop && stop()) return Fail(FailureKind::kInterrupted, "stopped");
  return {};
}

double RegionMean(const std::vector<std::uint8_t>& luma) {
  std::uint64_t sum = 0;
  for (const std::uint8_t v : luma) sum += v;
  return luma.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(luma.size());
}

// A lens's iris travel is a guess until the picture confirms it: after the full close, the iris
// is closed further in shorter holds while the region still darkens, so that the dark frames
// are not taken through a half-shut iris.
constexpr int kMoreIrisHolds = 4;
constexpr double kStillDarkeningDn = 0.25;  // a region mean's fall that is not noise

Result<void> ShutIris(BenchSession& session, const CharacterisationSetup& setup,
                      FrameSource& frames, const std::function<bool()>& stop) {
  if (Result<void> r = MoveIris(session, setup, false, stop); !r.Ok()) return r;
  auto meanNow = [&]() -> Result<double> {
    if (Result<void> settled = frames.Settle(); !settled.Ok()) return settled.Error();
    Result<std::vector<std::uint8_t>*> f = frames.NextRegion();
    if (!f.Ok()) return f.Error();
    return RegionMean(**f);
  };
  Result<double> before = meanNow();
  if (!before.Ok()) return before.Error();
  CharacterisationSetup shorter = setup;
  shorter.irisTravel = std::max(setup.irisTravel / 4, std::chrono::milliseconds(250));
  for (int hold = 0; hold < kMoreIrisHolds; ++hold) {
    if (Result<void> r = MoveIris(session, shorter, false, stop); !r.Ok()) return r;
    Result<double> after = meanNow();
    if (!after.Ok()) return after.Error();
    if (*before - *after < kStillDarkeningDn) return {};
    before = after;
  }
  return Fail(FailureKind::kState,
              "the picture still darkened after the iris was closed for " +
                  std::to_string((setup.irisTravel + kMoreIrisHolds * shorter.irisTravel).count()) +
                  " ms: the iris does not close (cap the lens with --dark ask)");
}

}  // namespace

ReportInputs ReportOf(const CharacterisationOutcome& run, const std::string& sweepName,
                      const std::string& darkName, std::chrono::system_clock::time_point started) {
  ReportInputs report;
  report.facts.camera = run.camera;
  report.facts.adapter = run.adapter;
  report.facts.sweep = sweepName;
  report.facts.dark = darkName;
  report.facts.bus = run.bus;
  report.facts.region = run.region;
  report.facts.width = run.width;
  report.facts.height = run.height;
  report.facts.stackExposureSeconds = run.stackExposureSeconds;
  report.facts.seconds = run.seconds;
  report.facts.time = UtcTimeText(started);
  report.figures = run.figures;
  report.steps = run.steps;
  report.darkStack = run.darkStack;
  report.brightStack = run.brightStack;
  return report;
}

int SensorBusForType(int typeCode) { return typeCode == kTypeNT99141 ? 0x54 : kBaseBusAddress; }

Result<CharacterisationOutcome> RunCharacterisation(
    BenchSession& session, const CharacterisationSetup& setup,
    const std::function<void(const CharacterisationProgress&)>& progress,
    const std::function<bool()>& stop) {
  const auto started = Clock::now();
  if (!session.IsOpen()) return Fail(FailureKind::kState, "no adapter is open");
  if (session.ReadOnly())
    return Fail(FailureKind::kState,
                "a replayed capture file cannot be characterised: nothing can be sent");
  if (setup.dark == DarkMethod::kAsk && !setup.ask)
    return Fail(FailureKind::kInvalid, "--dark ask needs someone to ask");
  if (Result<void> video = session.StartVideo(); !video.Ok()) return video.Error();

  // The steps' line times depend on the frame height: known once a frame came.
  std::vector<SweepPoint> steps;
  {
    FrameQueue first(1);
    session.AddFrameTap(&first);
    std::optional<FrameCopy> frame = first.Next(setup.frameTimeout, stop);
    session.RemoveFrameTap(&first);
    if (!frame) {
      if (stop && stop()) return Fail(FailureKind::kInterrupted, "stopped before the sweep began");
      return Fail(FailureKind::kTimeout, "no frame came to characterise");
    }
    Result<std::vector<SweepPoint>> made =
        SweepSteps(setup.plan, setup.stepCount, frame->geometry.height);
    if (!made.Ok()) return made.Error();
    steps = std::move(*made);
  }

  CharacterisationOutcome out;
  out.bus = setup.plan.bus >= 0 ? setup.plan.bus : setup.bus;
  out.adapter = session.AdapterName();
  out.camera = CameraIdentityText(session.Camera().identity);
  const int n = static_cast<int>(steps.size());
  const int total = 2 * n + 2;
  int done = 0;
  auto report = [&](CharacterisationPhase phase, const std::string& what, int step = 0) {
    if (progress) progress({done, total, phase, step, n, what});
  };
  auto stopped = [&] { return stop && stop(); };

  RegisterRestore restore(session, out.bus, SweepRegisters(setup.plan, steps), setup.plan.restore);
  FrameSource frames(session, setup, stop);
  bool irisMoved = false;  // the iris was sent closing
  auto fail = [&](const Failure& failure) -> Result<CharacterisationOutcome> {
    (void)restore.Restore();
    if (irisMoved && failure.kind != FailureKind::kSend) {
      // Light back on the sensor whatever happened between.
      (void)MoveIris(session, setup, true, {});
    }
    const std::string tail = " after " + std::to_string(done) + " of " + std::to_string(total) +
                             " steps; the sweep's registers are back as they were";
    return Fail(failure.kind,
                (failure.kind == FailureKind::kInterrupted ? "stopped" : failure.reason) + tail);
  };

  if (Result<void> sent = Send(session, out.bus, setup.plan.manual); !sent.Ok())
    return fail(sent.Error());
  out.steps.resize(static_cast<std::size_t>(n));
  auto measurePair = [&](const SweepPoint& point, PairStatistics& into) -> Result<void> {
    if (stopped()) return Fail(FailureKind::kInterrupted, "stopped");
    if (Result<void> sent = Send(session, out.bus, point.writes); !sent.Ok()) return sent;
    if (Result<void> settled = frames.Settle(); !settled.Ok()) return settled;
    Result<std::vector<std::uint8_t>*> first = frames.NextRegion();
    if (!first.Ok()) return first.Error();
    const std::vector<std::uint8_t> a = **first;
    Result<std::vector<std::uint8_t>*> second = frames.NextRegion();
    if (!second.Ok()) return second.Error();
    into = TwoFrameStatistics(a, **second);
    return {};
  };
  auto measureStack = [&](const SweepPoint& point,
                          std::optional<SpatialStatistics>& into) -> Result<void> {
    if (stopped()) return Fail(FailureKind::kInterrupted, "stopped");
    if (Result<void> sent = Send(session, out.bus, point.writes); !sent.Ok()) return sent;
    if (Result<void> settled = frames.Settle(); !settled.Ok()) return settled;
    AveragedStack stack;
    for (int i = 0; i < setup.stackFrames; ++i) {
      Result<std::vector<std::uint8_t>*> f = frames.NextRegion();
      if (!f.Ok()) return f.Error();
      if (i == 0) stack.Reset((*f)->size());
      stack.Add(**f);
    }
    into = stack.Statistics();
    return {};
  };

  for (int i = 0; i < n; ++i) {
    report(CharacterisationPhase::kBright,
           "bright " + std::to_string(i + 1) + " of " + std::to_string(n), i + 1);
    const SweepPoint& point = steps[static_cast<std::size_t>(i)];
    out.steps[static_cast<std::size_t>(i)].exposureSeconds = point.exposureSeconds;
    if (Result<void> r = measurePair(point, out.steps[static_cast<std::size_t>(i)].bright); !r.Ok())
      return fail(r.Error());
    ++done;
  }
  // The stacks near half of the brightest mean: PRNU where the signal is well above the dark and
  // well below clipping.
  double lowest = out.steps.front().bright.mean, highest = lowest;
  for (const SweepStep& s : out.steps) {
    lowest = std::min(lowest, s.bright.mean);
    highest = std::max(highest, s.bright.mean);
  }
  std::size_t half = 0;
  for (std::size_t i = 0; i < out.steps.size(); ++i) {
    if (std::abs(out.steps[i].bright.mean - (lowest + highest) / 2) <
        std::abs(out.steps[half].bright.mean - (lowest + highest) / 2))
      half = i;
  }
  out.stackExposureSeconds = steps[half].exposureSeconds;
  report(CharacterisationPhase::kBrightStack, "bright stack");
  if (setup.stackFrames > 0) {
    if (Result<void> r = measureStack(steps[half], out.brightStack); !r.Ok())
      return fail(r.Error());
  }
  ++done;

  report(setup.dark == DarkMethod::kIris ? CharacterisationPhase::kClosingIris
                                         : CharacterisationPhase::kWaitingForCap,
         setup.dark == DarkMethod::kIris ? "closing the iris" : "waiting for the lens cap");
  if (setup.dark == DarkMethod::kIris) {
    irisMoved = true;
    if (Result<void> r = ShutIris(session, setup, frames, stop); !r.Ok()) return fail(r.Error());
  } else if (!setup.ask("Cap the lens (no light may reach the sensor), then go on.")) {
    return fail(Fail(FailureKind::kInterrupted, "stopped"));
  }
  for (int i = 0; i < n; ++i) {
    report(CharacterisationPhase::kDark,
           "dark " + std::to_string(i + 1) + " of " + std::to_string(n), i + 1);
    if (Result<void> r = measurePair(steps[static_cast<std::size_t>(i)],
                                     out.steps[static_cast<std::size_t>(i)].dark);
        !r.Ok())
      return fail(r.Error());
    ++done;
  }
  report(CharacterisationPhase::kDarkStack, "dark stack");
  if (setup.stackFrames > 0) {
    if (Result<void> r = measureStack(steps[half], out.darkStack); !r.Ok()) return fail(r.Error());
  }
  ++done;

  if (Result<void> r = restore.Restore(); !r.Ok()) return fail(r.Error());
  out.restored = restore.Written();
  if (setup.dark == DarkMethod::kIris) {
    report(CharacterisationPhase::kOpeningIris, "opening the iris");
    if (Result<void> r = MoveIris(session, setup, true, {}); !r.Ok()) return r.Error();
  } else {
    (void)setup.ask("Take the cap off the lens: the characterisation is done.");
  }
  report(CharacterisationPhase::kDone, "done");
  out.camera = CameraIdentityText(session.Camera().identity);
  out.region = frames.Region();
  out.width = frames.Width();
  out.height = frames.Height();
  out.figures = CharacteriseSensor(out.steps, out.darkStack, out.brightStack);
  out.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return out;
}

}  // namespace tessaro

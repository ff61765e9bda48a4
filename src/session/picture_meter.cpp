// The meter's worker: it asks the display thread for one copy per refresh, measures it with the
// region and reference in force, and publishes; requests from the front ends wake it at once.
#include "session/picture_meter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>

#include "session/bench_session.h"
#include "session/session_events.h"

namespace tessaro {

namespace {

using Clock = std::chrono::steady_clock;

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Field by field, so that the history's storage in `to` is reused rather than made anew.
void AssignReading(const PictureReading& from, PictureReading& to) {
  to.sequence = from.sequence;
  to.frameNumber = from.frameNumber;
  to.width = from.width;
  to.height = from.height;
  to.held = from.held;
  to.region = from.region;
  to.measurement = from.measurement;
  to.hasPeak = from.hasPeak;
  to.focusPeak = from.focusPeak;
  to.history.assign(from.history.begin(), from.history.end());
  to.referenceSet = from.referenceSet;
  to.referenceWidth = from.referenceWidth;
  to.referenceHeight = from.referenceHeight;
  to.referenceFromFile = from.referenceFromFile;
  to.referenceProblem = from.referenceProblem;
  to.differenceReady = from.differenceReady;
}

// Two bytes a pixel, so 1920x1080 needs 4147200 bytes; exactly kFrameBufferBytes still passes. The
// sign is tested before the casts, since a negative size cast to size_t would turn huge, and the
// product is taken in size_t so that it does not overflow int.
bool GeometryOk(int width, int height) {
  return width > 0 && height > 0 &&
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2 <=
             kFrameBufferBytes;
}

}  // namespace

// The meter's place among the session's taps: hands each shown frame to the meter.
class PictureMeter::Tap final : public ShownFrameTap {
 public:
  explicit Tap(PictureMeter& meter) : meter_(meter) {}
  void FrameShown(const ShownFrame& frame) override { meter_.FrameShown(frame); }

 private:
  PictureMeter& meter_;
};

// The period is raised to at least 1 ms: with zero, Run's next request would be due at once every
// time and the worker would spin.
PictureMeter::PictureMeter(BenchSession& session, std::chrono::milliseconds period)
    : session_(&session),
      period_(std::max(period, std::chrono::milliseconds(1))),
      tap_(std::make_unique<Tap>(*this)) {
  reading_.history.reserve(1024);
  session_->AddFrameTap(tap_.get());
  // Started last: from here the worker writes reading_ without a lock, so the reserve above has to
  // be done first.
  worker_ = std::thread([this] { Run(); });
}

PictureMeter::~PictureMeter() { Stop(); }

// May be called again, as the destructor does: the second call finds session_ null and the thread
// already joined. It must not run on the worker itself, which cannot join itself. Requests still
// waiting when stop_ is seen are dropped, not applied.
void PictureMeter::Stop() {
  // The tap goes first: once RemoveFrameTap returns, the display thread no longer calls in.
  if (session_ != nullptr) {
    session_->RemoveFrameTap(tap_.get());
    session_ = nullptr;
  }
  {
    // Set under the lock the worker checks its wait condition with; otherwise the change could
    // fall between that check and the sleep, and the wake-up would be lost.
    std::lock_guard lock(orderLock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------------------------------------
// The display thread

void PictureMeter::FrameShown(const ShownFrame& frame) {
  // Counted ahead of the tests below, so the figure includes frames that are not copied.
  framesShown_.fetch_add(1, std::memory_order_relaxed);
  // The first frame after a start is partly old content (the stream was joined mid-frame): its
  // figures, and a focus peak made of its false edges, would say nothing of the picture.
  if (frame.pixels == nullptr || frame.number < 2 ||
      !GeometryOk(frame.geometry.width, frame.geometry.height)) {
    return;
  }
  const bool every = everyFrame_.load(std::memory_order_relaxed);
  if (every) lastOffered_.store(frame.number, std::memory_order_relaxed);
  // The exchange uses up the worker's request, so one request yields at most one copy and the
  // frames in between cost no more than this test. In every-frame mode it is not evaluated and
  // wanted_ stays as it was.
  if (!every && !wanted_.exchange(false, std::memory_order_acq_rel)) return;
  {
    std::lock_guard lock(copyLock_);
    const std::size_t bytes = static_cast<std::size_t>(frame.geometry.width) *
                              static_cast<std::size_t>(frame.geometry.height) * 2;
    if (copy_.bytes.size() < bytes) return;                // before the worker made the storage
    std::memcpy(copy_.bytes.data(), frame.pixels, bytes);  // the one copy per refresh
    copy_.width = frame.geometry.width;
    copy_.height = frame.geometry.height;
    // The number changes under the same lock as the pixels and the size, so the worker takes them
    // as one set.
    copyNumber_ = frame.number;
  }
  copies_.fetch_add(1, std::memory_order_relaxed);
  {
    // Taken after copyLock_ is released, not inside it: Run holds orderLock_ while it takes
    // copyLock_ to allocate, and the opposite nesting here could deadlock.
    std::lock_guard lock(orderLock_);
    copyReady_ = true;
  }
  wake_.notify_one();
}

// ---------------------------------------------------------------------------------------------
// Orders from any thread

void PictureMeter::MeasureEveryFrame() { everyFrame_.store(true); }

std::uint64_t PictureMeter::LastOfferedFrame() const { return lastOffered_.load(); }

// Stopping ends the periodic requests, but a copy already handed over is still measured, because
// Run looks at copyReady_ before running_.
void PictureMeter::SetRunning(bool running) {
  {
    std::lock_guard lock(orderLock_);
    running_ = running;
  }
  // Withdrawn after running_ is false: the worker raises wanted_ under orderLock_ and while
  // running_ is set, so it does not raise it again behind this store.
  if (!running) wanted_.store(false);
  wake_.notify_one();
}

void PictureMeter::Ask(Request request) {
  {
    std::lock_guard lock(orderLock_);
    // Only the last of a slot still waiting counts, so a burst costs one conversion, not many.
    auto slotOf = [](const Request& r) {
      return std::visit([](const auto& kind) { return kind.kSlot; }, r);
    };
    const Slot slot = slotOf(request);
    if (slot != Slot::kNone) {
      // The newer request goes to the end rather than into the old one's place: with X1, Y waiting
      // and X2 of X1's slot asked, the worker carries out Y, then X2.
      std::erase_if(pending_, [&](const Request& waiting) { return slotOf(waiting) == slot; });
    }
    pending_.push_back(std::move(request));
  }
  wake_.notify_one();
}

void PictureMeter::SetRegion(std::optional<FrameRegion> region) {
  {
    std::lock_guard lock(orderLock_);
    // Setting the same region again does nothing; passing it on would reset the focus peak in
    // Apply.
    if (region == region_) return;
    region_ = region;
  }
  // Ask locks orderLock_ itself, so the block above has to end first. region_ is what was asked
  // for; the worker measures with its own workRegion_, which follows when the request is applied.
  Ask(RegionRequest{region});
}

std::optional<FrameRegion> PictureMeter::Region() const {
  std::lock_guard lock(orderLock_);
  return region_;
}

// Success means the request is queued. The worker takes the frame it holds when it gets there,
// which can be a later one than the caller last saw.
Result<void> PictureMeter::SetReferenceFromLatest() {
  {
    std::lock_guard lock(orderLock_);
    if (measuredWidth_ == 0) return Fail(FailureKind::kState, "no frame has been measured yet");
  }
  Ask(ReferenceFromLatestRequest{});
  return {};
}

Result<void> PictureMeter::SetReferenceFromFrame(std::span<const std::uint8_t> uyvy, int width,
                                                 int height) {
  // A longer span is accepted and the bytes past width * height * 2 are ignored; a shorter one is
  // refused, since the copy below would read past its end.
  if (!GeometryOk(width, height) ||
      uyvy.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {
    return Fail(FailureKind::kInvalid,
                "no whole " + SizeText(width, height) + " frame to take as the reference");
  }
  // Copied here, converted on the worker.
  std::vector<std::uint8_t> bytes(uyvy.begin(),
                                  uyvy.begin() + static_cast<std::ptrdiff_t>(width) * height * 2);
  Ask(ReferenceFromBytesRequest{std::move(bytes), width, height});
  return {};
}

Result<void> PictureMeter::LoadReference(const std::string& path) {
  int width = 0, height = 0;
  {
    std::lock_guard lock(orderLock_);
    // A snapshot, so that the lock is not held while the file is read. Should the frame size
    // change afterwards, Measure reports the mismatch in the reading.
    width = measuredWidth_;
    height = measuredHeight_;
  }
  if (width == 0) {
    return Fail(FailureKind::kState,
                "no frame has been measured yet: a reference must have the frame's size");
  }
  return LoadReference(path, width, height);
}

Result<void> PictureMeter::LoadReference(const std::string& path, int width, int height) {
  // Read and decoded here: a file is the operator's own action, and its failure is the answer.
  ReferencePicture picture;
  const ReferenceResult loaded = picture.LoadFile(path, width, height);
  if (!loaded) {
    // Asked after the failure, just to sort it: a path that cannot be read is kFile, one that can
    // be read but gives no reference of this size is kInvalid.
    const FailureKind kind =
        ::access(path.c_str(), R_OK) != 0 ? FailureKind::kFile : FailureKind::kInvalid;
    const std::string reason = path + ": " + loaded.reason;
    // The caller gets the reason as the result, and the worker puts it into the reading as well;
    // the reference in force stays as it is.
    Ask(RefusedReferenceRequest{reason});
    return Fail(kind, reason);
  }
  Ask(LoadedReferenceRequest{std::move(picture)});
  return {};
}

void PictureMeter::ClearReference() { Ask(ClearReferenceRequest{}); }

void PictureMeter::ResetFocusPeak() { Ask(ResetPeakRequest{}); }

void PictureMeter::SetDifference(bool on, int gain) {
  // A gain of 0 becomes 1 and 400 becomes 255.
  Ask(DifferenceRequest{on, std::clamp(gain, 1, 255)});
}

Result<void> PictureMeter::HoldFrame(std::span<const std::uint8_t> uyvy, int width, int height) {
  if (!GeometryOk(width, height) ||
      uyvy.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {
    return Fail(FailureKind::kInvalid, "no whole " + SizeText(width, height) + " frame to hold");
  }
  std::vector<std::uint8_t> bytes(uyvy.begin(),
                                  uyvy.begin() + static_cast<std::ptrdiff_t>(width) * height * 2);
  // Withdraws an outstanding request, so that no frame is copied needlessly. A copy made all the
  // same is discarded by Run once held_ is set.
  wanted_.store(false);
  Ask(HoldRequest{std::move(bytes), width, height});
  return {};
}

void PictureMeter::ReleaseFrame() { Ask(ReleaseRequest{}); }

// ---------------------------------------------------------------------------------------------
// Readers

bool PictureMeter::Latest(PictureReading& out) const {
  std::lock_guard lock(readingLock_);
  if (published_.sequence == out.sequence) return false;
  // A reader whose sequence is ahead, say 7 against a published 3, still gets the published
  // reading, but is not told that it is newer.
  const bool newer = published_.sequence > out.sequence;
  AssignReading(published_, out);
  return newer;
}

// The sequence in `frame` decides, so the caller passes the same object back: holding 5 while the
// latest is 5 it gets nothing, at 6 it gets the picture.
bool PictureMeter::TakeDifference(InspectedFrame& frame) {
  std::lock_guard lock(differenceLock_);
  if (differenceSequence_ <= frame.sequence || difference_.empty()) return false;
  // Exchanged, not copied: the caller's old buffer becomes difference_, and Measure later swaps it
  // back into its work buffer and resizes it.
  std::swap(frame.bytes, difference_);
  frame.width = differenceWidth_;
  frame.height = differenceHeight_;
  frame.sequence = differenceSequence_;
  frame.received = HalfLineMap{};
  return true;
}

// Four separate loads, not one moment's snapshot. In every-frame mode the copies can exceed the
// requests.
MeterCounts PictureMeter::Counts() const {
  return MeterCounts{framesShown_.load(), requests_.load(), copies_.load(), measurements_.load()};
}

// ---------------------------------------------------------------------------------------------
// The worker

void PictureMeter::Run() {
  // Due at once, so the first request does not wait a whole period.
  Clock::time_point nextRequest = Clock::now();
  std::unique_lock lock(orderLock_);
  auto woken = [this] { return stop_ || !pending_.empty() || copyReady_; };
  while (!stop_) {
    // Requests go before a waiting copy, so the copy is measured with the new region and
    // reference, or discarded if the request was a hold.
    if (!pending_.empty()) {
      ApplyRequests(lock);
      continue;
    }
    if (copyReady_) {
      // Cleared before the work, so that a frame copied while this one is being measured sets it
      // again and is not missed.
      copyReady_ = false;
      lock.unlock();
      bool fresh = false;
      {
        std::lock_guard copyLock(copyLock_);
        if (!held_) {
          // The buffers change places, so the display thread waits for a swap at most, never for a
          // measurement.
          std::swap(frame_.bytes, copy_.bytes);
          frame_.width = copy_.width;
          frame_.height = copy_.height;
          frameNumber_ = copyNumber_;
          fresh = true;
        }
      }
      if (fresh) {
        haveFrame_ = true;
        // Noted before the reading goes out: whoever sees it may take it as the reference.
        lock.lock();
        measuredWidth_ = frame_.width;
        measuredHeight_ = frame_.height;
        lock.unlock();
        // Runs with no lock held, so orders and shown frames go on meanwhile.
        Measure(true);
      }
      lock.lock();
      continue;
    }
    if (running_ && !held_) {
      const Clock::time_point now = Clock::now();
      if (now >= nextRequest) {
        // The frames' storage only once measuring is wanted: a window that never measures
        // does not carry it.
        if (!allocated_) {
          std::lock_guard copyLock(copyLock_);
          copy_.Allocate();
          frame_.Allocate();
          allocated_ = true;
        }
        // One copy asked for per refresh; one still outstanding is not asked for again.
        if (!wanted_.exchange(true, std::memory_order_acq_rel))
          requests_.fetch_add(1, std::memory_order_relaxed);
        // Counted from now, not from the missed moment: with a period of 200 ms, a request due at
        // 1000 but made at 1350 is followed by one at 1550, with no burst to catch up.
        nextRequest = now + period_;
      }
      wake_.wait_until(lock, nextRequest, woken);
    } else {
      // No deadline here, as nothing is due. SetRunning(true) sets nothing that woken() looks at,
      // hence the extra condition; a release arrives as a pending request.
      wake_.wait(lock, [&] { return woken() || (running_ && !held_); });
    }
  }
}

// Called with the lock held and returns with it held, but lets it go in between: the caller must
// look at the shared state afresh afterwards.
void PictureMeter::ApplyRequests(std::unique_lock<std::mutex>& lock) {
  // Taken under the lock, carried out without it.
  std::vector<Request> requests;
  requests.swap(pending_);
  lock.unlock();
  bool remeasure = false;
  // Apply stands first on purpose: with remeasure in front, || would skip every request after the
  // first that needs a new measurement. However many ask, the frame is measured once.
  for (Request& request : requests) remeasure = Apply(request) || remeasure;
  // A hold may have brought a frame of another size; LoadReference takes its size from these two.
  if (haveFrame_) {
    lock.lock();
    measuredWidth_ = frame_.width;
    measuredHeight_ = frame_.height;
    lock.unlock();
  }
  // The frame measured last, measured again: a change shows without waiting for the stream
  // (which may be stopped, or held).
  if (remeasure) Measure(false);
  lock.lock();
}

// Runs on the worker without orderLock_, on state the worker alone uses. True means the reading
// has to be made again, even where just its reference text changed.
bool PictureMeter::Apply(Request& request) {
  auto setReference = [this](bool fromFile) {
    // Any change of reference, clearing included, also wipes the reason of an earlier refused
    // file.
    referenceFromFile_ = fromFile;
    referenceProblem_.clear();
    return true;
  };
  return std::visit(Overloaded{
                        [&](RegionRequest& r) {
                          workRegion_ = r.region;
                          focus_.Reset();  // a peak of another region says nothing of this one
                          return true;
                        },
                        [&](ReferenceFromLatestRequest&) {
                          // Without a frame the reference stays as it was.
                          if (!haveFrame_) return true;
                          reference_.SetFromFrame(frame_.bytes.data(), frame_.width, frame_.height);
                          return setReference(false);
                        },
                        [&](ReferenceFromBytesRequest& r) {
                          reference_.SetFromFrame(r.bytes.data(), r.width, r.height);
                          return setReference(false);
                        },
                        [&](LoadedReferenceRequest& r) {
                          // The old picture ends up in the request and goes with the batch.
                          std::swap(reference_, r.picture);
                          return setReference(true);
                        },
                        [&](ClearReferenceRequest&) {
                          reference_.Clear();
                          return setReference(false);
                        },
                        [&](RefusedReferenceRequest& r) {
                          referenceProblem_ = r.reason;
                          return true;
                        },
                        [&](ResetPeakRequest&) {
                          focus_.Reset();
                          return true;
                        },
                        [&](DifferenceRequest& r) {
                          if (r.on == workDifferenceOn_ && r.gain == workGain_) return false;
                          workDifferenceOn_ = r.on;
                          workGain_ = r.gain;
                          return true;
                        },
                        [&](HoldRequest& r) {
                          // A hold can come before measuring was ever wanted, when Run has not yet
                          // made the storage.
                          if (frame_.bytes.size() < r.bytes.size()) frame_.Allocate();
                          std::memcpy(frame_.bytes.data(), r.bytes.data(), r.bytes.size());
                          frame_.width = r.width;
                          frame_.height = r.height;
                          // Marks a held picture: FrameShown turns away numbers below 2, so no
                          // measured stream frame carries 0.
                          frameNumber_ = 0;
                          haveFrame_ = true;
                          held_ = true;
                          return true;
                        },
                        [&](ReleaseRequest&) {
                          held_ = false;  // the stream's next copy follows
                          return false;
                        },
                    },
                    request);
}

// `newFrame` is false when the same frame is measured again after a request. With no frame yet it
// still publishes, with size 0x0, so that region and reference changes show.
void PictureMeter::Measure(bool newFrame) {
  PictureReading& r = reading_;
  const bool comparable = !reference_.Empty() && reference_.Width() == frame_.width &&
                          reference_.Height() == frame_.height;
  if (haveFrame_) {
    measure_.Measure(frame_.bytes.data(), frame_.width, frame_.height, workRegion_,
                     reference_.Empty() ? nullptr : &reference_, r.measurement);
    measurements_.fetch_add(1, std::memory_order_relaxed);
    // Measuring a frame again adds no second focus sample, except after a reset, when the frame at
    // hand starts the new peak. A measurement with no focus pixels adds nothing.
    if (r.measurement.focusPixels > 0 && (newFrame || !focus_.HasPeak())) {
      focus_.Add(Clock::now(), r.measurement.focus);
    }
  }
  r.frameNumber = frameNumber_;
  r.width = haveFrame_ ? frame_.width : 0;
  r.height = haveFrame_ ? frame_.height : 0;
  r.held = held_;
  r.region = workRegion_;
  r.hasPeak = focus_.HasPeak();
  r.focusPeak = focus_.Peak();
  focus_.CopyHistory(r.history);
  r.referenceSet = !reference_.Empty();
  r.referenceWidth = reference_.Width();
  r.referenceHeight = reference_.Height();
  r.referenceFromFile = r.referenceSet && referenceFromFile_;
  r.referenceProblem = referenceProblem_;
  // A refused file's reason takes precedence; otherwise a 1280x720 reference against a 1920x1080
  // frame is explained here.
  if (r.referenceProblem.empty() && r.referenceSet && haveFrame_ && !comparable) {
    r.referenceProblem = "the reference is " + SizeText(reference_.Width(), reference_.Height()) +
                         ", the frame " + SizeText(frame_.width, frame_.height) + ": no PSNR";
  }
  // reading_ is reused, so the last round's true has to be taken back first.
  r.differenceReady = false;
  if (workDifferenceOn_ && haveFrame_ && comparable) {
    // Sized anew each time, because the swaps may have brought back a buffer of another size.
    differenceWork_.resize(static_cast<std::size_t>(frame_.width) *
                           static_cast<std::size_t>(frame_.height) * 2);
    if (measure_.DifferencePicture(frame_.bytes.data(), frame_.width, frame_.height, reference_,
                                   workGain_, differenceWork_.data())) {
      std::lock_guard lock(differenceLock_);
      std::swap(differenceWork_, difference_);
      differenceWidth_ = frame_.width;
      differenceHeight_ = frame_.height;
      ++differenceSequence_;
      r.differenceReady = true;
    }
  }
  // Comes after the difference is in place, so a reader who sees differenceReady finds that
  // picture or a later one, unless it was already taken.
  Publish();
}

void PictureMeter::Publish() {
  std::lock_guard lock(readingLock_);
  // Numbered under the lock from the published reading, one higher each time; Latest tells
  // readings apart by this alone.
  reading_.sequence = published_.sequence + 1;
  AssignReading(reading_, published_);
}

// ---------------------------------------------------------------------------------------------

std::string PsnrReadoutText(const FrameMeasurement& m) {
  if (m.psnrBasis == PsnrBasis::kNone) return {};
  auto value = [](double db) -> std::string {
    // Identical pictures have an infinite PSNR, shown as the sign alone, without dB.
    if (std::isinf(db) && db > 0) return "\u221E";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
  };
  return "Y " + value(m.psnrY) + " / RGB " + value(m.psnrRgb);
}

}  // namespace tessaro

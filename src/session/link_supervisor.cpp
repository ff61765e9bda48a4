// The session's link: its phase, the guard, the drop of a failed link and its reopen.
#include "session/link_supervisor.h"

#include <sys/stat.h>
#include <unistd.h>

#include "link/pcap_file_capture.h"

namespace tessaro {
namespace {

bool IsCaptureFile(const std::string& name) { return name.starts_with(kCaptureFilePrefix); }

// True when `output` is the very file that a replay reads (the same device and inode).
bool IsSameFile(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  const int read =
      input == kStandardInputName ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
  if (read != 0 || ::lstat(output.c_str(), &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace

std::string_view LinkPhaseName(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::kClosed:
      return "closed";
    case LinkPhase::kAttached:
      return "attached";
    case LinkPhase::kReplay:
      return "replay";
    case LinkPhase::kAway:
      return "away";
  }
  return "closed";
}

LinkSupervisor::LinkSupervisor(const SessionOptions& options, VideoPath& video,
                               SessionHandle& handle, UpgradeRunner& upgrade,
                               RecordingKeeper& recording, LinkHooks hooks)
    : options_(options),
      video_(video),
      handle_(handle),
      upgrade_(upgrade),
      recording_(recording),
      hooks_(std::move(hooks)) {}

Result<void> LinkSupervisor::Require(LinkNeed need) const {
  MutexLock lock(linkLock_);
  switch (phase_) {
    case LinkPhase::kClosed:
      return Fail(FailureKind::kState, "no adapter is open");
    case LinkPhase::kAway:
      if (need == LinkNeed::kOpen) return {};
      return Fail(FailureKind::kAdapter, awayWhy_);
    case LinkPhase::kReplay:
      if (need != LinkNeed::kSend) return {};
      return Fail(
          FailureKind::kState,
          adapterName_ + " is a capture file replayed read-only; nothing can be sent on it");
    case LinkPhase::kAttached:
      return {};
  }
  return Fail(FailureKind::kState, "no adapter is open");
}

Result<void> LinkSupervisor::Open(const std::string& name) {
  MutexLock lock(linkLock_);
  if (phase_ != LinkPhase::kClosed) {
    return Fail(FailureKind::kState, adapterName_ + " is open already; close it first");
  }
  OpenedAdapter opened = options_.open(name);
  if (!opened.Ok()) {
    // The library's own words; a front end adds the privilege hint in its language.
    std::string why = opened.error.empty() ? "the adapter could not be opened" : opened.error;
    return Fail(opened.permissionDenied ? FailureKind::kPermission : FailureKind::kAdapter, why);
  }
  adapterName_ = name;
  videoWanted_ = false;
  lastEnd_.reset();
  mtuReported_ = false;
  if (hooks_.opened) hooks_.opened();
  SetFacts(options_.interfaceFacts(name));
  AttachLocked(std::move(opened));
  return {};
}

void LinkSupervisor::AttachLocked(OpenedAdapter opened) {
  tapped_ = std::make_unique<TappedHandle>(std::move(opened.captureHandle));
  opened_ = std::move(opened);
  handle_.Attach(tapped_.get(), adapterName_, [this, name = adapterName_]() -> Result<void> {
    if (!options_.interfaceLink) return {};
    const InterfaceFacts link = options_.interfaceLink(name);
    if (!link.exists) return Fail(FailureKind::kAdapter, name + " is gone; nothing was sent");
    if (link.up.has_value() && !*link.up) {
      return Fail(FailureKind::kSend, name + " is down; nothing was sent");
    }
    if (link.carrier.has_value() && !*link.carrier) {
      return Fail(FailureKind::kSend, name + " has no link (no carrier); nothing was sent");
    }
    return {};
  });
  phase_ = IsCaptureFile(adapterName_) ? LinkPhase::kReplay : LinkPhase::kAttached;
  awayWhy_.clear();
}

void LinkSupervisor::DropLocked(const std::string& why, const std::string& recordingReason,
                                std::vector<SessionEvent>& events) {
  video_.Stop();
  // Nothing may send on the handle once it goes: the upgrade ends first.
  upgrade_.StopUpgrade();
  if (std::optional<SessionEvent> ended = recording_.EndOnFailure(recordingReason, true)) {
    events.push_back(std::move(*ended));
  }
  handle_.Detach(why);
  opened_.Close();
  tapped_.reset();
  phase_ = LinkPhase::kAway;
  awayWhy_ = why;
}

std::optional<std::string> LinkSupervisor::Close() {
  MutexLock lock(linkLock_);
  if (phase_ == LinkPhase::kClosed) return std::nullopt;
  video_.Stop();
  upgrade_.StopUpgrade();
  recording_.EndForClose();  // whole under its name before the tap it records through goes
  handle_.Detach("no adapter is open");
  if (hooks_.closing) hooks_.closing();
  opened_.Close();
  tapped_.reset();
  phase_ = LinkPhase::kClosed;
  videoWanted_ = false;
  return adapterName_;
}

LinkPhase LinkSupervisor::Phase() const {
  MutexLock lock(linkLock_);
  return phase_;
}

std::string LinkSupervisor::AdapterName() const {
  MutexLock lock(linkLock_);
  return adapterName_;
}

BoardSimulator* LinkSupervisor::Simulator() const {
  MutexLock lock(linkLock_);
  return opened_.simulator.get();
}

std::shared_ptr<CaptureReplay> LinkSupervisor::Replay() const {
  MutexLock lock(linkLock_);
  return opened_.replay;
}

bool LinkSupervisor::StartVideoLocked(VideoPath::Counters counters) {
  if (!tapped_ || video_.Started()) return video_.Started();
  if (!video_.Start(tapped_.get(), counters)) return false;
  if (counters == VideoPath::Counters::kFresh) {
    MutexLock state(stateLock_);
    rxDroppedAtStart_ = facts_.rxDropped;
  }
  return true;
}

Result<void> LinkSupervisor::StartVideo() {
  if (Result<void> open = Require(LinkNeed::kOpen); !open.Ok()) return open;
  MutexLock lock(linkLock_);
  videoWanted_ = true;
  if (phase_ == LinkPhase::kAway) return {};  // the video starts when the adapter is back
  if (!StartVideoLocked()) {
    videoWanted_ = false;
    const std::string why = video_.StartFailure();
    return Fail(FailureKind::kState, why.empty() ? "the video could not be started" : why);
  }
  return {};
}

void LinkSupervisor::StopVideo() {
  MutexLock lock(linkLock_);
  videoWanted_ = false;
  video_.Stop();
}

bool LinkSupervisor::VideoWanted() const {
  MutexLock lock(linkLock_);
  return videoWanted_;
}

Result<void> LinkSupervisor::StartReceiving() {
  if (Result<void> sends = Require(LinkNeed::kSend); !sends.Ok()) return sends;
  MutexLock lock(linkLock_);
  videoWanted_ = true;
  if (!StartVideoLocked()) {
    const std::string why = video_.StartFailure();
    return Fail(FailureKind::kState, why.empty() ? "the receive path could not be started" : why);
  }
  return {};
}

Result<void> LinkSupervisor::StartRecording(const std::string& path) {
  if (Result<void> link = Require(LinkNeed::kLink); !link.Ok()) return link;
  MutexLock lock(linkLock_);
  if (!tapped_) return Fail(FailureKind::kAdapter, awayWhy_);  // went away since the guard
  if (IsCaptureFile(adapterName_) &&
      IsSameFile(adapterName_.substr(kCaptureFilePrefix.size()), path)) {
    return Fail(FailureKind::kFile, "cannot write " + path + ": it is the capture file being read");
  }
  return recording_.Start(tapped_->Tap(), path);
}

LinkCondition LinkSupervisor::Condition() const {
  MutexLock state(stateLock_);
  return condition_;
}

void LinkSupervisor::ResetCounters() {
  video_.ResetCounters();
  MutexLock state(stateLock_);
  rxDroppedAtStart_ = facts_.rxDropped;
}

std::optional<int> LinkSupervisor::Mtu() const {
  MutexLock state(stateLock_);
  return facts_.mtu;
}

std::optional<std::uint64_t> LinkSupervisor::InterfaceRxDropped() const {
  MutexLock state(stateLock_);
  if (!facts_.rxDropped || !rxDroppedAtStart_) return std::nullopt;
  return *facts_.rxDropped >= *rxDroppedAtStart_ ? *facts_.rxDropped - *rxDroppedAtStart_ : 0;
}

void LinkSupervisor::SetFacts(const InterfaceFacts& facts) {
  MutexLock state(stateLock_);
  facts_ = facts;
}

// ---------------------------------------------------------------------------------------------
// The look

LinkLook LinkSupervisor::Observe(Clock::time_point now, std::vector<SessionEvent>& events,
                                 const std::function<void(const LinkLook&)>& beforePublish) {
  LinkObservation seen;
  seen.now = now;
  LinkLook look;
  {
    MutexLock lock(linkLock_);
    look.adapter = adapterName_;
    look.open = phase_ != LinkPhase::kClosed;
    seen.open = look.open;
    seen.videoRunning = videoWanted_;
    seen.replay = phase_ == LinkPhase::kReplay;
    seen.replayHeld = seen.replay && opened_.replay && opened_.replay->Holding();
    ObserveFactsLocked(now, seen);
    ObserveEndLocked(now, seen, events);
    ObserveReopenLocked(now, seen, events);
    seen.videoPackets = video_.Stats().VideoPackets();
  }
  // The link's condition, said when it changes.
  const LinkCondition& condition = watch_.Observe(seen);
  // Before the first packet of a start the link is not streaming, but the first moment of
  // waiting is no news: it is said once the silence lasted, or not at all when video comes.
  const bool justStarted =
      condition.state == LinkState::kNoVideo && condition.silentSeconds == 0 && !watch_.LastVideo();
  if (!justStarted &&
      (condition.state != announced_.state || condition.reason != announced_.reason)) {
    events.emplace_back(LinkChanged{look.adapter, condition});
    announced_ = condition;
  }
  {
    MutexLock lock(linkLock_);
    ObserveMtuLocked(seen, events);
  }
  look.lastVideo = watch_.LastVideo();
  if (beforePublish) beforePublish(look);
  {
    MutexLock state(stateLock_);
    condition_ = condition;
  }
  return look;
}

// The interface's state, at most once a period (sysfs is cheap, but not free).
void LinkSupervisor::ObserveFactsLocked(Clock::time_point now, LinkObservation& seen) {
  if (phase_ != LinkPhase::kClosed && now >= nextFacts_) {
    nextFacts_ = now + options_.factsPeriod;
    SetFacts(options_.interfaceFacts(adapterName_));
  }
  MutexLock state(stateLock_);
  seen.facts = facts_;
}

// A receive thread that ended by itself: the end of a replayed file stays as it is; any other
// end drops the link, which is looked for again from now on.
void LinkSupervisor::ObserveEndLocked(Clock::time_point now, LinkObservation& seen,
                                      std::vector<SessionEvent>& events) {
  if (!tapped_ || video_.Receiving() || !video_.Started()) return;
  const std::optional<ReceiveEnd> ended = video_.Ended();
  if (!ended) return;
  if (phase_ == LinkPhase::kReplay) {
    seen.ended = ended;
    return;
  }
  const std::string& name = adapterName_;
  seen.facts = options_.interfaceFacts(name);
  SetFacts(seen.facts);
  const std::string why = ended->reason.empty() ? "the capture stopped" : ended->reason;
  lastEnd_ = ReceiveEnd{ended->result, why};
  DropLocked(!seen.facts.exists ? name + " is gone" : "reading from " + name + " failed: " + why,
             "reading from " + name + " failed: " + why, events);
  nextReopen_ = now + options_.reopenPeriod;
}

// An adapter that went away is opened again once it is back, and its video resumes.
void LinkSupervisor::ObserveReopenLocked(Clock::time_point now, LinkObservation& seen,
                                         std::vector<SessionEvent>& events) {
  if (phase_ != LinkPhase::kAway) return;
  seen.ended = lastEnd_;
  if (now < nextReopen_) return;
  nextReopen_ = now + options_.reopenPeriod;
  const std::string& name = adapterName_;
  const InterfaceFacts facts = options_.interfaceFacts(name);
  if (!facts.exists) return;
  OpenedAdapter opened = options_.open(name);
  if (!opened.Ok()) {
    // The adapter is there but cannot be opened (yet): that is the reason now.
    lastEnd_ = ReceiveEnd{kNextError, "reopening " + name + " failed: " + opened.error};
    seen.ended = lastEnd_;
    return;
  }
  AttachLocked(std::move(opened));
  SetFacts(facts);
  seen.facts = facts;
  // The end that took the adapter away is over: a look after "adapter is back" must not say it
  // again as the link's state. A reopened link that fails again says its new end.
  lastEnd_.reset();
  seen.ended.reset();
  // The same stream, resumed: the counters go on. A path that cannot start again is dropped
  // with that reason and looked for again, rather than left attached and silent.
  if (videoWanted_ && !StartVideoLocked(VideoPath::Counters::kContinue)) {
    const std::string failure = video_.StartFailure();
    const std::string why = "restarting the video on " + name +
                            " failed: " + (failure.empty() ? "the capture stopped" : failure);
    lastEnd_ = ReceiveEnd{kNextError, why};
    seen.ended = lastEnd_;
    DropLocked(why, why, events);
    return;
  }
  events.emplace_back(AdapterReopened{name});
}

void LinkSupervisor::ObserveMtuLocked(const LinkObservation& seen,
                                      std::vector<SessionEvent>& events) {
  if (phase_ == LinkPhase::kClosed || mtuReported_ || !seen.facts.mtu ||
      *seen.facts.mtu >= kMtuFor1080p) {
    return;
  }
  mtuReported_ = true;
  events.emplace_back(MtuTooLow{adapterName_, *seen.facts.mtu, MtuFixCommand(adapterName_)});
}

}  // namespace tessaro

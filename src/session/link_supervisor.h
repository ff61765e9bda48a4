// The session's link: opening an adapter, attaching its handle, dropping it when it fails or goes
// away, reopening it when it is back, the link's condition and the interface's facts (MTU,
// rx_dropped). One phase says where the link is, and one guard (Require) answers every
// operation that needs it, with the phase's reason when it refuses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "link/interface_facts.h"
#include "link/video_path.h"
#include "maint/upgrade_runner.h"
#include "session/link_watch.h"
#include "session/recording_keeper.h"
#include "session/session_events.h"
#include "session/session_handle.h"
#include "session/session_options.h"
#include "session/stream_recording.h"
#include "sim/open_adapter.h"

namespace tessaro {

enum class LinkPhase {
  kClosed,    // no adapter open
  kAttached,  // an adapter's handle is attached: frames come in and go out
  kReplay,    // a capture file is attached, replayed read-only: nothing can be sent
  kAway,      // opened by the front end, but its adapter went away; looked for again
};

// "closed", "attached", "replay", "away".
std::string_view LinkPhaseName(LinkPhase phase);

// What an operation needs of the link.
enum class LinkNeed {
  kOpen,  // an adapter opened by the front end, away or not
  kLink,  // its handle attached (a replay too): something to read and record
  kSend,  // frames can go out: attached, and not a replay
};

// What a look at the link found, for the parts that look after the board.
struct LinkLook {
  std::string adapter;
  bool open = false;
  // The last moment a video packet was seen since the video started, if any.
  std::optional<std::chrono::steady_clock::time_point> lastVideo;
};

// What the other parts do as the link changes; called under the link's lock (the lock order:
// the link, then the driver).
struct LinkHooks {
  std::function<void()> opened;   // a new adapter: nothing is known of the board on it
  std::function<void()> closing;  // the front end closes it: its board's driver goes
};

class LinkSupervisor {
 public:
  using Clock = std::chrono::steady_clock;

  // Every reference is borrowed for the supervisor's life.
  LinkSupervisor(const SessionOptions& options, VideoPath& video, SessionHandle& handle,
                 UpgradeRunner& upgrade, RecordingKeeper& recording, LinkHooks hooks);
  LinkSupervisor(const LinkSupervisor&) = delete;
  LinkSupervisor& operator=(const LinkSupervisor&) = delete;

  // Opens an adapter by name; fails when one is open already or with the library's reason.
  [[nodiscard]] Result<void> Open(const std::string& name);
  // Stops the video, the upgrade and the recording (whole) and closes the adapter; the name of
  // the adapter closed, nullopt when none was open.
  std::optional<std::string> Close();

  // The one guard: nothing when the link has what `need` asks, else why not in the phase's own
  // words ("no adapter is open", "eth0 is gone", "... replayed read-only; ...").
  [[nodiscard]] Result<void> Require(LinkNeed need) const;
  LinkPhase Phase() const;
  std::string AdapterName() const;
  BoardSimulator* Simulator() const;
  // The player of a replayed capture file, or null.
  std::shared_ptr<CaptureReplay> Replay() const;

  // While the adapter is away StartVideo succeeds and the video starts when it is back.
  [[nodiscard]] Result<void> StartVideo();
  void StopVideo();
  bool VideoWanted() const;
  // The receive path for an upgrade's acknowledgements, on a link that sends.
  [[nodiscard]] Result<void> StartReceiving();
  [[nodiscard]] Result<void> StartRecording(const std::string& path);

  LinkCondition Condition() const;
  void ResetCounters();
  std::optional<int> Mtu() const;
  std::optional<std::uint64_t> InterfaceRxDropped() const;

  // One look at `now` (the monitor's, or a test's with its own clock): a receive thread that
  // ended, a reopen when it is due, the condition and the MTU; what is to be said goes to
  // `events` in the order it happened. `beforePublish` runs with the look before the new
  // condition is published, so that whoever sees the condition (a replay's end) also sees what
  // that look found of the board.
  LinkLook Observe(Clock::time_point now, std::vector<SessionEvent>& events,
                   const std::function<void(const LinkLook&)>& beforePublish = {});

 private:
  void AttachLocked(OpenedAdapter opened) REQUIRES(linkLock_);
  void DropLocked(const std::string& why, const std::string& recordingReason,
                  std::vector<SessionEvent>& events) REQUIRES(linkLock_);
  bool StartVideoLocked(VideoPath::Counters counters = VideoPath::Counters::kFresh)
      REQUIRES(linkLock_);
  void ObserveFactsLocked(Clock::time_point now, LinkObservation& seen) REQUIRES(linkLock_);
  void ObserveEndLocked(Clock::time_point now, LinkObservation& seen,
                        std::vector<SessionEvent>& events) REQUIRES(linkLock_);
  void ObserveReopenLocked(Clock::time_point now, LinkObservation& seen,
                           std::vector<SessionEvent>& events) REQUIRES(linkLock_);
  void ObserveMtuLocked(const LinkObservation& seen, std::vector<SessionEvent>& events)
      REQUIRES(linkLock_);
  void SetFacts(const InterfaceFacts& facts) EXCLUDES(stateLock_);

  const SessionOptions& options_;
  VideoPath& video_;
  SessionHandle& handle_;
  UpgradeRunner& upgrade_;
  RecordingKeeper& recording_;
  const LinkHooks hooks_;

  // Taken before stateLock_, the driver's lock (the hooks) and the recording's.
  mutable Mutex linkLock_;
  LinkPhase phase_ GUARDED_BY(linkLock_) = LinkPhase::kClosed;
  std::string adapterName_ GUARDED_BY(linkLock_);
  std::string awayWhy_ GUARDED_BY(linkLock_);       // kAway: what sends are told
  bool videoWanted_ GUARDED_BY(linkLock_) = false;  // started by the front end, not stopped
  OpenedAdapter opened_ GUARDED_BY(linkLock_);      // the simulated board, when that is open
  // The adapter's handle with the recording tap in front.
  std::unique_ptr<TappedHandle> tapped_ GUARDED_BY(linkLock_);
  Clock::time_point nextFacts_ GUARDED_BY(linkLock_){};
  Clock::time_point nextReopen_ GUARDED_BY(linkLock_){};
  LinkCondition announced_;  // the monitor thread's: the condition last said in an event
  std::optional<ReceiveEnd> lastEnd_ GUARDED_BY(linkLock_);  // how the link that went away ended
  bool mtuReported_ GUARDED_BY(linkLock_) = false;

  // Between the look and the readers.
  mutable Mutex stateLock_ ACQUIRED_AFTER(linkLock_);
  LinkCondition condition_ GUARDED_BY(stateLock_);
  InterfaceFacts facts_ GUARDED_BY(stateLock_);
  std::optional<std::uint64_t> rxDroppedAtStart_ GUARDED_BY(stateLock_);

  LinkWatch watch_;  // the looking thread's own
};

}  // namespace tessaro

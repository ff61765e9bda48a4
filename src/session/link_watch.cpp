// The link's condition from the session's looks at it.
#include "session/link_watch.h"

namespace tessaro {

const LinkCondition& LinkWatch::Observe(const LinkObservation& seen) {
  LinkCondition next;
  if (!seen.open || !seen.videoRunning) {
    next.state = seen.open ? LinkState::kIdle : LinkState::kClosed;
    wasRunning_ = false;
    lastVideo_.reset();
    condition_ = next;
    return condition_;
  }
  if (!wasRunning_) {
    // A new start of the video: silence is counted from here, not from an earlier stream. Its
    // counters start at zero, so what the first look counts came since.
    wasRunning_ = true;
    lastPackets_ = 0;
    silentSince_ = seen.now;
  }
  // The counters only grow while the video runs; a reset to zero is no packet.
  if (seen.videoPackets > lastPackets_) {
    lastVideo_ = seen.now;
    silentSince_ = seen.now;
  }
  lastPackets_ = seen.videoPackets;
  const auto silent = seen.now - silentSince_;
  next.silentSeconds =
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silent).count());

  if (!seen.facts.exists) {
    next.state = LinkState::kAdapterGone;
    next.reason =
        seen.ended && !seen.ended->reason.empty() ? seen.ended->reason : "the interface is gone";
  } else if (seen.ended) {
    if (seen.replay && seen.ended->result == kNextBreak) {
      next.state = LinkState::kReplayEnded;
      next.silentSeconds = 0;
    } else {
      next.state = LinkState::kCaptureError;
      next.reason = seen.ended->reason.empty() ? "the capture stopped" : seen.ended->reason;
    }
  } else if (seen.replay && seen.replayHeld) {
    // A held frame is the operator's choice, not a board gone quiet: silence starts afresh.
    next.state = LinkState::kReplayHeld;
    next.silentSeconds = 0;
    silentSince_ = seen.now;
  } else if (seen.facts.carrier.has_value() && !*seen.facts.carrier) {
    next.state = LinkState::kLinkDown;
  } else if (silent >= kSilentAfter || !lastVideo_) {
    // Not streaming before the first video packet: a silent adapter's first look says so.
    next.state = LinkState::kNoVideo;
  } else {
    next.state = LinkState::kStreaming;
    next.silentSeconds = 0;
  }
  condition_ = next;
  return condition_;
}

}  // namespace tessaro

// What is happening on the link, from what the session observes a few times a second: streaming,
// a silent board, a link without carrier, an adapter that went away, a capture error, the end
// of a replayed file. Pure logic, so that every path through it is tested from a table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "link/interface_facts.h"
#include "link/video_path.h"

namespace tessaro {

enum class LinkState {
  kClosed,        // no adapter open
  kIdle,          // open, the video not started
  kStreaming,     // video packets arrive
  kNoVideo,       // the link is up, but no video packet came for a while
  kLinkDown,      // the adapter has no carrier (cable out, far end off)
  kAdapterGone,   // the adapter went away; the session waits for it to return
  kCaptureError,  // reading failed for another reason
  kReplayEnded,   // a replayed capture file came to its end
  kReplayHeld,    // a replayed capture file is paused (or holds its last frame): no silence
};

struct LinkCondition {
  LinkState state = LinkState::kClosed;
  // For how long no video packet has come (kNoVideo, kLinkDown, kAdapterGone), whole seconds.
  int silentSeconds = 0;
  // The link's own words: a capture error, or how the adapter went away.
  std::string reason;
  friend bool operator==(const LinkCondition&, const LinkCondition&) = default;
};

// One look at the session.
struct LinkObservation {
  std::chrono::steady_clock::time_point now;
  bool open = false;
  bool videoRunning = false;       // the video was started (and not stopped by the operator)
  std::uint64_t videoPackets = 0;  // valid video packets so far (any counter that only grows)
  InterfaceFacts facts;
  std::optional<ReceiveEnd> ended;  // the receive thread ended by itself
  bool replay = false;              // the link is a capture file
  bool replayHeld = false;          // its player holds a frame (paused, stepped, at its end)
};

// A board that sends nothing for this long is called silent (a board sends its frames
// continuously: a second without a packet is no pause between frames).
inline constexpr std::chrono::milliseconds kSilentAfter{1000};

class LinkWatch {
 public:
  // The condition after this look.
  const LinkCondition& Observe(const LinkObservation& seen);
  const LinkCondition& Condition() const { return condition_; }
  // The last moment a video packet was seen, or nullopt when none since the video started.
  std::optional<std::chrono::steady_clock::time_point> LastVideo() const { return lastVideo_; }

 private:
  LinkCondition condition_;
  std::uint64_t lastPackets_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastVideo_;
  std::chrono::steady_clock::time_point silentSince_{};
  bool wasRunning_ = false;
};

}  // namespace tessaro

// The link's condition from what the session observes: every state from a table of looks.
#include "session/link_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One row of a case: the inputs of a single observation, then the state and silence expected right
// after it. Rows depend on those before them, so inserting or reordering one can change what later
// rows must expect.
struct Look {
  // Milliseconds after the test's fixed start, not since the previous look.
  int atMs;
  bool open;
  bool running;
  // A running total, not the packets since the last look: 10 followed by 10 means nothing arrived,
  // 10 followed by 11 means one packet.
  std::uint64_t packets;
  bool exists;
  // Empty where the table gives no carrier reading, as in the replay rows and the row whose
  // adapter is gone.
  std::optional<bool> carrier;
  std::optional<ReceiveEnd> ended;
  bool replay;
  LinkState state;
  // Whole seconds, rounded down: a last packet at 0 ms and a look at 3200 ms give 3.
  int silentSeconds;
};

struct WatchCase {
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Look> looks;
};

class LinkWatchTable : public ::testing::TestWithParam<WatchCase> {};

// Catches a wrong state for a look (a silent board called streaming, also before its first
// packet, a lost carrier called a silent board, a vanished adapter called a capture error),
// silence counted from before the video started, and a counter reset taken for a packet.
TEST_P(LinkWatchTable, EachLookGivesItsState) {
  const Clock::time_point t0{};
  // One watch serves all looks of a case, because silence and new packets show only against
  // earlier looks.
  LinkWatch watch;
  int index = 0;
  for (const Look& l : GetParam().looks) {
    LinkObservation seen;
    // Time comes from the table, so seconds of silence are tested without sleeping.
    seen.now = t0 + std::chrono::milliseconds(l.atMs);
    seen.open = l.open;
    seen.videoRunning = l.running;
    seen.videoPackets = l.packets;
    seen.facts.exists = l.exists;
    seen.facts.carrier = l.carrier;
    seen.ended = l.ended;
    seen.replay = l.replay;
    const LinkCondition& c = watch.Observe(seen);
    // A failed expectation does not end the loop; the index, counted from 0, tells which row was
    // wrong.
    EXPECT_EQ(c.state, l.state) << "look " << index;
    EXPECT_EQ(c.silentSeconds, l.silentSeconds) << "look " << index;
    ++index;
  }
}

// The same end is expected as kAdapterGone while the adapter is missing and as kCaptureError once
// it exists again.
const ReceiveEnd kGone{kNextError, "The interface disappeared"};
const ReceiveEnd kFileEnd{kNextBreak, ""};

// The times are picked so that a wrong starting point changes the result. With the counter falling
// from 500 to 0 at 800 ms, the look at 1200 ms expects 1 second, counted from 0 ms; taking the
// fall for a packet would leave 400 ms and 0. With video starting at 5000 ms, the look at 6100 ms
// expects 1, where counting from the first look would give 6.
INSTANTIATE_TEST_SUITE_P(
    Looks, LinkWatchTable,
    ::testing::Values(
        WatchCase{"closed_idle_streaming",
                  {{0, false, false, 0, true, true, {}, false, LinkState::kClosed, 0},
                   {100, true, false, 0, true, true, {}, false, LinkState::kIdle, 0},
                   {200, true, true, 0, true, true, {}, false, LinkState::kNoVideo, 0},
                   {300, true, true, 50, true, true, {}, false, LinkState::kStreaming, 0}}},
        WatchCase{"board_goes_silent_and_returns",
                  {{0, true, true, 10, true, true, {}, false, LinkState::kStreaming, 0},
                   {900, true, true, 10, true, true, {}, false, LinkState::kStreaming, 0},
                   {1100, true, true, 10, true, true, {}, false, LinkState::kNoVideo, 1},
                   {3200, true, true, 10, true, true, {}, false, LinkState::kNoVideo, 3},
                   {3300, true, true, 11, true, true, {}, false, LinkState::kStreaming, 0}}},
        WatchCase{"carrier_lost",
                  {{0, true, true, 10, true, true, {}, false, LinkState::kStreaming, 0},
                   {200, true, true, 10, true, false, {}, false, LinkState::kLinkDown, 0},
                   {2300, true, true, 10, true, false, {}, false, LinkState::kLinkDown, 2},
                   {2400, true, true, 20, true, true, {}, false, LinkState::kStreaming, 0}}},
        WatchCase{"adapter_gone_then_error",
                  {{0, true, true, 10, true, true, {}, false, LinkState::kStreaming, 0},
                   {100, true, true, 10, false, {}, kGone, false, LinkState::kAdapterGone, 0},
                   {1500, true, true, 10, true, true, kGone, false, LinkState::kCaptureError, 1}}},
        WatchCase{"a_reset_of_the_counters_is_no_packet",
                  {{0, true, true, 500, true, true, {}, false, LinkState::kStreaming, 0},
                   {800, true, true, 0, true, true, {}, false, LinkState::kStreaming, 0},
                   {1200, true, true, 0, true, true, {}, false, LinkState::kNoVideo, 1}}},
        WatchCase{"replay_ends",
                  {{0, true, true, 10, true, {}, {}, true, LinkState::kStreaming, 0},
                   {100, true, true, 10, true, {}, kFileEnd, true, LinkState::kReplayEnded, 0}}},
        WatchCase{"silence_counts_from_the_start_of_the_video",
                  {{0, true, false, 0, true, true, {}, false, LinkState::kIdle, 0},
                   {5000, true, true, 0, true, true, {}, false, LinkState::kNoVideo, 0},
                   {5500, true, true, 0, true, true, {}, false, LinkState::kNoVideo, 0},
                   {6100, true, true, 0, true, true, {}, false, LinkState::kNoVideo, 1}}},
        // The first look after the start counts what came since: packets already there are
        // the stream's.
        WatchCase{"packets_at_the_first_look",
                  {{0, true, false, 0, true, true, {}, false, LinkState::kIdle, 0},
                   {100, true, true, 40, true, true, {}, false, LinkState::kStreaming, 0}}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace tessaro

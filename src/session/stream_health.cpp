// Stream health: rates from two samples a second apart, and the state of the last second.
#include "session/stream_health.h"

#include <algorithm>
#include <cstdio>

namespace tessaro {
namespace {

// Each place of the health row is some counter's, once.
constexpr bool EachRowPlaceOnce() {
  for (int place = 0; place < kRowCounters; ++place) {
    int holders = 0;
    for (const StreamCounter& counter : kStreamCounters) holders += counter.rowPlace == place;
    if (holders != 1) return false;
  }
  return true;
}
static_assert(EachRowPlaceOnce());

}  // namespace

std::uint64_t LossTotal(const ReceiveStats& s) {
  std::uint64_t total = 0;
  for (const StreamCounter& counter : kStreamCounters) {
    if (counter.loss) total += s.*counter.member;
  }
  return total;
}

HealthReadout StreamHealth::Update(const ReceiveStats& stats, std::uint64_t framesShown, int width,
                                   int height, Clock::time_point now) {
  HealthReadout r;
  r.width = width;
  r.height = height;
  r.totals = stats;
  r.state = stats.packets == 0 ? HealthState::Idle : HealthState::Good;
  if (last_) {
    const double seconds = std::chrono::duration<double>(now - last_->time).count();
    const ReceiveStats& before = last_->stats;
    // Counters only grow between resets; a smaller value means the video was restarted.
    auto delta = [](std::uint64_t value, std::uint64_t then) {
      return value >= then ? value - then : value;
    };
    if (seconds > 0) {
      r.framesReceivedPerSecond =
          static_cast<double>(delta(stats.framesCompleted, before.framesCompleted)) / seconds;
      r.framesShownPerSecond =
          static_cast<double>(delta(framesShown, last_->framesShown)) / seconds;
      r.packetsPerSecond = static_cast<double>(delta(stats.packets, before.packets)) / seconds;
      r.megabitsPerSecond =
          static_cast<double>(delta(stats.bytes, before.bytes)) * 8 / 1e6 / seconds;
    }
    if (delta(stats.packets, before.packets) == 0) r.state = HealthState::Idle;
    std::uint64_t lossGrowth = delta(LossTotal(stats), LossTotal(before));
    // A stream that began in this second starts at whatever line the board was sending: its
    // first frame lacks the lines before that, which is no fault of the link.
    if (before.packets == 0 || stats.packets < before.packets) {
      lossGrowth -= std::min(lossGrowth, delta(stats.missingHalfLines, before.missingHalfLines));
    }
    if (lossGrowth > 0) r.state = HealthState::Losses;
    if (delta(stats.framesLost, before.framesLost) > 0) r.state = HealthState::FrameLost;
  }
  last_ = Sample{stats, framesShown, now};
  return r;
}

HealthReadout StreamHealth::Closed() {
  last_.reset();
  return HealthReadout{};
}

void StreamHealth::Reset() { last_.reset(); }

std::string HealthText(const HealthReadout& r, bool english) {
  if (r.state == HealthState::Closed) return std::string(Tr(health_texts::kClosed, english));
  if (r.state == HealthState::Idle) return std::string(Tr(health_texts::kIdle, english));
  char text[160];
  std::snprintf(text, sizeof text, "%dx%d  %.1f/%.1f fps  %.1f kpps  %.1f Mbit/s", r.width,
                r.height, r.framesReceivedPerSecond, r.framesShownPerSecond,
                r.packetsPerSecond / 1000, r.megabitsPerSecond);
  return text;
}

}  // namespace tessaro

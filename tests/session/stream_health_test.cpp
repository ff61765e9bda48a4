// The health readout: rates over the last second, and its state from what grew in that second.
#include "session/stream_health.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaro {
namespace {

using namespace std::chrono_literals;

ReceiveStats Stats(std::uint64_t packets, std::uint64_t frames) {
  ReceiveStats s;
  s.packets = packets;
  s.framesCompleted = frames;
  s.bytes = packets * 2006;
  return s;
}

// Catches rates not per second, losses that do not colour the readout or do not clear, and an
// idle link shown with figures as if video came.
TEST(StreamHealth, RatesAndStatesOfEachSecond) {
  StreamHealth health;
  const auto t0 = StreamHealth::Clock::time_point{} + 100s;
  HealthReadout r = health.Update(Stats(0, 0), 0, 1920, 1080, t0);
  EXPECT_EQ(r.state, HealthState::Idle);

  r = health.Update(Stats(64'800, 30), 29, 1920, 1080, t0 + 1s);
  EXPECT_EQ(r.state, HealthState::Good);
  EXPECT_DOUBLE_EQ(r.framesReceivedPerSecond, 30);
  EXPECT_DOUBLE_EQ(r.framesShownPerSecond, 29);
  EXPECT_DOUBLE_EQ(r.packetsPerSecond, 64'800);
  EXPECT_NEAR(r.megabitsPerSecond, 64'800 * 2006 * 8 / 1e6, 1e-6);
  EXPECT_EQ(HealthText(r, true), "1920x1080  30.0/29.0 fps  64.8 kpps  1039.9 Mbit/s");

  struct Case {
    void (*grow)(ReceiveStats&);
    HealthState state;
  } cases[] = {
      {[](ReceiveStats& s) { s.missingHalfLines += 3; }, HealthState::Losses},
      {[](ReceiveStats&) {}, HealthState::Good},  // clears after a clean second
      {[](ReceiveStats& s) { s.kernelDrops += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.interfaceDrops += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.truncated += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.invalid += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.ignored += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.outOfRange += 1; }, HealthState::Losses},
      {[](ReceiveStats& s) { s.framesLost += 1; }, HealthState::FrameLost},
      {[](ReceiveStats&) {}, HealthState::Good},
  };
  ReceiveStats s = Stats(64'800, 30);
  auto t = t0 + 1s;
  for (const Case& c : cases) {
    s.packets += 64'800;
    s.framesCompleted += 30;
    c.grow(s);
    t += 1s;
    EXPECT_EQ(health.Update(s, s.framesCompleted, 1920, 1080, t).state, c.state);
  }

  // No packets in a second: idle, and the readout says there is no video rather than showing
  // figures of nothing; a closed link says so and forgets the last figures.
  r = health.Update(s, s.framesCompleted, 1920, 1080, t + 1s);
  EXPECT_EQ(r.state, HealthState::Idle);
  EXPECT_EQ(HealthText(r, true), "No video");
  EXPECT_EQ(HealthText(r, false), "无视频");
  r = health.Closed();
  EXPECT_EQ(r.state, HealthState::Closed);
  EXPECT_EQ(HealthText(r, true), "No adapter open");
  EXPECT_EQ(health.Update(Stats(5, 0), 0, 1280, 720, t + 2s).framesReceivedPerSecond, 0);
}

// Catches a readout that turns amber at every start of the video: the first frame of a stream
// lacks the lines sent before it began. Other losses in that second still count, and missing
// lines count again from the next second.
TEST(StreamHealth, FirstFrameOfAStreamIsNoLoss) {
  StreamHealth health;
  const auto t0 = StreamHealth::Clock::time_point{} + 100s;
  health.Update(Stats(0, 0), 0, 1280, 720, t0);
  ReceiveStats s = Stats(21'600, 30);
  s.missingHalfLines = 900;
  EXPECT_EQ(health.Update(s, 30, 1280, 720, t0 + 1s).state, HealthState::Good);
  s.packets += 21'600;
  s.missingHalfLines += 1;
  EXPECT_EQ(health.Update(s, 60, 1280, 720, t0 + 2s).state, HealthState::Losses);

  // A restart (the counters begin again) is a new stream too; a drop in it is still a loss.
  ReceiveStats restarted = Stats(21'000, 29);
  restarted.missingHalfLines = 700;
  EXPECT_EQ(health.Update(restarted, 29, 1280, 720, t0 + 3s).state, HealthState::Good);
  health.Update(Stats(0, 0), 0, 1280, 720, t0 + 4s);
  ReceiveStats dropped = Stats(21'000, 29);
  dropped.missingHalfLines = 700;
  dropped.kernelDrops = 5;
  EXPECT_EQ(health.Update(dropped, 29, 1280, 720, t0 + 5s).state, HealthState::Losses);
}

// Catches a counter of the table that the loss total leaves out or counts twice, a packet count
// taken for a loss, and two counters under one JSON key or one place of the health row.
TEST(StreamCounters, EachCountsOnceWhereTheTableSays) {
  std::set<std::string_view> keys;
  std::set<int> places;
  for (const StreamCounter& counter : kStreamCounters) {
    SCOPED_TRACE(counter.key);
    ReceiveStats only;
    only.*counter.member = 7;
    EXPECT_EQ(LossTotal(only), counter.loss ? 7u : 0u);
    EXPECT_TRUE(keys.insert(counter.key).second);
    if (counter.rowPlace >= 0) {
      EXPECT_TRUE(places.insert(counter.rowPlace).second);
    }
    EXPECT_FALSE(counter.help.english.empty());
  }
  EXPECT_EQ(places.size(), static_cast<std::size_t>(kRowCounters));
  EXPECT_FALSE(kStreamCounters[0].loss) << "packets read are no loss";
  EXPECT_EQ(RowCounter(0).member, &ReceiveStats::framesLost) << "the row begins with lost frames";
}

}  // namespace
}  // namespace tessaro

// The audio player on the fake sound output: pacing, cursors, Stop, failures, dump, threads.
#include "audio/audio_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/fake_sound_buffer.h"
#include "audio/temp_dir.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

// Sample bytes that are never zero, so they stand apart from silence.
std::vector<std::uint8_t> Ramp(std::size_t n, std::size_t start = 0) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (start + i) % 253);
  return bytes;
}

// A player on the fake output whose playback thread is held at its first sleep, so that the
// test drives every pump step itself and the sleeps it chooses cost no time.
class HeldPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    player = std::make_unique<AudioPlayer>((dir / "test2.pcm").string(), sleeper);
  }
  void TearDown() override {
    sleeper.ReleaseOthers();
    player.reset();
  }

  // Creates the player and waits until its thread is held (after one step on an empty queue).
  void CreateAndHold() {
    ASSERT_EQ(player->Create(FakeSoundDeviceFactory(clock, state)), 1);
    ASSERT_TRUE(sleeper.WaitUntilOtherHeld());
  }
  void SetState(const std::function<void(FakeSoundState&)>& change) {
    std::lock_guard lock(state->mutex);
    change(*state);
  }
  template <typename T>
  T GetState(const std::function<T(FakeSoundState&)>& read) {
    std::lock_guard lock(state->mutex);
    return read(*state);
  }
  std::vector<std::uint8_t> Dump() {
    player->FlushDump();
    return ReadBytes(dir / "test2.pcm");
  }

  TempDir dir;
  FakeClock clock;
  std::shared_ptr<FakeSoundState> state = std::make_shared<FakeSoundState>();
  FakeSleeper sleeper{clock, /*holdOthers=*/true};
  std::unique_ptr<AudioPlayer> player;
};

struct PacingCase {
  bool playing;
  std::uint32_t gap;  // write cursor ahead of the play cursor
  int queued;         // bytes the pump step moves
  int expectedSleepMs;
};

void PrintTo(const PacingCase& c, std::ostream* os) {
  *os << (c.playing ? "playing" : "stopped") << ", gap " << c.gap << ", " << c.queued << " bytes";
}

class Pacing : public HeldPlayer, public ::testing::WithParamInterface<PacingCase> {};

// Catches a wrong pacing rule: the audio ahead is the cursor gap plus what the step moved, and
// the sleep is that less 10 ms, rounded to whole ms, at most 100 and at least 1.
TEST_P(Pacing, PumpStepSleepsForTheAudioAheadLessTenMilliseconds) {
  const PacingCase c = GetParam();
  CreateAndHold();
  SetState([&](FakeSoundState& s) { s.cursorGap = c.gap; });
  if (c.playing) player->Play();
  const auto samples = Ramp(static_cast<std::size_t>(c.queued));
  if (c.queued > 0) player->PushSamples(samples.data(), c.queued, 1);

  int chosen = -1;
  EXPECT_EQ(player->PumpStep(&chosen), 1);
  EXPECT_EQ(chosen, c.expectedSleepMs);
  ASSERT_FALSE(sleeper.Sleeps().empty());
  EXPECT_EQ(sleeper.Sleeps().back(), c.expectedSleepMs);
  EXPECT_EQ(player->WritePosition(), static_cast<std::uint32_t>(c.queued));
  const auto held = GetState<std::vector<std::uint8_t>>([](FakeSoundState& s) { return s.bytes; });
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), held.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Pacing,
    ::testing::Values(PacingCase{false, 0, 0, 1},     // right after Create: stopped, equal cursors
                      PacingCase{true, 0, 1600, 90},  // 1,600 bytes = 100 ms ahead
                      PacingCase{true, 8, 1600, 91},  // 100.5 ms - 10 rounds up
                      PacingCase{true, 160, 1600, 100},  // 110 ms - 10
                      PacingCase{true, 176, 1600, 100},  // 111 ms - 10, over the cap
                      PacingCase{true, 480, 1600, 100}, PacingCase{true, 0, 336, 11},  // 21 ms - 10
                      PacingCase{true, 0, 200, 3},  // 12.5 ms - 10 rounds up
                      PacingCase{true, 0, 160, 1},  // exactly 10 ms: no delay, so 1 ms
                      PacingCase{true, 0, 0, 1}));

class SteadyPlayback : public HeldPlayer, public ::testing::WithParamInterface<std::uint32_t> {};

// Catches wrong free-space or wrap arithmetic: a producer that pushes exactly what was played
// while the pump slept must be heard without a gap, a repeat or a reordered byte, over many
// turns of the ring.
TEST_P(SteadyPlayback, EveryPushedByteIsPlayedInOrder) {
  CreateAndHold();
  SetState([&](FakeSoundState& s) { s.cursorGap = GetParam(); });
  player->Play();
  constexpr std::size_t kTotal = 48'000;  // 3 s, twelve turns of the ring
  const auto stream = Ramp(kTotal + 2000);
  std::size_t pushed = 0;
  int slept = 100;  // the first push fills 100 ms ahead
  while (pushed < kTotal) {
    const int length = slept * 16;
    player->PushSamples(stream.data() + pushed, length, 0);
    pushed += static_cast<std::size_t>(length);
    ASSERT_EQ(player->PumpStep(&slept), 1);
  }
  const auto played =
      GetState<std::vector<std::uint8_t>>([](FakeSoundState& s) { return s.played; });
  ASSERT_GT(played.size(), kTotal - 3200);
  ASSERT_LE(played.size(), pushed);
  const auto firstWrong = std::mismatch(played.begin(), played.end(), stream.begin());
  EXPECT_EQ(firstWrong.first, played.end())
      << "first wrong byte at " << (firstWrong.first - played.begin());
}

INSTANTIATE_TEST_SUITE_P(CursorGaps, SteadyPlayback, ::testing::Values(0u, 480u, 1024u));

// Catches a Stop that dumps less (or more) than its silence, or leaves old sound in the buffer:
// 20,480 zero bytes go to the dump whatever the full queue keeps, and the buffer ends silent;
// and a Stop that makes its caller (the window) wait for the refill's pump steps.
TEST_F(HeldPlayer, StopDumpsItsSilenceAndSilencesTheBuffer) {
  CreateAndHold();
  const auto first = Ramp(3000);
  player->PushSamples(first.data(), 3000, 1);
  ASSERT_EQ(player->PumpStep(), 1);
  player->Play();
  const auto second = Ramp(3000, 3000);
  player->PushSamples(second.data(), 3000, 1);  // stays queued: the queue is nearly full

  const std::size_t sleepsBefore = sleeper.Sleeps().size();
  player->Stop();
  // Halted at once, the refill owed to the playback thread: the caller slept nothing.
  EXPECT_FALSE(GetState<bool>([](FakeSoundState& s) { return s.playing; }));
  EXPECT_EQ(player->SilencePushesOwed(), AudioPlayer::kStopSilencePushes);
  EXPECT_EQ(sleeper.Sleeps().size(), sleepsBefore);
  const auto heldBefore =
      GetState<std::vector<std::uint8_t>>([](FakeSoundState& s) { return s.bytes; });
  EXPECT_FALSE(
      std::all_of(heldBefore.begin(), heldBefore.end(), [](std::uint8_t b) { return b == 0; }));
  // The playback thread's turns, driven here.
  for (int i = 0; i < AudioPlayer::kStopSilencePushes; ++i) ASSERT_EQ(player->PlaybackStep(), 1);
  EXPECT_EQ(player->SilencePushesOwed(), 0);

  const auto dump = Dump();
  ASSERT_EQ(dump.size(), 6000u + 20'480u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), dump.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), dump.begin() + 3000));
  EXPECT_TRUE(std::all_of(dump.begin() + 6000, dump.end(), [](std::uint8_t b) { return b == 0; }));
  const auto held = GetState<std::vector<std::uint8_t>>([](FakeSoundState& s) { return s.bytes; });
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_FALSE(GetState<bool>([](FakeSoundState& s) { return s.playing; }));
}

// Catches a player that touches a buffer it does not have: after a failed Create, Play, Stop and
// PushSamples do nothing (no dump either), and a later Create can still succeed.
TEST_F(HeldPlayer, FailedCreateLeavesASilentPlayer) {
  for (const bool failOpen : {true, false}) {
    SCOPED_TRACE(failOpen ? "device does not open" : "device gives no buffer");
    SetState([&](FakeSoundState& s) {
      s.failOpen = failOpen;
      s.failCreateBuffer = !failOpen;
    });
    EXPECT_EQ(player->Create(FakeSoundDeviceFactory(clock, state)), 0);
    player->Play();
    player->Stop();
    const auto samples = Ramp(10);
    player->PushSamples(samples.data(), 10, 1);
    EXPECT_EQ(player->PumpStep(), -1);
    EXPECT_EQ(GetState<int>([](FakeSoundState& s) { return s.plays + s.stops + s.locks; }), 0);
    EXPECT_TRUE(Dump().empty());
  }
  SetState([](FakeSoundState& s) { s.failCreateBuffer = false; });
  CreateAndHold();
  EXPECT_EQ(player->Create(FakeSoundDeviceFactory(clock, state)), 1);  // already made: no second
  EXPECT_EQ(player->BufferSize(), 4000);
}

struct LostCase {
  const char* name;
  bool onPlay;  // lose the buffer at Play rather than at the pump's Lock
  bool restoreFails;
  int expectedPump;
  bool expectPlaying;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostBuffer : public HeldPlayer, public ::testing::WithParamInterface<LostCase> {};

// Catches a lost buffer that is neither restored nor tried again, or tried without end: one
// Restore and one more try; a failure after that ends the pump step with -1.
TEST_P(LostBuffer, IsRestoredAndTriedOnceMore) {
  const LostCase c = GetParam();
  CreateAndHold();
  SetState([&](FakeSoundState& s) {
    s.loseBuffer = 1;
    s.restoreFails = c.restoreFails;
  });
  if (c.onPlay) player->Play();
  const auto samples = Ramp(100);
  player->PushSamples(samples.data(), 100, 1);
  EXPECT_EQ(player->PumpStep(), c.expectedPump);
  EXPECT_EQ(GetState<int>([](FakeSoundState& s) { return s.restores; }), 1);
  EXPECT_EQ(GetState<bool>([](FakeSoundState& s) { return s.playing; }), c.expectPlaying);
  if (c.expectedPump == 1) {
    const auto held =
        GetState<std::vector<std::uint8_t>>([](FakeSoundState& s) { return s.bytes; });
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), held.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LostBuffer,
                         ::testing::Values(LostCase{"AtLock", false, false, 1, false},
                                           LostCase{"AtLockRestoreFails", false, true, -1, false},
                                           LostCase{"AtPlay", true, false, 1, true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A player whose playback thread runs freely (really sleeping) on the fake output.
class RunningPlayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  std::vector<std::uint8_t> Dump(AudioPlayer& player) {
    player.FlushDump();
    return ReadBytes(dir / "test2.pcm");
  }
  template <typename T>
  T GetState(const std::function<T(FakeSoundState&)>& read) {
    std::lock_guard lock(state->mutex);
    return read(*state);
  }
  // Waits (up to 5 s) for a condition on the fake output.
  bool WaitFor(const std::function<bool(FakeSoundState&)>& condition) {
    for (int i = 0; i < 5000; ++i) {
      if (GetState<bool>(condition)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  TempDir dir;
  FakeClock clock;
  std::shared_ptr<FakeSoundState> state = std::make_shared<FakeSoundState>();
  FakeSleeper sleeper{clock, /*holdOthers=*/false};
};

// Catches a teardown that frees the buffer under the running playback thread: Destroy must join
// the thread first, so no buffer call is still running when the buffer goes.
TEST_F(RunningPlayer, DestroyWhilePlayingJoinsTheThreadFirst) {
  {
    std::lock_guard lock(state->mutex);
    state->callDelay = 20ms;  // the thread spends most of its time inside the buffer
  }
  auto player = std::make_unique<AudioPlayer>((dir / "test2.pcm").string(), sleeper);
  ASSERT_EQ(player->Create(FakeSoundDeviceFactory(clock, state)), 1);
  player->Play();
  ASSERT_TRUE(WaitFor([](FakeSoundState& s) { return s.positionCalls >= 5; }));
  // Tear down while the thread is inside the buffer.
  ASSERT_TRUE(WaitFor([](FakeSoundState& s) { return s.callsInProgress > 0; }));
  player.reset();
  EXPECT_TRUE(GetState<bool>([](FakeSoundState& s) { return s.destroyed; }));
  EXPECT_EQ(GetState<int>([](FakeSoundState& s) { return s.callsInProgressAtDestroy; }), 0);
}

// Catches a producer that waits forever once the playback thread has died on a buffer failure
// (the receive thread would hang with it): the pushes return and are still dumped.
TEST_F(RunningPlayer, ProducersDoNotWaitForADeadPlaybackThread) {
  {
    std::lock_guard lock(state->mutex);
    state->failPosition = true;
  }
  AudioPlayer player((dir / "test2.pcm").string(), sleeper);
  ASSERT_EQ(player.Create(FakeSoundDeviceFactory(clock, state)), 1);
  for (int i = 0; i < 5000 && player.PlaybackRunning(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(player.PlaybackRunning());
  const auto samples = Ramp(6000);
  for (int i = 0; i < 6000; i += 2) player.PushSamples(samples.data() + i, 2, 1);
  player.PushSamples(samples.data(), 6000, 1);
  EXPECT_EQ(Dump(player).size(), 12'000u);
  EXPECT_EQ(player.PumpStep(), -1);
}

// Catches a data race or a lock-order deadlock between a producer waiting for room, the playback
// thread and Play/Stop on another thread: every sample is dumped in order, and each Stop adds its
// 20,480 zero bytes.
TEST_F(RunningPlayer, ProducerPlaybackAndPlayStopRunTogether) {
  AudioPlayer player((dir / "test2.pcm").string(), sleeper);
  ASSERT_EQ(player.Create(FakeSoundDeviceFactory(clock, state)), 1);
  constexpr std::size_t kSampleBytes = 24'000;
  const auto samples = Ramp(kSampleBytes);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::size_t i = 0; i < kSampleBytes; i += 2) player.PushSamples(samples.data() + i, 2, 1);
    done = true;
  });
  int stops = 0;
  while (!done) {
    player.Play();
    for (int i = 0; i < 5; ++i) {
      clock.Advance(5ms);
      std::this_thread::sleep_for(1ms);
    }
    player.Stop();
    ++stops;
  }
  producer.join();
  // The refills the Stops owe are the playback thread's: let it finish them.
  for (int i = 0; i < 20000 && player.SilencePushesOwed() > 0; ++i) {
    clock.Advance(5ms);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(player.SilencePushesOwed(), 0);
  player.Destroy();

  const auto dump = Dump(player);
  ASSERT_EQ(dump.size(), kSampleBytes + static_cast<std::size_t>(stops) * 20'480u);
  std::vector<std::uint8_t> sound;
  std::copy_if(dump.begin(), dump.end(), std::back_inserter(sound),
               [](std::uint8_t b) { return b != 0; });
  EXPECT_EQ(sound, samples);
}

struct DumpCase {
  const char* name;
  std::function<void(const std::filesystem::path& dump, const std::filesystem::path& target)> plant;
  bool expectDump;
  const char* refusal = "";  // what DumpFailure says after the path
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpFile : public ::testing::TestWithParam<DumpCase> {};

// Catches a dump that follows a link planted at its path or truncates a hard link's other name
// (and so empties another file), hangs on a FIFO, refuses without saying why, or stops the
// player when it cannot be written: the player plays without it.
TEST_P(DumpFile, IsARegularFileOrNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const auto dumpPath = dir / "test2.pcm";
  const auto target = dir / "precious.txt";
  const std::string precious = "keep me";
  std::ofstream(target) << precious;
  GetParam().plant(dumpPath, target);

  FakeClock clock;
  auto state = std::make_shared<FakeSoundState>();
  FakeSleeper sleeper(clock, /*holdOthers=*/true);
  {
    AudioPlayer player(dumpPath.string(), sleeper);
    EXPECT_EQ(player.DumpOpen(), GetParam().expectDump);
    const std::string refusal = GetParam().refusal;
    EXPECT_EQ(player.DumpFailure(), refusal.empty() ? std::string()
                                                    : "the audio dump " + dumpPath.string() +
                                                          " is not written: " + refusal +
                                                          "; it was left as it was");
    ASSERT_EQ(player.Create(FakeSoundDeviceFactory(clock, state)), 1);
    ASSERT_TRUE(sleeper.WaitUntilOtherHeld());
    const auto samples = Ramp(100);
    player.PushSamples(samples.data(), 100, 1);
    EXPECT_EQ(player.PumpStep(), 1);
    {
      std::lock_guard lock(state->mutex);
      EXPECT_TRUE(std::equal(samples.begin(), samples.end(), state->bytes.begin()));
    }
    player.FlushDump();
    if (GetParam().expectDump) {
      EXPECT_EQ(ReadBytes(dumpPath), samples);
    }
    sleeper.ReleaseOthers();
  }
  const auto kept = ReadBytes(target);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), precious);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, DumpFile,
    ::testing::Values(
        DumpCase{"Nothing", [](const auto&, const auto&) {}, true},
        DumpCase{"OldDumpIsEmptied",
                 [](const auto& dump, const auto&) { std::ofstream(dump) << "old contents"; },
                 true},
        DumpCase{"SymlinkToAnotherFile",
                 [](const auto& dump, const auto& target) {
                   std::filesystem::create_symlink(target, dump);
                 },
                 false, "it is a symbolic link"},
        DumpCase{"HardLinkToAnotherFile",
                 [](const auto& dump, const auto& target) {
                   std::filesystem::create_hard_link(target, dump);
                 },
                 false, "the file has 2 names (a hard link to another file)"},
        DumpCase{"Directory",
                 [](const auto& dump, const auto&) { std::filesystem::create_directory(dump); },
                 false, "it is a folder"},
        DumpCase{"Fifo", [](const auto& dump, const auto&) { ::mkfifo(dump.c_str(), 0644); }, false,
                 "it is a FIFO"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace tessaro

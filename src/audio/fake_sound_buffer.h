// A sound output without a sound card: the play cursor moves by a test clock at 16,000 bytes per
// second while playing, and a sleeper advances that clock instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sleeper.h"
#include "audio/sound_buffer.h"

namespace tessaro {

// Time as the fake output sees it; moves only when told.
class FakeClock {
 public:
  std::int64_t NowMicroseconds() const { return now_.load(); }
  void Advance(std::chrono::microseconds step) { now_ += step.count(); }

 private:
  std::atomic<std::int64_t> now_{0};
};

// What the fake output holds and did; shared with the test, which may outlive the buffer.
// Every field is guarded by `mutex`.
struct FakeSoundState {
  std::mutex mutex;

  // Set up by the test.
  bool failOpen = false;                   // the device cannot be opened
  bool failCreateBuffer = false;           // the device gives no buffer
  bool failPosition = false;               // GetCurrentPosition fails
  bool failStop = false;                   // Stop fails
  int loseBuffer = 0;                      // the next N Lock or Play calls find the buffer lost
  bool restoreFails = false;               // Restore cannot bring a lost buffer back
  std::uint32_t cursorGap = 0;             // write cursor ahead of the play cursor while playing
  std::chrono::microseconds callDelay{0};  // real time spent inside GetCurrentPosition

  // The buffer.
  std::vector<std::uint8_t> bytes;
  bool created = false;
  bool destroyed = false;
  bool playing = false;
  bool looping = false;
  bool lost = false;
  std::uint32_t playCursor = 0;
  std::int64_t lastUpdate = 0;  // clock time the play cursor was last brought up to date
  std::int64_t leftoverMicroseconds = 0;
  std::vector<std::uint8_t> played;  // every byte the play cursor passed over

  // Counts.
  int positionCalls = 0;
  int locks = 0;
  int unlocks = 0;
  int plays = 0;
  int stops = 0;
  int restores = 0;
  int callsInProgress = 0;
  int callsInProgressAtDestroy = 0;
};

// The device: opens unless the state says otherwise, and makes FakeSoundBuffers.
SoundDeviceFactory FakeSoundDeviceFactory(FakeClock& clock,
                                          const std::shared_ptr<FakeSoundState>& state);

// The buffer itself (made by the device above; public for tests that want one alone).
class FakeSoundBuffer final : public SoundBuffer {
 public:
  FakeSoundBuffer(FakeClock& clock, std::shared_ptr<FakeSoundState> state, std::uint32_t bytes);
  ~FakeSoundBuffer() override;

  std::uint32_t Size() const override { return size_; }
  SoundResult GetCurrentPosition(std::uint32_t& playCursor, std::uint32_t& writeCursor) override;
  SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, SoundSpans& spans) override;
  SoundResult Unlock(const SoundSpans& spans) override;
  SoundResult Play(bool looping) override;
  SoundResult Stop() override;
  SoundResult Restore() override;

 private:
  // Moves the play cursor up to the clock's time, recording what it passed. Needs state's mutex.
  void CatchUp();

  FakeClock& clock_;
  std::shared_ptr<FakeSoundState> state_;
  const std::uint32_t size_;
  // Lock hands out this copy so that writers never touch the buffer while the clock plays it.
  std::vector<std::uint8_t> staging_;
  std::uint32_t lockedOffset_ = 0;
  std::uint32_t lockedBytes_ = 0;
};

// A sleeper for tests. On the thread that made it, a sleep is recorded and advances the clock at
// once. Other threads (the playback thread) are held at their sleep while `holdOthers` is set,
// so that a test can drive the player step by step; once released they really sleep.
class FakeSleeper final : public Sleeper {
 public:
  FakeSleeper(FakeClock& clock, bool holdOthers);
  void Sleep(int milliseconds) override;

  // True once another thread waits at a sleep (false after a few seconds without one).
  bool WaitUntilOtherHeld();
  void ReleaseOthers();
  std::vector<int> Sleeps() const;

 private:
  FakeClock& clock_;
  const std::thread::id owner_;
  mutable std::mutex sleeperLock_;
  std::condition_variable changed_;
  bool holdOthers_;
  int othersHeld_ = 0;
  std::vector<int> sleeps_;
};

}  // namespace tessaro

// The fake sound output: cursors by a test clock, failures on request.
#include "audio/fake_sound_buffer.h"

#include <algorithm>
#include <cstring>

namespace tessaro {

namespace {

// Simulates sound playback with no thread of its own: the play cursor moves only when a buffer
// call looks at the test clock. The factory makes a device and the device makes buffers, with one
// FakeSoundState shared by them all, through which a test sets failures and reads results.
// Position, lock, unlock, play and stop calls that succeed first run CatchUp, which turns the
// clock time passed into bytes played. Samples go in through a staging copy that Lock fills and
// Unlock writes back. FakeSleeper closes the loop, since a sleep on its owner's thread advances
// that clock.
constexpr std::int64_t kMicrosecondsPerSample = 125;  // 8000 samples per second
constexpr std::uint32_t kBytesPerSample = 2;

class FakeSoundDevice final : public SoundDevice {
 public:
  FakeSoundDevice(FakeClock& clock, std::shared_ptr<FakeSoundState> state)
      : clock_(clock), state_(std::move(state)) {}
  std::unique_ptr<SoundBuffer> CreateSoundBuffer(const WaveFormat& format,
                                                 std::uint32_t bytes) override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->failCreateBuffer) return nullptr;
    }
    // CatchUp's constants hold only for 16-bit mono at 8000 samples per second, so other formats
    // get no buffer.
    if (format.formatTag != 1 || format.channels != 1 || format.samplesPerSecond != 8000 ||
        format.bitsPerSample != 16 || bytes == 0) {
      return nullptr;
    }
    return std::make_unique<FakeSoundBuffer>(clock_, state_, bytes);
  }

 private:
  FakeClock& clock_;
  std::shared_ptr<FakeSoundState> state_;
};

}  // namespace

SoundDeviceFactory FakeSoundDeviceFactory(FakeClock& clock,
                                          const std::shared_ptr<FakeSoundState>& state) {
  return [&clock, state]() -> std::unique_ptr<SoundDevice> {
    {
      std::lock_guard lock(state->mutex);
      if (state->failOpen) return nullptr;
    }
    return std::make_unique<FakeSoundDevice>(clock, state);
  };
}

FakeSoundBuffer::FakeSoundBuffer(FakeClock& clock, std::shared_ptr<FakeSoundState> state,
                                 std::uint32_t bytes)
    : clock_(clock), state_(std::move(state)), size_(bytes), staging_(bytes) {
  std::lock_guard lock(state_->mutex);
  state_->bytes.assign(bytes, 0);
  state_->created = true;
  state_->destroyed = false;
  state_->playing = false;
  state_->playCursor = 0;
  state_->lastUpdate = clock_.NowMicroseconds();
}

FakeSoundBuffer::~FakeSoundBuffer() {
  std::lock_guard lock(state_->mutex);
  state_->destroyed = true;
  state_->callsInProgressAtDestroy = state_->callsInProgress;
}

// Whole samples are played and the remainder is kept: 300 microseconds play 2 samples (4 bytes)
// and leave 50, so 75 more complete a third.
void FakeSoundBuffer::CatchUp() {
  FakeSoundState& s = *state_;
  const std::int64_t now = clock_.NowMicroseconds();
  if (!s.playing) {
    // Time spent stopped is dropped, or the next Play would run through the whole pause at once.
    s.lastUpdate = now;
    return;
  }
  s.leftoverMicroseconds += now - s.lastUpdate;
  s.lastUpdate = now;
  std::int64_t samples = s.leftoverMicroseconds / kMicrosecondsPerSample;
  s.leftoverMicroseconds %= kMicrosecondsPerSample;
  while (samples-- > 0) {
    s.played.push_back(s.bytes[s.playCursor]);
    // Both bytes of a sample are read together, which requires an even buffer size.
    s.played.push_back(s.bytes[s.playCursor + 1]);
    s.playCursor += kBytesPerSample;
    if (s.playCursor >= size_) {
      s.playCursor = 0;
      if (!s.looping) {
        s.playing = false;
        s.leftoverMicroseconds = 0;
        return;
      }
    }
  }
}

SoundResult FakeSoundBuffer::GetCurrentPosition(std::uint32_t& playCursor,
                                                std::uint32_t& writeCursor) {
  std::chrono::microseconds delay{0};
  {
    std::lock_guard lock(state_->mutex);
    ++state_->callsInProgress;
    delay = state_->callDelay;
  }
  // Widens the window in which a careless teardown would free the buffer under this call.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard lock(state_->mutex);
  --state_->callsInProgress;
  ++state_->positionCalls;
  if (state_->failPosition) return kSoundFailed;
  CatchUp();
  playCursor = state_->playCursor;
  // With 4000 bytes, a play cursor at 3990 and a gap of 20, the write cursor wraps to 10.
  writeCursor = state_->playing ? (state_->playCursor + state_->cursorGap) % size_ : playCursor;
  return kSoundOk;
}

SoundResult FakeSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, SoundSpans& spans) {
  std::lock_guard lock(state_->mutex);
  ++state_->locks;
  // One loss is used up per call, but the buffer stays lost until Restore succeeds. With
  // loseBuffer at 2, a Lock retried after Restore is lost again.
  if (state_->loseBuffer > 0) {
    --state_->loseBuffer;
    state_->lost = true;
  }
  if (state_->lost) return kSoundBufferLost;
  if (offset >= size_ || bytes == 0 || bytes > size_) return kSoundFailed;
  CatchUp();
  // The whole buffer is copied so that bytes the caller leaves unwritten go back unchanged at
  // Unlock.
  std::copy(state_->bytes.begin(), state_->bytes.end(), staging_.begin());
  // In a 4000-byte buffer, 1500 bytes from offset 3000 become spans of 1000 and 500.
  const std::uint32_t first = std::min(bytes, size_ - offset);
  spans.first = std::span<std::uint8_t>(staging_.data() + offset, first);
  spans.second = std::span<std::uint8_t>(staging_.data(), bytes - first);
  lockedOffset_ = offset;
  lockedBytes_ = bytes;
  return kSoundOk;
}

SoundResult FakeSoundBuffer::Unlock(const SoundSpans& spans) {
  std::lock_guard lock(state_->mutex);
  ++state_->unlocks;
  // Only the spans of the last Lock, whole, are accepted.
  if (spans.first.data() != staging_.data() + lockedOffset_ ||
      spans.first.size() + spans.second.size() != lockedBytes_ ||
      (!spans.second.empty() && spans.second.data() != staging_.data())) {
    return kSoundFailed;
  }
  // Time passed since Lock must play the old bytes, so the cursor moves before the new ones land.
  CatchUp();
  std::memcpy(state_->bytes.data() + lockedOffset_, spans.first.data(), spans.first.size());
  if (!spans.second.empty()) {
    std::memcpy(state_->bytes.data(), spans.second.data(), spans.second.size());
  }
  // A repeated Unlock with the same spans now fails the length check.
  lockedBytes_ = 0;
  return kSoundOk;
}

SoundResult FakeSoundBuffer::Play(bool looping) {
  std::lock_guard lock(state_->mutex);
  ++state_->plays;
  if (state_->loseBuffer > 0) {
    --state_->loseBuffer;
    state_->lost = true;
  }
  if (state_->lost) return kSoundBufferLost;
  // Still stopped here, this only moves lastUpdate to now, so playing starts from this moment.
  CatchUp();
  state_->playing = true;
  state_->looping = looping;
  return kSoundOk;
}

SoundResult FakeSoundBuffer::Stop() {
  std::lock_guard lock(state_->mutex);
  ++state_->stops;
  if (state_->failStop) return kSoundFailed;
  CatchUp();
  state_->playing = false;
  return kSoundOk;
}

SoundResult FakeSoundBuffer::Restore() {
  std::lock_guard lock(state_->mutex);
  ++state_->restores;
  if (state_->restoreFails) return kSoundBufferLost;
  state_->lost = false;
  return kSoundOk;
}

FakeSleeper::FakeSleeper(FakeClock& clock, bool holdOthers)
    : clock_(clock), owner_(std::this_thread::get_id()), holdOthers_(holdOthers) {}

void FakeSleeper::Sleep(int milliseconds) {
  if (std::this_thread::get_id() == owner_) {
    std::lock_guard lock(sleeperLock_);
    sleeps_.push_back(milliseconds);
    clock_.Advance(std::chrono::milliseconds(milliseconds));
    return;
  }
  {
    std::unique_lock lock(sleeperLock_);
    ++othersHeld_;
    // Wakes WaitUntilOtherHeld, which shares this condition variable with the held sleepers.
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdOthers_; });
    --othersHeld_;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool FakeSleeper::WaitUntilOtherHeld() {
  std::unique_lock lock(sleeperLock_);
  // The time limit makes a test fail instead of hanging when no other thread ever sleeps.
  return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return othersHeld_ > 0; });
}

void FakeSleeper::ReleaseOthers() {
  std::lock_guard lock(sleeperLock_);
  holdOthers_ = false;
  changed_.notify_all();
}

std::vector<int> FakeSleeper::Sleeps() const {
  std::lock_guard lock(sleeperLock_);
  return sleeps_;
}

}  // namespace tessaro

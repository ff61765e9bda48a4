// The audio player's algorithms over the sound buffer seam.
#include "audio/audio_player.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "base/file_io.h"

namespace tessaro {

const std::array<std::uint8_t, AudioPlayer::kSilenceBytes> AudioPlayer::kSilence{};

namespace {

// Opens the dump without following a link planted at its path, without blocking on a FIFO and
// without truncating before it is known to be the dump's own file: a regular file with one name
// (a hard link's other name would lose its contents). -1 when there is no usable dump; `refusal`
// says why when something at the path was refused (a plain open failure is not reported).
int OpenDump(const std::string& path, std::string& refusal) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  const auto refuse = [&](const std::string& what) {
    refusal = "the audio dump " + path + " is not written: " + what + "; it was left as it was";
    return -1;
  };
  if (fd < 0) {
    if (errno == ELOOP) return refuse("it is a symbolic link");
    if (errno == EISDIR) return refuse("it is a folder");
    if (errno == ENXIO) return refuse("it is a FIFO");
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return refuse("it is not a regular file");
  }
  if (info.st_nlink != 1) {
    ::close(fd);
    return refuse("the file has " + std::to_string(info.st_nlink) +
                  " names (a hard link to another file)");
  }
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;  // close may change it
    ::close(fd);
    return refuse("it cannot be emptied: " + ErrorText(error));
  }
  return fd;
}

}  // namespace

AudioPlayer::AudioPlayer(std::string dumpPath, Sleeper& sleeper)
    : dumpPath_(std::move(dumpPath)), sleeper_(sleeper) {
  format_.channels = kChannels;
  format_.samplesPerSecond = kSamplesPerSecond;
  dumpFd_ = OpenDump(dumpPath_, dumpFailure_);
}

AudioPlayer::~AudioPlayer() {
  FlushDump();
  if (dumpFd_ >= 0) {
    ::close(dumpFd_);
    dumpFd_ = -1;
  }
  Destroy();
}

int AudioPlayer::Create(const SoundDeviceFactory& openDevice) {
  if (device_) return 1;
  if (!openDevice) return 0;
  device_ = openDevice();
  if (!device_) return 0;

  format_.formatTag = 1;
  format_.bitsPerSample = 16;
  format_.blockAlign = static_cast<std::uint16_t>(format_.channels * 2);
  format_.averageBytesPerSecond = format_.blockAlign * format_.samplesPerSecond;
  const int size = static_cast<int>((format_.channels * format_.samplesPerSecond) >> 1);
  {
    std::lock_guard lock(playerLock_);
    writePosition_ = 0;
  }

  queue_ = std::make_unique<SampleQueue>();
  if (queue_->Allocate(size) <= 0) {
    ReleaseAll();
    return 0;
  }
  soundBuffer_ = device_->CreateSoundBuffer(format_, static_cast<std::uint32_t>(size));
  if (!soundBuffer_ || soundBuffer_->Size() != static_cast<std::uint32_t>(size)) {
    ReleaseAll();
    return 0;
  }
  bufferSize_ = size;

  stopFlag_ = 0;
  playbackRunning_ = true;
  try {
    thread_ = std::thread(&AudioPlayer::PlaybackThread, this);
  } catch (const std::system_error&) {
    playbackRunning_ = false;
    ReleaseAll();
    return 0;
  }
  active_ = true;
  return 1;
}

void AudioPlayer::ReleaseAll() {
  queue_.reset();
  soundBuffer_.reset();
  device_.reset();
  bufferSize_ = 0;
}

void AudioPlayer::PlaybackThread() {
  pthread_setname_np(pthread_self(), "audio-playback");  // for top -H and the benchmarks
  while (stopFlag_.load() == 0) {
    if (PlaybackStep() != 1) break;
  }
  playbackRunning_ = false;
}

int AudioPlayer::PlaybackStep(int* chosenSleepMs) {
  // A Stop's silence refill, one push per pump step, here rather than on the caller's thread.
  int owed = silencePushesOwed_.load();
  while (owed > 0 && !silencePushesOwed_.compare_exchange_weak(owed, owed - 1)) {
  }
  if (owed > 0) QueueSamples(kSilence.data(), kSilenceBytes, 0);  // dumped by the Stop
  return PumpStep(chosenSleepMs);
}

int AudioPlayer::PumpStep(int* chosenSleepMs) {
  if (chosenSleepMs) *chosenSleepMs = 0;
  std::uint32_t written = 0;
  std::uint32_t pendingBytes = 0;
  {
    std::lock_guard lock(playerLock_);
    if (!soundBuffer_ || !queue_ || bufferSize_ <= 0) return -1;
    const auto size = static_cast<std::uint32_t>(bufferSize_);

    std::uint32_t playCursor = 0;
    std::uint32_t writeCursor = 0;
    if (soundBuffer_->GetCurrentPosition(playCursor, writeCursor) != kSoundOk) return -1;
    playCursor %= size;
    writeCursor %= size;

    // Everything from the write position up to the play cursor is free; equal values mean the
    // whole buffer.
    const std::uint32_t space = playCursor > writePosition_ ? playCursor - writePosition_
                                                            : size - writePosition_ + playCursor;
    SoundSpans spans;
    SoundResult result = soundBuffer_->Lock(writePosition_, space, spans);
    if (result == kSoundBufferLost) {
      soundBuffer_->Restore();
      result = soundBuffer_->Lock(writePosition_, space, spans);
    }
    if (result != kSoundOk) return -1;

    // Read cuts each length to what the queue holds.
    const auto firstLength = static_cast<std::int32_t>(spans.first.size());
    written = static_cast<std::uint32_t>(queue_->Read(spans.first.data(), firstLength));
    if (written == spans.first.size() && !spans.second.empty()) {
      written += static_cast<std::uint32_t>(
          queue_->Read(spans.second.data(), static_cast<std::int32_t>(spans.second.size())));
    }
    // Parts not refilled keep what the buffer held.
    soundBuffer_->Unlock(spans);

    writePosition_ = (writePosition_ + written) % size;
    pendingBytes = (writeCursor + size - playCursor) % size + written;
  }

  const std::uint32_t pendingSamples = pendingBytes / 2;
  const double msAhead = static_cast<double>(pendingSamples) /
                         static_cast<double>(format_.channels * format_.samplesPerSecond) * 1000.0;
  const double delay = msAhead > 10.0 ? msAhead - 10.0 : 0.0;
  const long wholeDelay = std::lround(delay);
  const int sleepMs = wholeDelay > 100 ? 100 : wholeDelay == 0 ? 1 : static_cast<int>(wholeDelay);
  if (chosenSleepMs) *chosenSleepMs = sleepMs;
  sleeper_.Sleep(sleepMs);
  return 1;
}

void AudioPlayer::WriteDump(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0 && dumpFailure_.empty()) {
    const ssize_t done = ::write(dumpFd_, bytes, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // The player goes on; the failure is kept for whoever shows it.
      dumpFailure_ = "writing the audio dump " + dumpPath_ +
                     " failed: " + ErrorText(done < 0 ? errno : ENOSPC);
      return;
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

std::string AudioPlayer::DumpFailure() const {
  std::lock_guard lock(dumpLock_);
  return dumpFailure_;
}

void AudioPlayer::AppendToDump(const std::uint8_t* bytes, int length) {
  std::lock_guard lock(dumpLock_);
  if (dumpFd_ < 0) return;
  const auto size = static_cast<std::size_t>(length);
  if (dumpPendingBytes_ + size > kDumpBlock) {
    WriteDump(dumpPending_.data(), dumpPendingBytes_);
    dumpPendingBytes_ = 0;
  }
  if (size >= kDumpBlock) {
    WriteDump(bytes, size);
    return;
  }
  std::memcpy(dumpPending_.data() + dumpPendingBytes_, bytes, size);
  dumpPendingBytes_ += size;
}

void AudioPlayer::FlushDump() {
  std::lock_guard lock(dumpLock_);
  if (dumpFd_ >= 0) WriteDump(dumpPending_.data(), dumpPendingBytes_);
  dumpPendingBytes_ = 0;
}

void AudioPlayer::PushSamples(const std::uint8_t* bytes, int length, int wait) {
  SampleQueue* queue = queue_.get();
  if (!queue || queue->Capacity() == 0) return;
  if (!bytes || length <= 0) return;
  AppendToDump(bytes, length);
  QueueSamples(bytes, length, wait);
}

void AudioPlayer::QueueSamples(const std::uint8_t* bytes, int length, int wait) {
  SampleQueue* queue = queue_.get();
  if (!queue || queue->Capacity() == 0) return;
  if (!bytes || length <= 0) return;

  if (wait == 0) {
    if (length >= queue->FreeBytes()) length = queue->FreeBytes();
    std::lock_guard lock(playerLock_);
    queue->Write(bytes, length);
    return;
  }

  // A push longer than the queue can ever hold goes in pieces instead of waiting forever; once
  // the playback thread has ended nothing drains the queue, so the rest is dropped then.
  while (length > 0) {
    const int capacity = queue->Capacity();
    if (capacity == 0) return;
    const int piece = std::min(length, capacity - 1);
    while (queue->FreeBytes() < piece) {
      if (!playbackRunning_.load()) break;
      sleeper_.Sleep(1);
      if (queue->Capacity() == 0) return;
    }
    std::int32_t stored = 0;
    {
      std::lock_guard lock(playerLock_);
      stored = queue->Write(bytes, piece);
    }
    if (stored < piece && !playbackRunning_.load()) return;
    bytes += stored;
    length -= stored;
  }
}

void AudioPlayer::Play() {
  if (!soundBuffer_) return;
  if (soundBuffer_->Play(true) == kSoundBufferLost) {
    soundBuffer_->Restore();
    soundBuffer_->Play(true);
  }
}

void AudioPlayer::Stop() {
  if (!soundBuffer_) return;
  if (soundBuffer_->Stop() != kSoundOk) return;
  // The dump holds each Stop's silence at once (a file write, no sleep); the buffer's refill is
  // the playback thread's, and a Stop before the last one's refill is done starts it over.
  for (int i = 0; i < kStopSilencePushes; ++i) AppendToDump(kSilence.data(), kSilenceBytes);
  silencePushesOwed_.store(kStopSilencePushes);
}

void AudioPlayer::Destroy() {
  if (!active_) return;
  stopFlag_ = 1;
  if (thread_.joinable()) thread_.join();
  playbackRunning_ = false;
  std::lock_guard lock(playerLock_);
  ReleaseAll();
  active_ = false;
}

std::uint32_t AudioPlayer::WritePosition() const {
  std::lock_guard lock(playerLock_);
  return writePosition_;
}

}  // namespace tessaro

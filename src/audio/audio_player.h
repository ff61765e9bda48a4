// The audio player: queues the camera's samples, moves them into a looping sound buffer from a
// playback thread paced by the audio still ahead of the play cursor, and dumps every byte.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/sample_queue.h"
#include "audio/sleeper.h"
#include "audio/sound_buffer.h"
#include "link/video_sinks.h"

namespace tessaro {

class AudioPlayer : public SampleSink {
 public:
  static constexpr const char* kDefaultDumpPath = "test2.pcm";
  static constexpr int kChannels = 1;
  static constexpr int kSamplesPerSecond = 8000;
  static constexpr int kSilenceBytes = 2560;
  static constexpr int kStopSilencePushes = 8;

  // Opens (creates or empties) the dump file; without it the player works undumped. `sleeper`
  // must outlive the player.
  explicit AudioPlayer(std::string dumpPath = kDefaultDumpPath,
                       Sleeper& sleeper = SystemSleeper::Instance());
  ~AudioPlayer() override;
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Opens the sound output, makes the queue and a stopped 4,000-byte looping buffer and starts the
  // playback thread. 1 = ready (also when already created), 0 = no audio: everything made so far
  // is released and the player stays silent.
  int Create(const SoundDeviceFactory& openDevice);
  // Dumps the bytes, then queues them. wait 1: waits in 1 ms steps for room; wait 0: drops what
  // does not fit. Does nothing (not even the dump) without a successful Create.
  void PushSamples(const std::uint8_t* bytes, int length, int wait) override;
  // Plays the buffer, looping, from where it stands.
  void Play();
  // Halts the buffer at once, dumps its eight pushes of silence, and has the playback thread
  // queue them, each followed by a pump step: the caller never waits on the pump's sleeps.
  void Stop();
  // Silence pushes still owed by a Stop (for tests and diagnostics).
  int SilencePushesOwed() const { return silencePushesOwed_.load(); }
  // Ends the playback thread (joined first), then releases queue, buffer and output.
  void Destroy();
  // One pass of the playback thread: refill the buffer behind the play cursor from the queue,
  // then sleep for the audio ahead less 10 ms (1 to 100 ms). 1 = go on, -1 = the buffer failed.
  // `chosenSleepMs`, when given, receives the sleep chosen (0 when the step failed).
  int PumpStep(int* chosenSleepMs = nullptr);
  // One turn of the playback thread's loop: a silence push a Stop still owes, then a pump step.
  int PlaybackStep(int* chosenSleepMs = nullptr);

  // Writes out the dump bytes still held in memory (the destructor does it too).
  void FlushDump();
  // Why the dump stopped being written (a full disk, say) or was refused at the start (a hard
  // link, a symbolic link, a FIFO at its path); empty while it is written. After the first
  // failure nothing more is written to it, so that the file ends where the data is whole.
  std::string DumpFailure() const;

  // Where the next queued byte goes in the buffer (for tests and diagnostics).
  std::uint32_t WritePosition() const;
  int BufferSize() const { return bufferSize_; }
  bool DumpOpen() const { return dumpFd_ >= 0; }
  // False once the playback thread has ended after a buffer failure.
  bool PlaybackRunning() const { return playbackRunning_.load(); }

 private:
  void PlaybackThread();
  // Queues bytes as PushSamples does, without dumping them.
  void QueueSamples(const std::uint8_t* bytes, int length, int wait);
  void AppendToDump(const std::uint8_t* bytes, int length);
  void WriteDump(const std::uint8_t* bytes, std::size_t length);
  void ReleaseAll();

  static const std::array<std::uint8_t, kSilenceBytes> kSilence;

  const std::string dumpPath_;
  Sleeper& sleeper_;
  WaveFormat format_;
  int bufferSize_ = 0;
  std::uint32_t writePosition_ = 0;  // guarded by playerLock_
  std::thread thread_;
  std::atomic<int> stopFlag_{0};
  std::atomic<int> silencePushesOwed_{0};
  std::atomic<bool> playbackRunning_{false};
  bool active_ = false;
  std::unique_ptr<SoundDevice> device_;
  std::unique_ptr<SampleQueue> queue_;
  std::unique_ptr<SoundBuffer> soundBuffer_;
  // Taken before the queue's own lock, never while sleeping.
  mutable std::mutex playerLock_;
  // The dump is written in blocks: a system call per 2-byte sample would cost the receive
  // thread far more than the queueing itself.
  static constexpr std::size_t kDumpBlock = 4096;
  mutable std::mutex dumpLock_;  // the dump descriptor, its pending bytes and its failure
  int dumpFd_ = -1;
  std::array<std::uint8_t, kDumpBlock> dumpPending_{};
  std::size_t dumpPendingBytes_ = 0;
  std::string dumpFailure_;
};

}  // namespace tessaro

// Reassembly of frames from half-line packets, the display hand-off, and the start and stop of
// the two video threads.
#include "link/video_path.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

namespace tessaro {
namespace {

// The receive thread is the only writer of the counters, so a plain load and store is enough
// and avoids a locked read-modify-write on every packet.
inline void Bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// UYVY black: U and V at 0x80, Y at 0x10. One row by hand, then copies of what is done.
void FillBlack(std::uint8_t* buffer) {
  constexpr std::size_t kFirst = std::size_t{1920} * 2;
  for (std::size_t i = 0; i < kFirst; i += 2) {
    buffer[i] = 0x80;
    buffer[i + 1] = 0x10;
  }
  for (std::size_t done = kFirst; done < kFrameBufferBytes;) {
    const std::size_t n = std::min(done, kFrameBufferBytes - done);
    std::memcpy(buffer + done, buffer, n);
    done += n;
  }
}

// A coarse monotonic clock in microseconds: two readings per packet must cost next to nothing,
// and the stalls worth knowing last milliseconds.
std::uint64_t CoarseMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

LinkDrops Minus(const LinkDrops& a, const LinkDrops& b) {
  auto less = [](std::uint64_t x, std::uint64_t y) { return x >= y ? x - y : 0; };
  return {less(a.kernel, b.kernel), less(a.interface, b.interface), less(a.simulated, b.simulated)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

void FrameBuffers::Allocate() {
  if (filling != nullptr) return;
  for (auto& buffer : storage) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameBufferBytes);
    FillBlack(buffer.get());
  }
  filling = storage[0].get();
  ready = storage[1].get();
  shown = storage[2].get();
}

std::unique_ptr<std::uint8_t[]>& FrameBuffers::StorageOf(const std::uint8_t* bytes) {
  for (auto& buffer : storage) {
    if (buffer.get() == bytes) return buffer;
  }
  return storage[2];  // unreachable: every role points into the storage
}

int HalfLineMap::Missing(int height) const {
  int received = 0;
  for (std::uint64_t word : words_) received += std::popcount(word);
  return 2 * height - received;
}

// ---------------------------------------------------------------------------------------------

VideoPath::VideoPath(FrameSink* renderer, SampleSink* audioPlayer)
    : renderer_(renderer), audioPlayer_(audioPlayer) {}

VideoPath::~VideoPath() { Stop(); }

bool VideoPath::Start(CaptureHandle* captureHandle, Counters counters) {
  if (displayThread_.joinable() || receiveThread_.joinable() || captureHandle == nullptr) {
    return false;
  }
  const bool fresh = counters == Counters::kFresh;
  {
    MutexLock lock(handleLock_);
    captureHandle_ = captureHandle;
    carriedDrops_ = fresh ? LinkDrops{} : lastDrops_;
    lastDrops_ = carriedDrops_;
    // The link counts its drops from its open; the video's counters start now.
    dropsBaseline_ = {};
    captureHandle->ReadDrops(dropsBaseline_);
    if (fresh) baseline_ = {};
    ended_.reset();
    startFailure_.clear();
  }
  if (fresh) {
    for (auto* counter :
         {&counters_.packets, &counters_.ignored, &counters_.truncated, &counters_.invalid,
          &counters_.outOfRange, &counters_.framesCompleted, &counters_.missingHalfLines,
          &counters_.framesLost, &counters_.bytes, &counters_.longestReadGapUs}) {
      counter->store(0, std::memory_order_relaxed);
    }
    frameCount.store(0);
    lastFrameCount.store(0);
  }

  // The half lines of a frame begun before the last stop belong to no frame of this start, and
  // a frame cut by the stop is not a frame the link lost.
  received_.Clear();
  lineHHalves_ = 0;
  completedSinceFrameStart_ = true;
  std::uint8_t* ready = nullptr;
  int readyWidth = 0;
  {
    MutexLock lock(frameLock_);
    buffers_.Allocate();
    ready = buffers_.ready;
    readyWidth = buffers_.readyGeometry.width;
  }
  if (renderer_ != nullptr) renderer_->ShowFrame(ready, readyWidth);

  stopFlag_.store(0);
  frameEvent_.Reset();
  // A thread that cannot be created leaves the path stopped, with the reason kept.
  try {
    displayThread_ = std::thread(&VideoPath::DisplayLoop, this);
    receiving_.store(true);
    receiveThread_ = std::thread(&VideoPath::ReceiveLoop, this);
  } catch (const std::system_error& error) {
    receiving_.store(false);
    Stop();
    MutexLock lock(handleLock_);
    startFailure_ = std::string("a video thread could not be started: ") + error.what();
    return false;
  }
  return true;
}

std::string VideoPath::StartFailure() const {
  MutexLock lock(handleLock_);
  return startFailure_;
}

void VideoPath::Stop() {
  stopFlag_.store(1);
  frameEvent_.Set();  // the display thread's wait ends now, not at its time-out
  CaptureHandle* handle = nullptr;
  {
    MutexLock lock(handleLock_);
    handle = captureHandle_;
  }
  // libpcap does not return from an idle read by itself; wake it so the stop is prompt.
  if (handle != nullptr && receiveThread_.joinable()) handle->BreakLoop();
  if (displayThread_.joinable()) displayThread_.join();
  if (receiveThread_.joinable()) receiveThread_.join();
  receiving_.store(false);

  MutexLock lock(handleLock_);
  if (captureHandle_ != nullptr) {
    lastDrops_ = CurrentDrops();
    captureHandle_ = nullptr;
  }
  ended_.reset();
}

bool VideoPath::Started() const { return displayThread_.joinable() || receiveThread_.joinable(); }

std::optional<ReceiveEnd> VideoPath::Ended() const {
  MutexLock lock(handleLock_);
  return ended_;
}

LinkDrops VideoPath::CurrentDrops() const {
  if (captureHandle_ == nullptr) return lastDrops_;
  LinkDrops drops;
  if (!captureHandle_->ReadDrops(drops)) return lastDrops_;
  const LinkDrops since = Minus(drops, dropsBaseline_);
  return {carriedDrops_.kernel + since.kernel, carriedDrops_.interface + since.interface,
          carriedDrops_.simulated + since.simulated};
}

ReceiveStats VideoPath::RawCounters() const {
  ReceiveStats s;
  s.packets = counters_.packets.load(std::memory_order_relaxed);
  s.ignored = counters_.ignored.load(std::memory_order_relaxed);
  s.truncated = counters_.truncated.load(std::memory_order_relaxed);
  s.invalid = counters_.invalid.load(std::memory_order_relaxed);
  s.outOfRange = counters_.outOfRange.load(std::memory_order_relaxed);
  s.framesCompleted = counters_.framesCompleted.load(std::memory_order_relaxed);
  s.missingHalfLines = counters_.missingHalfLines.load(std::memory_order_relaxed);
  s.framesLost = counters_.framesLost.load(std::memory_order_relaxed);
  s.bytes = counters_.bytes.load(std::memory_order_relaxed);
  s.longestReadGapUs = counters_.longestReadGapUs.load(std::memory_order_relaxed);
  return s;
}

ReceiveStats VideoPath::Stats() const {
  ReceiveStats s = RawCounters();
  MutexLock lock(handleLock_);
  const LinkDrops drops = CurrentDrops();
  s.kernelDrops = drops.kernel;
  s.interfaceDrops = drops.interface;
  s.simulatedDrops = drops.simulated;
  // Field by field, never below zero: a Start clears the counters and the baseline together.
  // The link's drops and the longest gap start over by themselves at a reset.
  auto since = [](std::uint64_t now, std::uint64_t base) { return now >= base ? now - base : 0; };
  const ReceiveStats& b = baseline_;
  s.packets = since(s.packets, b.packets);
  s.ignored = since(s.ignored, b.ignored);
  s.truncated = since(s.truncated, b.truncated);
  s.invalid = since(s.invalid, b.invalid);
  s.outOfRange = since(s.outOfRange, b.outOfRange);
  s.framesCompleted = since(s.framesCompleted, b.framesCompleted);
  s.missingHalfLines = since(s.missingHalfLines, b.missingHalfLines);
  s.framesLost = since(s.framesLost, b.framesLost);
  s.bytes = since(s.bytes, b.bytes);
  return s;
}

void VideoPath::ResetCounters() {
  // The receive thread writes its counters by a load and a store, not a locked add, so they are
  // not zeroed under it: the counts now become the baseline that Stats() subtracts. The
  // longest gap is a maximum, which the thread only raises: zeroing it loses nothing.
  frameCount.store(0);
  lastFrameCount.store(0);
  counters_.longestReadGapUs.store(0, std::memory_order_relaxed);
  const ReceiveStats raw = RawCounters();
  MutexLock lock(handleLock_);
  baseline_ = raw;
  if (captureHandle_ != nullptr) {
    LinkDrops drops;
    if (captureHandle_->ReadDrops(drops)) dropsBaseline_ = drops;
  }
  carriedDrops_ = {};
  lastDrops_ = {};
}

FrameGeometry VideoPath::Geometry() const {
  const std::uint32_t packed = geometry_.load(std::memory_order_relaxed);
  return FrameGeometry{static_cast<int>(packed >> 16), static_cast<int>(packed & 0xFFFF)};
}

void VideoPath::SetGeometry(const VideoLayout& layout) {
  geometry_.store((static_cast<std::uint32_t>(layout.width) << 16) |
                  static_cast<std::uint32_t>(layout.height));
}

void VideoPath::CopyReadyFrame(std::vector<std::uint8_t>& out, int& width, int& height) {
  out.reserve(kFrameBufferBytes);  // allocated before the lock, which is held for the copy only
  bool givenAway = false;
  {
    MutexLock lock(frameLock_);
    givenAway = buffers_.readyGivenAway;
    if (!givenAway) {
      CopyReadyLocked(out, width, height);
      return;
    }
  }
  // The frame went to the renderer with its buffer; it is asked without frameLock held, since
  // the display thread holds the renderer's lock and no thread holds both.
  if (renderer_ != nullptr && renderer_->CopyKeptFrame(out, width, height)) return;
  MutexLock lock(frameLock_);
  CopyReadyLocked(out, width, height);
}

void VideoPath::CopyReadyLocked(std::vector<std::uint8_t>& out, int& width, int& height) {
  width = buffers_.readyGeometry.width;
  height = buffers_.readyGeometry.height;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  // Nothing received or started yet, or no frame left here: the black the buffers start with.
  if (buffers_.ready == nullptr || buffers_.readyGivenAway) {
    out.resize(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      out[i] = 0x80;
      out[i + 1] = 0x10;
    }
    return;
  }
  out.assign(buffers_.ready, buffers_.ready + bytes);
}

HalfLineMap VideoPath::ReadyReceived() {
  MutexLock lock(frameLock_);
  return buffers_.readyReceived;
}

// ---------------------------------------------------------------------------------------------
// Receive thread

void VideoPath::ReceiveLoop() {
  pthread_setname_np(pthread_self(), "video-receive");  // for top -H and the benchmarks
  CaptureHandle* handle = nullptr;  // set before the thread started, cleared after its join
  {
    MutexLock lock(handleLock_);
    handle = captureHandle_;
  }
  while (stopFlag_.load(std::memory_order_relaxed) == 0) {
    batchStartUs_ = 0;
    const int result = handle->NextBatch(kReceiveBatch, &VideoPath::ReceiveFrame, this);
    if (result < 0) {
      // A break asked for by Stop is no end of the stream; anything else is, and is said.
      if (stopFlag_.load() == 0) {
        {
          MutexLock lock(handleLock_);
          // Done reading before the end is told: whoever sees the end also sees the thread off.
          receiving_.store(false);
          ended_ = ReceiveEnd{result, result == kNextError ? handle->LastError() : std::string()};
        }
        if (receiveEndedHook_) receiveEndedHook_();
      }
      break;
    }
    if (result == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      // The clock twice per wake-up, not per packet: the batch's handling is the time the
      // thread did not read.
      const std::uint64_t gap = CoarseMicroseconds() - batchStartUs_;
      if (gap > counters_.longestReadGapUs.load(std::memory_order_relaxed)) {
        counters_.longestReadGapUs.store(gap, std::memory_order_relaxed);
      }
    }
  }
}

void VideoPath::ReceiveFrame(void* context, const CapturedFrame& frame) {
  auto* path = static_cast<VideoPath*>(context);
  if (path->batchStartUs_ == 0) path->batchStartUs_ = CoarseMicroseconds();
  path->packetRecorded_ = frame.recorded;
  path->HandlePacket(frame.bytes, frame.wireLength);
}

void VideoPath::HandlePacket(std::span<const std::uint8_t> bytes, std::uint32_t wireLength) {
  Bump(counters_.packets);
  Bump(counters_.bytes, wireLength);
  const VideoLayout* layout = LayoutForLength(wireLength);
  if (layout == nullptr) {
    Bump(counters_.ignored);
    return;
  }
  HandleVideoPacket(bytes, *layout);
}

void VideoPath::HandlePacket720(std::span<const std::uint8_t> packet) {
  HandleVideoPacket(packet, kLayout720);
}

void VideoPath::HandlePacket1080(std::span<const std::uint8_t> packet) {
  HandleVideoPacket(packet, kLayout1080);
}

void VideoPath::HandleVideoPacket(std::span<const std::uint8_t> packet, const VideoLayout& layout) {
  if (buffers_.filling == nullptr) [[unlikely]] {
    MutexLock lock(frameLock_);  // packets handled without a Start (tests, fuzzing)
    buffers_.Allocate();
  }
  VideoPacketView view;
  if (!ParseVideoPacket(packet, layout, view)) {
    Bump(counters_.truncated);  // dropped whole: nothing is read past the captured end
    return;
  }
  if (!view.addressValid) {
    Bump(counters_.invalid);
    return;
  }
  // Only a valid packet may switch the geometry: a stray frame of the other length class from
  // another sender must not rebuild the renderer's surfaces under a running picture.
  if (Geometry().width != layout.width) {
    SettleRefill();  // the map counts 1080p half lines; the other geometry's would not match
    if (renderer_ != nullptr) renderer_->SetFormat(layout.width, layout.height);
    SetGeometry(layout);
    received_.Clear();
    lineHHalves_ = 0;
    completedSinceFrameStart_ = true;
  }

  status.flags.store(view.flags, std::memory_order_relaxed);
  status.type.store(view.type, std::memory_order_relaxed);
  status.version.store(view.version, std::memory_order_relaxed);
  if (view.reply != 0) upgradeAck.store(view.reply);

  const int line = view.lineNumber;
  const int height = layout.height;
  if (line > height) {
    Bump(counters_.outOfRange);
    return;
  }

  // Line numbers start again: a new frame. The one before it is lost when it never completed
  // (its last-but-one line went missing, so its lines ran into this frame's buffer).
  if (line < prevLine_) {
    if (!completedSinceFrameStart_) {
      Bump(counters_.framesLost);
      // The lost frame's half lines are not this frame's: only its line H, which fills the
      // last row of the next frame as it does after a completed frame, is kept.
      received_.Clear();
      for (int half = 0; half < 2; ++half) {
        if ((lineHHalves_ >> half) & 1u) received_.Mark(height - 1, half);
      }
    }
    lineHHalves_ = 0;
    completedSinceFrameStart_ = false;
  }

  const std::size_t half = layout.halfLineBytes;
  const bool secondOfLine = line == prevLine_;
  if (secondOfLine) {
    if (line > 0) {
      std::memcpy(buffers_.filling + (2 * static_cast<std::size_t>(line) - 1) * half, view.halfLine,
                  half);
      received_.Mark(line - 1, 1);
      writtenSinceRefill_.Mark(line - 1, 1);
      if (line == height) lineHHalves_ |= 2u;
    }
    if (view.hasAudio) {
      // The tap first: the player may wait for room, and the sample's time is its arrival.
      if (sampleTap_ != nullptr) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(view.audio[0] | (view.audio[1] << 8)));
        sampleTap_->SampleArrived(sample, std::chrono::system_clock::now(), packetRecorded_);
      }
      if (audioPlayer_ != nullptr) audioPlayer_->PushSamples(view.audio, 2, 1);
    }
  } else if (line > 0) {
    std::memcpy(buffers_.filling + (static_cast<std::size_t>(line) - 1) * 2 * half, view.halfLine,
                half);
    received_.Mark(line - 1, 0);
    writtenSinceRefill_.Mark(line - 1, 0);
    if (line == height) lineHHalves_ |= 1u;
  }

  if (secondOfLine && line == height - 1) CompleteFrame(layout);
  prevLine_ = line;
}

void VideoPath::CompleteFrame(const VideoLayout& layout) {
  Bump(counters_.missingHalfLines, static_cast<std::uint64_t>(received_.Missing(layout.height)));
  SettleRefill();  // outside the lock: `filling` is this thread's alone
  const std::uint64_t number = counters_.framesCompleted.load(std::memory_order_relaxed) + 1;
  const auto completed = std::chrono::system_clock::now();
  {
    MutexLock lock(frameLock_);
    std::swap(buffers_.filling, buffers_.ready);
    buffers_.readyGeometry = FrameGeometry{layout.width, layout.height};
    buffers_.readyReceived = received_;  // 272 bytes: the frame's gaps travel with its buffer
    buffers_.readyNumber = number;
    buffers_.readyTime = completed;
    buffers_.readyRecorded = packetRecorded_;
    buffers_.readyGivenAway = false;
  }
  received_.Clear();
  // At 1080p the next frame starts white, so that lines it never receives stay visible as such.
  if (layout.width == kLayout1080.width) {
    refillOwed_ = true;
    writtenSinceRefill_.Clear();
  }
  // Counted before the display thread is woken: whoever sees the frame shown sees it counted.
  frameCount.fetch_add(1, std::memory_order_relaxed);
  Bump(counters_.framesCompleted);
  completedSinceFrameStart_ = true;
  frameEvent_.Set();
}

void VideoPath::SettleRefill() {
  if (!refillOwed_) return;
  refillOwed_ = false;
  // Runs of half lines written since the refill was owed keep their bytes; the rest become 0xFF.
  const std::size_t half = kLayout1080.halfLineBytes;
  const int halves = 2 * kLayout1080.height;
  for (int bit = 0; bit < halves;) {
    if (writtenSinceRefill_.Marked(bit / 2, bit % 2)) {
      ++bit;
      continue;
    }
    const int first = bit;
    while (bit < halves && !writtenSinceRefill_.Marked(bit / 2, bit % 2)) ++bit;
    std::memset(buffers_.filling + static_cast<std::size_t>(first) * half, 0xFF,
                static_cast<std::size_t>(bit - first) * half);
  }
}

// ---------------------------------------------------------------------------------------------
// Display thread

void VideoPath::DisplayLoop() {
  pthread_setname_np(pthread_self(), "video-display");
  if (stopFlag_.load() != 0) return;
  do {
    // A wake-up by Stop shows nothing: the frame in `ready` may be one already shown.
    if (frameEvent_.Wait(100) && stopFlag_.load(std::memory_order_relaxed) == 0) {
      std::uint8_t* frame = nullptr;
      int width = 0;
      {
        MutexLock lock(frameLock_);
        std::swap(buffers_.ready, buffers_.shown);
        std::swap(buffers_.readyGeometry, buffers_.shownGeometry);
        std::swap(buffers_.readyReceived, buffers_.shownReceived);
        std::swap(buffers_.readyNumber, buffers_.shownNumber);
        std::swap(buffers_.readyTime, buffers_.shownTime);
        std::swap(buffers_.readyRecorded, buffers_.shownRecorded);
        std::swap(buffers_.readyGivenAway, buffers_.shownGivenAway);
        frame = buffers_.shown;
        width = buffers_.shownGeometry.width;
      }
      // The `shown` role and its fields change only on this thread, so they are read unlocked.
      // The tap sees the frame first: the renderer may keep its buffer.
      if (tap_ != nullptr) {
        tap_->FrameShown(ShownFrame{frame, buffers_.shownGeometry, &buffers_.shownReceived,
                                    buffers_.shownNumber, buffers_.shownTime,
                                    buffers_.shownRecorded});
      }
      // Outside frameLock: the renderer takes its own lock, and no thread holds both.
      if (renderer_ != nullptr) {
        std::unique_ptr<std::uint8_t[]>& storage = buffers_.StorageOf(frame);
        renderer_->ShowFrameBuffer(storage, width);
        if (storage.get() != frame) {
          // Kept, not copied: the buffer given back takes the frame's place in the roles.
          MutexLock lock(frameLock_);
          buffers_.shown = storage.get();
          buffers_.shownGivenAway = true;
        }
      }
    }
  } while (stopFlag_.load(std::memory_order_relaxed) == 0);
}

}  // namespace tessaro

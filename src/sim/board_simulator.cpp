// The simulated board's two threads: one streams the picture, one reads what the host sends.
#include "sim/board_simulator.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "sim/test_pattern.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// When the rate is 0 the audio is still spread as if the board ran at its default rate.
std::uint64_t RightHalvesPerSecond(const VideoLayout& layout, int fps) {
  return static_cast<std::uint64_t>(layout.height + 1) *
         static_cast<std::uint64_t>(fps > 0 ? fps : kDefaultSimFps);
}

constexpr std::int64_t kPaceSlackNs = 1'000'000;     // sleep only when this far ahead
constexpr std::int64_t kFallBehindNs = 200'000'000;  // further behind: start pacing afresh

bool Contains(const std::vector<int>& lines, int line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

BoardSimulator::BoardSimulator(CaptureHandle* link, const SimConfig& config)
    : link_(link),
      faults_(config.faults),
      stillFrame_(config.stillFrame),
      type_(config.type),
      version_(config.version),
      flags_(config.flags),
      alarmPeriodMs_(config.alarmPeriodMs),
      audio_(config.audio),
      audioSignal_(config.audioSignal),
      acknowledging_(!config.faults.noAck),
      fps_(config.fps),
      use1080_(config.layout != nullptr && config.layout->width == kLayout1080.width),
      registers_(config.type),
      lens_(config.ptzAddress) {
  // camera_ stays null for the bars, and SendFrame takes that as the sign to draw the test
  // pattern.
  if (config.scene.Kind() != SceneKind::kBars)
    camera_ = std::make_unique<SimCamera>(config.sensor, config.scene);
  // Both buffers are sized for the larger layout at once, so SetLayout can switch geometry while
  // the sender runs without resizing them.
  packet_.resize(kLayout1080.minLength);
  row_.resize(static_cast<std::size_t>(kLayout1080.width) * 2);
}

BoardSimulator::~BoardSimulator() { Stop(); }

int BoardSimulator::Start() {
  if (running_ || link_ == nullptr) return 0;
  stopFlag_ = false;
  // Seeding at each start makes a restarted board repeat its drops. Seed 0 gives state 1; a zero
  // state would stay zero through the xorshift steps.
  rng_ = faults_.dropSeed * 0x9E3779B97F4A7C15ull + 1;
  // Zero matches no rate that is paced, so the first Pace call starts a new schedule. A zero
  // alarmNextNs_ likewise means that no toggle is scheduled yet.
  pacedFps_ = 0;
  alarmNextNs_ = 0;
  running_ = true;
  receiveThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-receive");
    ReceiveLoop();
  });
  sendThread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-send");
    SendLoop();
  });
  return 1;
}

void BoardSimulator::Stop() {
  if (!running_) return;
  // The flag is set before the receiver is woken; in the other order it could see the flag still
  // clear and go back to waiting in Next.
  stopFlag_ = true;
  link_->BreakLoop();
  if (sendThread_.joinable()) sendThread_.join();
  if (receiveThread_.joinable()) receiveThread_.join();
  running_ = false;
}

// Callable from any thread: the queue is guarded by injectMutex_, and hasInjected_ lets the sender
// test for work after each line without taking the lock.
void BoardSimulator::InjectFrame(std::vector<std::uint8_t> frame) {
  std::lock_guard lock(injectMutex_);
  injected_.push_back(std::move(frame));
  hasInjected_ = true;
}

SimCameraStatus BoardSimulator::CameraStatus() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

// Each counter is loaded by itself, so while the threads run the figures may be a few packets
// apart from one another.
SimStats BoardSimulator::Stats() const {
  SimStats s;
  s.framesSent = counters_.framesSent;
  s.packetsSent = counters_.packetsSent;
  s.bytesSent = counters_.bytesSent;
  s.packetsDropped = counters_.packetsDropped;
  s.foreignSent = counters_.foreignSent;
  s.sendErrors = counters_.sendErrors;
  s.audioSamples = counters_.audioSamples;
  s.acksSent = counters_.acksSent;
  s.acksOverwritten = counters_.acksOverwritten;
  s.framesReceived = counters_.framesReceived;
  s.commandFrames = counters_.commandFrames;
  s.upgradeFrames = counters_.upgradeFrames;
  s.otherFrames = counters_.otherFrames;
  s.receiveFailed = counters_.receiveFailed;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Sending.

void BoardSimulator::SendLoop() {
  std::uint32_t frameIndex = 0;
  while (!stopFlag_) {
    SendFrame(stillFrame_.value_or(frameIndex++));
  }
}

void BoardSimulator::RenderCameraFrame(const VideoLayout& layout) {
  // A positive rate from the registers overwrites fps_ at every camera frame, so a SetFps value
  // lasts only until the next one. Rate 0, as fast as the link takes packets, is left alone.
  const CameraControls controls = registers_.Controls();
  // The frame rate tables set the rate the board sends at (unless it sends as fast as it can).
  if (controls.frameRate > 0 && fps_ > 0) fps_ = controls.frameRate;
  const int fps = fps_ > 0 ? fps_.load() : kDefaultSimFps;
  const double period = 1.0 / fps;
  LensHead lens;
  {
    // The lens is copied under the lock and rendered from the copy, so the receive thread can take
    // Pelco commands during a long render.
    std::lock_guard lock(lensMutex_);
    AdvanceLens();
    lens = lens_;
  }
  frame_.resize(static_cast<std::size_t>(layout.width) * 2 *
                static_cast<std::size_t>(layout.height));
  camera_->Render(controls, lens, layout.width, layout.height, period, frame_);
  const ExposureInEffect exposure = camera_->Exposure();
  std::lock_guard lock(statusMutex_);
  status_.frames = camera_->FramesRendered();
  status_.exposureS = exposure.seconds;
  status_.exposureLines = exposure.lines;
  status_.gain = exposure.gain;
  status_.lens = lens.Position();
  status_.frameRate = fps_;
}

void BoardSimulator::AdvanceLens() {
  // The motors run on the wall clock, not on frames: a board that renders slowly still closes
  // its iris in the time it takes.
  const std::int64_t now = NowNs();
  // Zero means the lens was never advanced: the first call only notes the time, with no interval
  // to move over.
  if (lensAdvancedNs_ != 0 && now > lensAdvancedNs_)
    lens_.Advance(static_cast<double>(now - lensAdvancedNs_) * 1e-9);
  lensAdvancedNs_ = now;
}

void BoardSimulator::SendFrame(std::uint32_t frameIndex) {
  const VideoLayout& layout = Layout();
  const std::size_t half = layout.halfLineBytes;
  if (camera_) RenderCameraFrame(layout);
  for (int line = 0; line <= layout.height; ++line) {
    const std::uint8_t* row = row_.data();
    if (line > 0 && camera_) {
      row = frame_.data() + static_cast<std::size_t>(line - 1) * layout.width * 2;
    } else if (line > 0) {
      TestPatternRow(layout, frameIndex, line - 1, row_);
    }
    const std::span<const std::uint8_t> left =
        line > 0 ? std::span<const std::uint8_t>(row, half) : std::span<const std::uint8_t>{};
    const std::span<const std::uint8_t> right =
        line > 0 ? std::span<const std::uint8_t>(row + half, half)
                 : std::span<const std::uint8_t>{};
    if (!SendVideoPacket(layout, line, false, left)) return;
    if (!SendVideoPacket(layout, line, true, right)) return;
    if (line == 0 && faultsActive_) {
      std::vector<std::uint8_t> foreign;
      for (std::size_t length : faults_.foreignLengths) {
        // Neither address test passes on these bytes, whatever their length.
        foreign.assign(length, 0x5A);
        std::fill_n(foreign.begin(), std::min<std::size_t>(length, 7), 0x00);
        SendRaw(foreign, true);
      }
    }
    if (hasInjected_) SendInjected();
  }
  ++counters_.framesSent;
}

// Pacing, audio and the alarm come before the drop decision, so a dropped packet still uses its
// time slot and any audio sample due in it. True means carry on with the frame, even when this
// packet was dropped or refused.
bool BoardSimulator::SendVideoPacket(const VideoLayout& layout, int line, bool rightHalf,
                                     std::span<const std::uint8_t> halfLine) {
  if (stopFlag_) return false;
  if (fps_ > 0) Pace();

  VideoPacketFields fields;
  fields.lineNumber = line;
  fields.halfLine = halfLine;
  if (rightHalf && audio_) {
    const std::uint64_t perSecond = RightHalvesPerSecond(layout, fps_);
    // Spreads the samples evenly without fractions. For 720p at 30 fps perSecond is 721 * 30 =
    // 21630; adding 8000 per right half gives 8000, 16000, 24000, so the third carries a sample
    // and 2370 is left over.
    audioAccumulator_ += kAudioSampleRate;
    if (audioAccumulator_ >= perSecond) {
      // Below 8000 right halves per second the remainder would grow without end. The cap holds the
      // backlog to one sample, so a later rise in rate brings no long burst.
      audioAccumulator_ = std::min(audioAccumulator_ - perSecond, perSecond);
      const auto sample = static_cast<std::uint16_t>(AudioSignalSample(audioSignal_, toneIndex_++));
      fields.hasAudio = true;
      fields.audio[0] = static_cast<std::uint8_t>(sample & 0xFF);
      fields.audio[1] = static_cast<std::uint8_t>(sample >> 8);
    }
  }

  if (alarmPeriodMs_ > 0 && !rightHalf) {
    const std::int64_t now = NowNs();
    // The first packet only schedules the toggle, one full period ahead. Later ones are scheduled
    // from the moment of toggling, so a stalled sender does not toggle several times to catch up.
    if (alarmNextNs_ == 0) {
      alarmNextNs_ = now + alarmPeriodMs_ * std::int64_t{1'000'000};
    } else if (now >= alarmNextNs_) {
      flags_ ^= 0x02;  // the alarm bit
      alarmNextNs_ = now + alarmPeriodMs_ * std::int64_t{1'000'000};
    }
  }

  const bool faults = faultsActive_;
  // DropByRatio is asked first for every packet while faults are active, so the line lists do not
  // shift its random sequence.
  const bool dropped =
      faults &&
      (DropByRatio() || Contains(rightHalf ? faults_.dropRightLines : faults_.dropLeftLines, line));
  // Returning before pendingAck_ is taken leaves a waiting upgrade answer for the next packet that
  // goes out whole.
  if (dropped) {
    ++counters_.packetsDropped;
    return true;
  }

  std::size_t length = layout.minLength;
  const bool truncated = faults && Contains(faults_.truncateLines, line);
  if (truncated) {
    // The default cut is halfway between the lower bound of the layout's length class and its full
    // length, so the packet is still of that class but too short for it.
    const std::size_t classLow =
        layout.width == kLayout720.width ? kMinVideoLength : kMax720Length + 1;
    length =
        faults_.truncateLength != 0 ? faults_.truncateLength : (classLow + layout.minLength) / 2;
    // A configured length at or above the full one would cut nothing, so at least one byte is
    // removed.
    length = std::min(length, layout.minLength - 1);
  }

  fields.flags = static_cast<std::uint8_t>(flags_.load());
  fields.type = static_cast<std::uint8_t>(type_.load());
  fields.version = static_cast<std::uint8_t>(version_.load());
  // An answer rides on exactly one packet that goes out whole.
  if (!truncated) fields.reply = pendingAck_.exchange(0);

  BuildVideoPacket(packet_, layout, fields);
  if (!link_->Send(std::span<const std::uint8_t>(packet_.data(), length)).Ok()) {
    ++counters_.sendErrors;
    if (fields.reply != 0) {
      std::uint8_t none = 0;  // not sent: give the answer back unless a newer one is waiting
      // The exchange succeeds only if the slot still holds 0, so an answer the receive thread
      // stored meanwhile is kept.
      pendingAck_.compare_exchange_strong(none, fields.reply);
    }
    // The short pause keeps a refusing link from being hammered. The packet is not sent again; the
    // frame goes on with the next one.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  }
  ++counters_.packetsSent;
  counters_.bytesSent += length;
  if (fields.hasAudio) ++counters_.audioSamples;
  if (fields.reply != 0) ++counters_.acksSent;
  return true;
}

void BoardSimulator::SendRaw(std::span<const std::uint8_t> bytes, bool foreign) {
  if (!link_->Send(bytes).Ok()) {
    ++counters_.sendErrors;
    return;
  }
  if (foreign) ++counters_.foreignSent;
}

void BoardSimulator::SendInjected() {
  std::deque<std::vector<std::uint8_t>> frames;
  {
    std::lock_guard lock(injectMutex_);
    // Swapping the queue out keeps the lock short: InjectFrame does not wait while these frames
    // are sent.
    frames.swap(injected_);
    hasInjected_ = false;
  }
  for (const auto& frame : frames) SendRaw(frame, true);
}

// Each packet's due time is counted from the start of the schedule, not from the last sleep, so
// oversleeping does not add up. At 720p and 30 fps there are 2 * 721 * 30 = 43260 packets per
// second, about 23 µs each; sleeping only when over 1 ms ahead sends them in groups of roughly 43.
void BoardSimulator::Pace() {
  const int fps = fps_;
  const std::int64_t now = NowNs();
  if (fps != pacedFps_) {
    pacedFps_ = fps;
    paceStartNs_ = now;
    pacedPackets_ = 0;
  }
  // Packets per second of the current geometry; a geometry change only shifts the pace a little
  // until the board falls behind or ahead and starts afresh.
  const double packetsPerSecond = 2.0 * (Layout().height + 1) * fps;
  const auto target = paceStartNs_ + static_cast<std::int64_t>(static_cast<double>(pacedPackets_) *
                                                               1e9 / packetsPerSecond);
  ++pacedPackets_;
  if (target - now > kPaceSlackNs) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(target - now));
  } else if (now - target > kFallBehindNs) {
    // This packet becomes the first of a new schedule, hence the count of 1. Smaller delays are
    // made up by sending without sleep; after a long stall that would be a large burst.
    paceStartNs_ = now;
    pacedPackets_ = 1;
  }
}

bool BoardSimulator::DropByRatio() {
  if (faults_.dropRatio <= 0.0) return false;
  // xorshift64*: cheap, and the same seed gives the same drops.
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const std::uint64_t r = rng_ * 0x2545F4914F6CDD1Dull;
  // The top 53 bits scaled by 2^-53 give an exact double from 0 up to but not including 1, so a
  // ratio of 1 drops every packet.
  return static_cast<double>(r >> 11) * 0x1.0p-53 < faults_.dropRatio;
}

// ---------------------------------------------------------------------------------------------
// Receiving.

void BoardSimulator::ReceiveLoop() {
  while (!stopFlag_) {
    CapturedFrame frame;
    const int result = link_->Next(frame);
    // Timeouts and breaks lead back to the stopFlag_ test, which is how Stop ends this thread. Any
    // other failure ends receiving for good, while the sender keeps streaming.
    if (result == kNextTimeout || result == kNextBreak) continue;
    if (result != kNextFrame) {
      counters_.receiveFailed = true;
      return;
    }
    TakeFrame(frame.bytes);
    // Counted once taken: whoever sees the count also sees what the frame did to the board.
    ++counters_.framesReceived;
  }
}

void BoardSimulator::TakeFrame(std::span<const std::uint8_t> bytes) {
  // The size picks the parser. A frame of a matching size that does not parse falls through to
  // otherFrames.
  if (bytes.size() == kCommandFrameSize) {
    if (auto command = ParseCommandFrame(bytes)) {
      ++counters_.commandFrames;
      if (commands_.Take(*command, bytes)) {
        // A command's first copy acts on the camera; its second is the same command.
        if (command->kind == ParsedCommand::Kind::RegisterWrite) {
          registers_.Write(command->write.bus, command->write.reg, command->write.value);
        } else if (command->kind == ParsedCommand::Kind::Pelco) {
          std::lock_guard lock(lensMutex_);
          AdvanceLens();  // the motion so far ran at the old rates
          lens_.Take(command->pelco);
        }
      }
      return;
    }
  } else if (bytes.size() == kUpgradeFrameSize) {
    if (auto upgrade = ParseUpgradeFrame(bytes)) {
      ++counters_.upgradeFrames;
      const std::uint8_t answer = upgrade_.Take(*upgrade, bytes);
      if (answer != 0 && acknowledging_) {
        // There is one slot for answers: a newer one replaces an answer no packet has carried yet,
        // and the loss is counted. With acknowledging off the upgrade data is still taken, only
        // the answer is withheld.
        if (pendingAck_.exchange(answer) != 0) ++counters_.acksOverwritten;
      }
      return;
    }
  }
  ++counters_.otherFrames;
}

}  // namespace tessaro

// A simulated camera board on the far end of a capture handle: it streams video packets with
// status and audio, decodes command frames and answers the firmware upgrade.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/capture_handle.h"
#include "link/protocol.h"
#include "sim/camera_registers.h"
#include "sim/command_log.h"
#include "sim/lens_head.h"
#include "sim/sensor_model.h"
#include "sim/sim_camera.h"
#include "sim/sim_scene.h"
#include "sim/test_pattern.h"
#include "sim/upgrade_receiver.h"

namespace tessaro {

// Faults the board can be told to make.
struct SimFaults {
  double dropRatio = 0.0;                     // fraction of video packets not sent (0..1)
  std::uint64_t dropSeed = 1;                 // the drops are the same for the same seed
  std::vector<int> dropLeftLines{};           // line numbers whose left-half packet is never sent
  std::vector<int> dropRightLines{};          // line numbers whose right-half packet is never sent
  bool noAck = false;                         // upgrade frames are taken but never acknowledged
  std::vector<std::size_t> foreignLengths{};  // after each frame's line 0, one foreign frame of
                                              // each of these lengths
  std::vector<int> truncateLines{};           // both packets of these line numbers go out cut short
  std::size_t truncateLength = 0;             // bytes kept of a cut packet; 0: halfway between the
                                              // length class's lower bound and the layout's length
};

inline constexpr int kDefaultSimFps = 30;
inline constexpr int kDefaultSimType = 5;  // NT99141
inline constexpr int kDefaultSimVersion = 1;
// Non-zero so that the host sends slider settings; bit 1 set reads as "Alarm Off".
inline constexpr int kDefaultSimFlags = 0x03;

struct SimConfig {
  const VideoLayout* layout = &kLayout720;
  int fps = kDefaultSimFps;  // 0: as fast as the link takes them
  int type = kDefaultSimType;
  int version = kDefaultSimVersion;
  int flags = kDefaultSimFlags;
  int alarmPeriodMs = 0;  // >0: the alarm bit (bit 1 of flags) toggles with this period
  // The 1 kHz tone, one sample in some right-half packets, spread so that 8000 samples go out
  // per second of video (at rate 0 as if at the default rate). Below 8000 right halves per
  // second (720p under 12 fps, 1080p under 8 fps) every right half carries one and the rate
  // falls short.
  bool audio = true;
  AudioSignal audioSignal = AudioSignal::kTone;
  SimFaults faults{};
  // Every frame the same picture, the pattern's frame of this number: the bars stand still and
  // the counter does not count, so that measurements of any two frames agree exactly.
  std::optional<std::uint32_t> stillFrame{};
  // What the camera looks at. The bars (the default here) are the moving pattern above, which
  // no setting changes; any other scene goes through the lens, the sensor and the processing.
  // The programs and front ends start with the chart.
  Scene scene{};
  SimCameraModel sensor{};
  int ptzAddress = -1;  // the Pelco-D address the head answers; -1: every address
};

// How the camera was taken the last frame, for tools and tests.
struct SimCameraStatus {
  std::uint64_t frames = 0;  // frames the camera rendered
  double exposureS = 0;
  int exposureLines = 0;
  double gain = 1;
  LensPosition lens;
  int frameRate = 0;  // what the board sends at now
};

// Counters of the board, readable at any time.
struct SimStats {
  std::uint64_t framesSent = 0;       // whole pictures (lines 0..H) gone out
  std::uint64_t packetsSent = 0;      // video packets handed to the link (cut ones included)
  std::uint64_t bytesSent = 0;        // bytes of those packets
  std::uint64_t packetsDropped = 0;   // video packets left out by a fault
  std::uint64_t foreignSent = 0;      // foreign and injected frames sent
  std::uint64_t sendErrors = 0;       // sends the link refused
  std::uint64_t audioSamples = 0;     // samples carried
  std::uint64_t acksSent = 0;         // packets that carried a non-zero reply byte
  std::uint64_t acksOverwritten = 0;  // an answer replaced one that had not gone out yet
  std::uint64_t framesReceived = 0;   // frames read from the link
  std::uint64_t commandFrames = 0;    // command frame copies among them
  std::uint64_t upgradeFrames = 0;    // upgrade frames among them
  std::uint64_t otherFrames = 0;      // frames that are neither
  bool receiveFailed = false;         // the link gave an error; the receive thread ended
};

class BoardSimulator {
 public:
  // `link` is the board's end; it must outlive the simulator (or at least Stop()).
  BoardSimulator(CaptureHandle* link, const SimConfig& config = {});
  ~BoardSimulator();
  BoardSimulator(const BoardSimulator&) = delete;
  BoardSimulator& operator=(const BoardSimulator&) = delete;

  // Starts the sender and receiver threads. 1 on success, 0 when running already or no link.
  int Start();
  // Stops both threads and waits for them. Safe to call when not running. On an in-process link
  // that waits for room, the host's end must be read or closed for the sender to finish.
  void Stop();
  bool Running() const { return running_; }

  // Changeable while running; geometry and rate take effect at the next frame.
  void SetType(int type) {
    type_ = type;
    registers_.SetType(type);
  }
  void SetVersion(int version) { version_ = version; }
  void SetFlags(int flags) { flags_ = flags; }
  void SetAlarmPeriodMs(int ms) { alarmPeriodMs_ = ms; }
  void SetAudio(bool on) { audio_ = on; }
  void SetAcknowledging(bool on) { acknowledging_ = on; }
  // Suspends the configured faults (false) or brings them back (true, the start state).
  void SetFaultsActive(bool on) { faultsActive_ = on; }
  void SetFps(int fps) { fps_ = fps; }
  void SetLayout(const VideoLayout& layout) { use1080_ = layout.width == kLayout1080.width; }
  int Type() const { return type_; }
  int Version() const { return version_; }
  int Flags() const { return flags_; }
  const VideoLayout& Layout() const { return use1080_ ? kLayout1080 : kLayout720; }

  // Sends `frame` as it is, from the sender thread between two video packets.
  void InjectFrame(std::vector<std::uint8_t> frame);

  const CommandLog& Commands() const { return commands_; }
  CommandLog& Commands() { return commands_; }
  const UpgradeReceiver& Upgrade() const { return upgrade_; }
  UpgradeReceiver& Upgrade() { return upgrade_; }
  SimStats Stats() const;
  SimCameraStatus CameraStatus() const;
  // The camera's registers as the picture sees them (OV10633 groups launched).
  const CameraRegisters& Registers() const { return registers_; }

 private:
  struct Counters {
    std::atomic<std::uint64_t> framesSent{0}, packetsSent{0}, bytesSent{0}, packetsDropped{0},
        foreignSent{0}, sendErrors{0}, audioSamples{0}, acksSent{0}, acksOverwritten{0},
        framesReceived{0}, commandFrames{0}, upgradeFrames{0}, otherFrames{0};
    std::atomic<bool> receiveFailed{false};
  };

  void SendLoop();
  void ReceiveLoop();
  // What one frame from the host does to the board.
  void TakeFrame(std::span<const std::uint8_t> bytes);
  void SendFrame(std::uint32_t frameIndex);
  void RenderCameraFrame(const VideoLayout& layout);
  void AdvanceLens();  // lens_ moved on to now; lensMutex_ held
  // Sends one packet; false when Stop() was asked for.
  bool SendVideoPacket(const VideoLayout& layout, int line, bool rightHalf,
                       std::span<const std::uint8_t> halfLine);
  void SendRaw(std::span<const std::uint8_t> bytes, bool foreign);
  void SendInjected();
  void Pace();
  bool DropByRatio();

  CaptureHandle* link_;
  const SimFaults faults_;
  const std::optional<std::uint32_t> stillFrame_;

  std::atomic<int> type_;
  std::atomic<int> version_;
  std::atomic<int> flags_;
  std::atomic<int> alarmPeriodMs_;
  std::atomic<bool> audio_;
  const AudioSignal audioSignal_;
  std::atomic<bool> acknowledging_;
  std::atomic<bool> faultsActive_{true};
  std::atomic<int> fps_;
  std::atomic<bool> use1080_;
  std::atomic<std::uint8_t> pendingAck_{0};

  std::atomic<bool> stopFlag_{false};
  std::atomic<bool> running_{false};
  std::thread sendThread_;
  std::thread receiveThread_;

  std::mutex injectMutex_;
  std::deque<std::vector<std::uint8_t>> injected_;
  std::atomic<bool> hasInjected_{false};

  // Sender thread only.
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> row_;
  std::uint64_t rng_ = 0;
  std::uint64_t toneIndex_ = 0;
  std::uint64_t audioAccumulator_ = 0;
  std::uint64_t pacedPackets_ = 0;
  int pacedFps_ = 0;
  std::int64_t paceStartNs_ = 0;
  std::int64_t alarmNextNs_ = 0;

  CommandLog commands_;
  UpgradeReceiver upgrade_;

  CameraRegisters registers_;
  mutable std::mutex lensMutex_;
  LensHead lens_;                      // guarded by lensMutex_
  std::int64_t lensAdvancedNs_ = 0;    // when lens_ was last moved on; guarded by lensMutex_
  std::unique_ptr<SimCamera> camera_;  // null with the bars; sender thread only
  std::vector<std::uint8_t> frame_;    // the camera's frame being sent
  mutable std::mutex statusMutex_;
  SimCameraStatus status_;  // guarded by statusMutex_

  Counters counters_;
};

}  // namespace tessaro

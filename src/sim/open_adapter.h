// Opening what the adapter list offers: a real adapter, a capture file, or the simulated board
// on an in-process link.
#pragma once

#include <memory>
#include <string>

#include "link/adapter_list.h"
#include "link/capture_handle.h"
#include "link/capture_replay.h"
#include "sim/board_simulator.h"

namespace tessaro {

// The capture file prefix: "file:PATH" opens PATH read-only.
inline constexpr std::string_view kCaptureFilePrefix = "file:";
// "sim:OPTIONS" opens the simulated board with these options over the ones given.
inline constexpr std::string_view kSimulatedOptionsPrefix = "sim:";

// What the programs start the simulated board with: the default configuration looking at the
// chart (SimConfig's own scene is the bars, for what embeds the board and relies on them).
SimConfig ProgramSimConfig();

// "sim" or "sim:OPTIONS".
bool IsSimulatedAdapterName(std::string_view name);

// The simulated board's options as a comma-separated list over `base`: scene=NAME|FILE.png,
// 720p, 1080p, fps=N, type=N, version=N, flags=N, seed=N, mains=50|60, ptz_address=N, still=N,
// no_audio, audio=tone|ramp, and every sensor model KEY=VALUE. The failure names the item in one
// line.
Result<SimConfig> ParseSimOptions(std::string_view options, SimConfig base);

// Which frames the host's end hands over.
enum class HostEndFrames {
  kIncoming,  // what the board sent: the video path's input
  // Also what this host sends from any program (a real adapter), or every frame of a capture
  // file: what a recording of the whole conversation needs.
  kConversation,
  // Nothing at all: a command that only sends (a real adapter opens without a capture ring).
  kNone,
};

// How the host's end of a real adapter is opened.
struct HostEndOptions {
  HostEndFrames frames = HostEndFrames::kIncoming;
  // The kernel's capture buffer in bytes; 0: the default (kKernelBufferBytes).
  int bufferBytes = 0;
};

// An opened adapter. For the simulated board it also owns the board's end of the link and the
// running simulator; destroying it (or Close) stops the simulator before either end goes.
class OpenedAdapter {
 public:
  OpenedAdapter() = default;
  ~OpenedAdapter() { Close(); }
  OpenedAdapter(OpenedAdapter&&) = default;
  OpenedAdapter& operator=(OpenedAdapter&& other) noexcept;
  OpenedAdapter(const OpenedAdapter&) = delete;
  OpenedAdapter& operator=(const OpenedAdapter&) = delete;

  bool Ok() const { return captureHandle != nullptr; }
  // Stops the simulator, then releases the board's end and the host's end.
  void Close();

  std::unique_ptr<CaptureHandle> captureHandle;  // the host's end; null when the open failed
  std::unique_ptr<BoardSimulator> simulator;     // the simulated board, or null
  std::shared_ptr<CaptureReplay> replay;         // the player of a capture file, or null
  std::string error;                             // why the open failed
  bool permissionDenied = false;                 // the reason is a missing privilege

 private:
  friend OpenedAdapter OpenAdapterByName(const std::string& name, const SimConfig& simConfig,
                                         HostEndOptions host);
  std::unique_ptr<CaptureHandle> boardEnd_;
};

OpenedAdapter OpenAdapter(const AdapterEntry& entry, const SimConfig& simConfig = {});
OpenedAdapter OpenAdapterByName(const std::string& name, const SimConfig& simConfig = {},
                                HostEndOptions host = {});
inline OpenedAdapter OpenAdapterByName(const std::string& name, const SimConfig& simConfig,
                                       HostEndFrames frames) {
  return OpenAdapterByName(name, simConfig, HostEndOptions{.frames = frames});
}

}  // namespace tessaro

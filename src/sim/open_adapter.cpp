// One place that turns an adapter name into an open capture handle.
#include "sim/open_adapter.h"

#include <net/if.h>
#include <sys/stat.h>

#include <charconv>

#include "link/memory_link.h"
#include "link/pcap_capture.h"
#include "link/pcap_file_capture.h"
#include "link/send_only_link.h"

namespace tessaro {

// If the chart cannot be made, the configuration keeps its default scene instead of failing.
SimConfig ProgramSimConfig() {
  SimConfig config;
  auto chart = Scene::Make("chart", config.sensor.seed);
  if (chart) config.scene = std::move(*chart);
  return config;
}

// The bare name must match in full, so a real interface whose name merely begins with the same
// letters is not taken for the simulator.
bool IsSimulatedAdapterName(std::string_view name) {
  return name == kSimulatedAdapterName || name.starts_with(kSimulatedOptionsPrefix);
}

// Works on its own copy of the base, so a refused list hands back no half-changed configuration.
// Items apply from left to right and a later one overrides an earlier one. The scene is built
// after the loop, which makes the order of scene= and seed= irrelevant. An empty list passes the
// base through the final checks.
Result<SimConfig> ParseSimOptions(std::string_view options, SimConfig base) {
  SimConfig c = std::move(base);
  std::string sceneName;
  bool sensorSet = false;
  while (!options.empty()) {
    const auto comma = options.find(',');
    const std::string_view item = options.substr(0, comma);
    options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
    // The remainder is empty after the last item as well, so it takes the comma to tell "fps=5,"
    // from "fps=5". An empty item in the middle, as in "a,,b", ends in the unknown option branch
    // instead.
    if (comma != std::string_view::npos && options.empty())
      return Fail(FailureKind::kInvalid, "sim options end in a comma");
    const auto equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
    // The whole value has to be digits within range: "25x" leaves characters over, and an empty
    // value or one too large for long long is refused too.
    auto number = [&](long long low, long long high) -> std::optional<long long> {
      long long v = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (value.empty() || error != std::errc{} || end != value.data() + value.size() || v < low ||
          v > high)
        return std::nullopt;
      return v;
    };
    auto bad = [&](std::string_view range) {
      return Fail(FailureKind::kInvalid,
                  "sim option " + std::string(item) + ": " + std::string(range));
    };
    if (item == "720p") {
      c.layout = &kLayout720;
    } else if (item == "1080p") {
      c.layout = &kLayout1080;
    } else if (item == "no_audio") {
      c.audio = false;
    } else if (key == "audio") {
      if (value != "tone" && value != "ramp") return bad("tone or ramp");
      c.audioSignal = value == "ramp" ? AudioSignal::kRamp : AudioSignal::kTone;
    } else if (key == "scene") {
      sceneName = std::string(value);
    } else if (key == "fps" || key == "type" || key == "version" || key == "flags" ||
               key == "ptz_address" || key == "still") {
      // A still frame number fills 32 bits, fps stops at 1000 and the remaining keys stay within
      // 0..255. The bound is checked before the narrowing casts below, so none of them can lose
      // bits.
      const long long high = key == "fps" ? 1000 : key == "still" ? 0xFFFFFFFFLL : 255;
      const auto v = number(0, high);
      if (!v) return bad("a whole number 0.." + std::to_string(high));
      if (key == "fps") c.fps = static_cast<int>(*v);
      if (key == "type") c.type = static_cast<int>(*v);
      if (key == "version") c.version = static_cast<int>(*v);
      if (key == "flags") c.flags = static_cast<int>(*v);
      if (key == "ptz_address") c.ptzAddress = static_cast<int>(*v);
      if (key == "still") c.stillFrame = static_cast<std::uint32_t>(*v);
    } else if (key == "mains") {
      // Compared as text, so "50.0" is refused here although the mains_hz key, parsed as a number,
      // takes it.
      if (value != "50" && value != "60") return bad("50 or 60");
      c.sensor.mainsHz = value == "50" ? 50.0 : 60.0;
    } else if (equals != std::string_view::npos) {
      // Any other KEY=VALUE is left to the sensor model, which also words the refusal. This branch
      // has to follow the named keys, or they would be refused as unknown sensor keys.
      if (auto set = SetSensorValue(c.sensor, key, value); !set)
        return Fail(FailureKind::kInvalid, "sim option " + set.Error().reason);
      sensorSet = true;
    } else {
      return Fail(FailureKind::kInvalid,
                  "unknown sim option '" + std::string(item) +
                      "' (scene=NAME, 720p, 1080p, fps=N, type=N, version=N, flags=N, seed=N, "
                      "mains=50|60, ptz_address=N, still=N, no_audio, audio=tone|ramp, or a sensor "
                      "KEY=VALUE)");
    }
  }
  // A still frame without a scene in the list selects the bars, whatever scene the base had.
  if (c.stillFrame && sceneName.empty()) sceneName = "bars";
  if (!sceneName.empty() || sensorSet) {
    // A new seed also gives the surround its own texture.
    auto scene = Scene::Make(sceneName.empty() ? c.scene.Name() : sceneName, c.sensor.seed);
    if (!scene) return Fail(FailureKind::kInvalid, "sim option scene: " + scene.Error().reason);
    // Replaced after Make has succeeded; until then the old scene is still needed for its name.
    c.scene = std::move(*scene);
  }
  // Tests the scene that results, so "scene=chart,still=5" is refused in either order.
  if (c.stillFrame && c.scene.Kind() != SceneKind::kBars)
    return Fail(FailureKind::kInvalid, "sim option still is for the bars scene");
  return c;
}

// Closes what this object holds before taking over the other's members. Assigning member by member
// would free the old host end while the old simulator was still running. The self check keeps
// Close from destroying the very members about to be moved.
OpenedAdapter& OpenedAdapter::operator=(OpenedAdapter&& other) noexcept {
  if (this != &other) {
    Close();
    captureHandle = std::move(other.captureHandle);
    simulator = std::move(other.simulator);
    replay = std::move(other.replay);
    boardEnd_ = std::move(other.boardEnd_);
    error = std::move(other.error);
    permissionDenied = other.permissionDenied;
  }
  return *this;
}

// The simulator goes before the board's end because it was built on a raw pointer to it. A second
// call finds null pointers and does nothing, so an explicit Close before the destructor is fine.
// The error text and the permission flag stay readable.
void OpenedAdapter::Close() {
  if (simulator) simulator->Stop();
  simulator.reset();
  boardEnd_.reset();
  captureHandle.reset();
  replay.reset();
}

// A simulated entry opens under the bare name, so the given configuration is used without option
// parsing.
OpenedAdapter OpenAdapter(const AdapterEntry& entry, const SimConfig& simConfig) {
  return OpenAdapterByName(entry.simulated ? std::string(kSimulatedAdapterName) : entry.name,
                           simConfig);
}

// Tries the simulator first, then a regular capture file, then libpcap or the send-only link. A
// failure is reported through the error text with a null capture handle, which is what Ok tests.
// The host options do not affect the simulated board, and the buffer size matters just to a live
// capture.
OpenedAdapter OpenAdapterByName(const std::string& name, const SimConfig& simConfig,
                                HostEndOptions host) {
  const HostEndFrames frames = host.frames;
  OpenedAdapter opened;
  if (IsSimulatedAdapterName(name)) {
    SimConfig config = simConfig;
    if (name.starts_with(kSimulatedOptionsPrefix)) {
      auto parsed =
          ParseSimOptions(std::string_view(name).substr(kSimulatedOptionsPrefix.size()), simConfig);
      if (!parsed) {
        opened.error = parsed.Error().reason;
        return opened;
      }
      config = std::move(*parsed);
    }
    MemoryLinkEnds ends = CreateMemoryLink();
    // Stored before the simulator is built on its raw pointer. Moving the OpenedAdapter moves the
    // owning pointer, not the link end itself, so that raw pointer stays valid.
    opened.boardEnd_ = std::move(ends.board);
    opened.simulator = std::make_unique<BoardSimulator>(opened.boardEnd_.get(), config);
    if (opened.simulator->Start() != 1) {
      opened.error = "the simulated board did not start";
      // Same order as in Close: the simulator first, then the end it points to. The host's end
      // goes with the local variable on return.
      opened.simulator.reset();
      opened.boardEnd_.reset();
      return opened;
    }
    opened.captureHandle = std::move(ends.host);
    return opened;
  }
  const bool conversation = frames == HostEndFrames::kConversation;
  // An adapter that is not there is named as such before any question of privilege, which is
  // what libpcap would answer first without the capability.
  if (!name.starts_with(kCaptureFilePrefix) && ::if_nametoindex(name.c_str()) == 0) {
    opened.error = "no such adapter: " + name + " ('tessaro-cli adapters' lists them)";
    return opened;
  }
  // A regular capture file plays back with a player that can seek; a FIFO or standard input
  // is read as it comes.
  if (name.starts_with(kCaptureFilePrefix)) {
    const std::string path = name.substr(kCaptureFilePrefix.size());
    struct stat info {};
    // A path that cannot be examined falls through to OpenPcapFile below, which then supplies the
    // outcome. stat follows symbolic links, so a link to a regular file gets the seekable player
    // too.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      Result<std::shared_ptr<CaptureReplay>> replay = CaptureReplay::Open(path, conversation);
      if (!replay.Ok()) {
        opened.error = replay.Reason();
        return opened;
      }
      // The player is kept beside the handle made from it, so the caller can control the playback
      // while reading frames.
      opened.replay = *replay;
      opened.captureHandle = opened.replay->MakeHandle(name);
      return opened;
    }
  }
  PcapOptions options;
  options.outgoingToo = conversation;
  options.bufferBytes = host.bufferBytes;
  // The file prefix is tested first, so kNone selects the send-only link just for a real adapter;
  // a file opened with it yields the board's frames, as with kIncoming.
  OpenResult result = name.starts_with(kCaptureFilePrefix)
                          ? OpenPcapFile(name.substr(kCaptureFilePrefix.size()),
                                         conversation ? FileFrames::kAll : FileFrames::kBoardOnly)
                      : frames == HostEndFrames::kNone ? OpenSendOnlyLink(name)
                                                       : OpenPcapCapture(name, options);
  opened.captureHandle = std::move(result.handle);
  opened.error = std::move(result.error);
  opened.permissionDenied = result.permissionDenied;
  return opened;
}

}  // namespace tessaro

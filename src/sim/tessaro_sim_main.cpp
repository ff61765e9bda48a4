// tessaro-sim: the simulated camera board on a real network interface.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/adapter_list.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"

namespace {

using namespace tessaro;

constexpr const char* kUsage =
    "usage: tessaro-sim [options] INTERFACE\n"
    "Streams video packets as a camera board would on INTERFACE and answers what the host sends.\n"
    "  --720p | --1080p | --geometry WxH   picture size (default 1280x720)\n"
    "  --fps N             frames per second, 0 = as fast as possible (default 30)\n"
    "  --type N            camera type code (default 5)\n"
    "  --version N         firmware version (default 1)\n"
    "  --flags N           status flags (default 0x03)\n"
    "  --alarm-period MS   toggle the alarm bit every MS milliseconds\n"
    "  --no-audio          no tone in the packets\n"
    "  --drop-ratio R      leave out this fraction of video packets (0..1)\n"
    "  --drop-seed N       seed of those drops (default 1)\n"
    "  --drop-left LINES   never send the left half of these line numbers (e.g. 5,9,10)\n"
    "  --drop-right LINES  never send the right half of these line numbers\n"
    "  --truncate LINES    send both packets of these line numbers cut short\n"
    "  --truncate-length N bytes kept of a cut packet\n"
    "  --foreign LENGTHS   after each frame's line 0, send foreign frames of these lengths\n"
    "  --no-ack            never acknowledge upgrade frames\n"
    "  --expect-image FILE report whether an upgrade delivers exactly this file\n"
    "  --seconds N         stop after N seconds (default: run until interrupted)\n"
    "  --log               print every command received\n";

std::atomic<bool> interrupted{false};

extern "C" void OnSignal(int) { interrupted = true; }

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseRatio(std::string_view text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(std::string(text), &used);
    if (used != text.size() || value < 0.0 || value > 1.0) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

template <typename T>
std::optional<std::vector<T>> ParseList(std::string_view text) {
  std::vector<T> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto item = ParseNumber<T>(text.substr(0, comma));
    if (!item) return std::nullopt;
    out.push_back(*item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

struct Options {
  std::string interface;
  SimConfig config;
  int seconds = 0;
  bool log = false;
  std::string expectImage;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "tessaro-sim: %s\n", message.c_str());
  return 1;
}

// Fills `options`; on a bad command line returns the exit status (non-zero) to end with.
int ParseOptions(int argc, char** argv, Options& options) {
  SimConfig& c = options.config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    auto bad = [&](std::string_view what) {
      return Fail("bad or missing value for " + std::string(what) + " (see --help)");
    };
    auto number = [&](auto& target) -> bool {
      using T = std::remove_reference_t<decltype(target)>;
      const auto text = value();
      const auto parsed = text ? ParseNumber<T>(*text) : std::nullopt;
      if (!parsed || *parsed < 0) return false;
      target = *parsed;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--720p") {
      c.layout = &kLayout720;
    } else if (arg == "--1080p") {
      c.layout = &kLayout1080;
    } else if (arg == "--geometry") {
      const auto text = value();
      if (text == "1280x720") c.layout = &kLayout720;
      else if (text == "1920x1080") c.layout = &kLayout1080;
      else return Fail("--geometry takes 1280x720 or 1920x1080");
    } else if (arg == "--fps") {
      if (!number(c.fps)) return bad(arg);
    } else if (arg == "--type") {
      if (!number(c.type) || c.type > 255) return bad(arg);
    } else if (arg == "--version") {
      if (!number(c.version) || c.version > 255) return bad(arg);
    } else if (arg == "--flags") {
      if (!number(c.flags) || c.flags > 255) return bad(arg);
    } else if (arg == "--alarm-period") {
      if (!number(c.alarmPeriodMs)) return bad(arg);
    } else if (arg == "--no-audio") {
      c.audio = false;
    } else if (arg == "--drop-ratio") {
      const auto text = value();
      const auto ratio = text ? ParseRatio(*text) : std::nullopt;
      if (!ratio) return bad(arg);
      c.faults.dropRatio = *ratio;
    } else if (arg == "--drop-seed") {
      if (!number(c.faults.dropSeed)) return bad(arg);
    } else if (arg == "--drop-left" || arg == "--drop-right" || arg == "--truncate") {
      const auto text = value();
      auto lines = text ? ParseList<int>(*text) : std::nullopt;
      if (!lines) return bad(arg);
      (arg == "--drop-left" ? c.faults.dropLeftLines
                            : arg == "--drop-right" ? c.faults.dropRightLines
                                                    : c.faults.truncateLines) = std::move(*lines);
    } else if (arg == "--truncate-length") {
      if (!number(c.faults.truncateLength)) return bad(arg);
    } else if (arg == "--foreign") {
      const auto text = value();
      auto lengths = text ? ParseList<std::size_t>(*text) : std::nullopt;
      if (!lengths) return bad(arg);
      c.faults.foreignLengths = std::move(*lengths);
    } else if (arg == "--no-ack") {
      c.faults.noAck = true;
    } else if (arg == "--expect-image") {
      const auto text = value();
      if (!text) return bad(arg);
      options.expectImage = *text;
    } else if (arg == "--seconds") {
      if (!number(options.seconds)) return bad(arg);
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg.starts_with("-")) {
      return Fail("unknown option " + std::string(arg) + " (see --help)");
    } else if (options.interface.empty()) {
      options.interface = arg;
    } else {
      return Fail("more than one interface given");
    }
  }
  if (options.interface.empty()) return Fail("no interface given (see --help)");
  return 0;
}

void PrintCommand(const CommandRecord& r) {
  const char* pairing = r.Paired() ? "" : (r.sawFirst ? " (strobe 0x00 copy missing)" : " (strobe 0xFF copy missing)");
  if (r.kind == CommandRecord::Kind::RegisterWrite) {
    std::printf("register write: bus 0x%02X reg 0x%04X = 0x%02X%s\n", r.write.bus, r.write.reg,
                r.write.value, pairing);
  } else {
    std::printf("pelco-d: addr %u cmd 0x%02X 0x%02X data 0x%02X 0x%02X%s%s\n", r.pelco.address,
                r.pelco.command1, r.pelco.command2, r.pelco.data1, r.pelco.data2,
                r.checksumOk ? "" : " (bad checksum)", pairing);
  }
  std::fflush(stdout);
}

void PrintSummary(const BoardSimulator& sim, double seconds) {
  const SimStats s = sim.Stats();
  std::printf("sent: %llu frames, %llu packets (%.1f MB), %.0f packets/s; %llu left out, %llu foreign, "
              "%llu send errors, %llu audio samples\n",
              static_cast<unsigned long long>(s.framesSent),
              static_cast<unsigned long long>(s.packetsSent), static_cast<double>(s.bytesSent) / 1e6,
              seconds > 0 ? static_cast<double>(s.packetsSent) / seconds : 0.0,
              static_cast<unsigned long long>(s.packetsDropped),
              static_cast<unsigned long long>(s.foreignSent),
              static_cast<unsigned long long>(s.sendErrors),
              static_cast<unsigned long long>(s.audioSamples));
  const CommandLog& log = sim.Commands();
  std::printf("received: %llu frames; %zu register writes, %zu Pelco-D messages, %zu unpaired, "
              "%llu upgrade frames, %llu other\n",
              static_cast<unsigned long long>(s.framesReceived), log.RegisterWrites().size(),
              log.PelcoMessages().size(), log.UnpairedCount(),
              static_cast<unsigned long long>(s.upgradeFrames),
              static_cast<unsigned long long>(s.otherFrames));
  for (std::uint8_t bus : {std::uint8_t{0x54}, std::uint8_t{0x60}}) {
    const auto registers = log.Registers(bus);
    if (!registers.empty()) std::printf("registers at bus 0x%02X: %zu set\n", bus, registers.size());
  }
  const UpgradeReport u = sim.Upgrade().Report();
  if (u.state != UpgradeState::Idle) {
    const char* state = u.state == UpgradeState::Complete ? "complete"
                        : u.state == UpgradeState::Receiving ? "receiving"
                                                             : "starting";
    std::printf("upgrade: %s, %d of %d blocks, %zu bytes, %s", state, u.blocksReceived,
                u.blockCount, u.imageLength, u.errors.empty() ? "no errors" : "errors:");
    for (const auto& e : u.errors) std::printf(" [%s]", e.c_str());
    if (u.matchesExpected) std::printf(", image %s", *u.matchesExpected ? "matches" : "differs");
    std::printf("\n");
  }
  if (s.receiveFailed) std::printf("the interface stopped delivering frames\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status != 0) return status < 0 ? 0 : status;

  OpenResult opened = OpenBoardCapture(options.interface);
  if (!opened.handle) {
    if (opened.permissionDenied) {
      return Fail(options.interface + ": permission denied (needs CAP_NET_RAW: run as root or setcap cap_net_raw=eip on tessaro-sim)");
    }
    return Fail("cannot open " + opened.error);
  }
  const VideoLayout& layout = *options.config.layout;
  if (layout.width == kLayout1080.width) {
    const int mtu = InterfaceMtu(options.interface);
    if (mtu >= 0 && mtu < kMtuFor1080p) {
      std::fprintf(stderr, "tessaro-sim: warning: %s has MTU %d; 1080p packets need %d\n",
                   options.interface.c_str(), mtu, kMtuFor1080p);
    }
  }

  BoardSimulator sim(opened.handle.get(), options.config);
  if (!options.expectImage.empty()) {
    std::ifstream file(options.expectImage, std::ios::binary);
    if (!file) return Fail("cannot read " + options.expectImage);
    sim.Upgrade().ExpectImage({std::istreambuf_iterator<char>(file), {}});
  }
  if (options.log) sim.Commands().SetObserver(PrintCommand);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("tessaro-sim on %s: %dx%d, %d fps, type %d, version %d, flags 0x%02X\n",
              options.interface.c_str(), layout.width, layout.height, options.config.fps,
              options.config.type, options.config.version, options.config.flags);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  sim.Start();
  while (!interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (options.seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.seconds)) break;
    if (sim.Stats().receiveFailed) break;
  }
  sim.Stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PrintSummary(sim, seconds);
  return sim.Stats().receiveFailed ? 2 : 0;
}

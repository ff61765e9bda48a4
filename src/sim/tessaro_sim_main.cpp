// tessaro-sim: the simulated camera board on a real network interface.
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "link/adapter_list.h"
#include "link/privilege_hint.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"
#include "tessaro_version.h"

namespace {

using namespace tessaro;

// Turns the command line into a board configuration, opens the named interface and runs a
// BoardSimulator on it until a signal, the time limit or a receive failure ends it. ParseOptions
// does all the checking of values first, including reading the expected image and building the
// scene, so a wrong command line ends with status 2 before the interface is touched. main then
// opens the capture, hands the simulator its expected image and log observer, and only after that
// starts it. The main thread just polls while the simulator runs; the totals are printed once it
// has stopped.
constexpr const char* kUsage =
    "usage: tessaro-sim [options] INTERFACE\n"
    "       tessaro-sim --help | --version\n"
    "Streams video packets as a camera board would on INTERFACE and answers what the host sends.\n"
    "  --720p | --1080p | --geometry WxH   picture size (default 1280x720)\n"
    "  --fps N             frames per second 0..1000, 0 = as fast as possible (default 30)\n"
    "  --type N            camera type code 0..255 (default 5)\n"
    "  --firmware-version N\n"
    "                      firmware version 0..255 (default 1); '--version N' works too\n"
    "  --flags N           status flags 0..255 (default 0x03)\n"
    "  --alarm-period MS   toggle the alarm bit every MS milliseconds (up to 3600000)\n"
    "  --no-audio          no tone in the packets\n"
    "  --audio tone|ramp   the tone (default), or a ramp counting up by one a sample\n"
    "  --scene NAME|FILE.png\n"
    "                      what the camera looks at: chart (default), bars (the moving colour\n"
    "                      bars, which no setting changes), flat, dark, edge, or a PNG file\n"
    "  --sensor KEY=VALUE[,KEY=VALUE...]\n"
    "                      the sensor model's values (see --print-model for the keys)\n"
    "  --seed N            seed of the noise and the fixed-pattern maps (default 1)\n"
    "  --mains 50|60       the room's mains frequency; its light flickers at twice it\n"
    "  --ptz-address N     the Pelco-D address the head answers 0..255 (default: every one)\n"
    "  --print-model       print the model's values as one JSON object and exit\n"
    "  --still N           the bars only: every frame the same picture, the pattern's frame N\n"
    "  --drop-ratio R      leave out this fraction of video packets (0..1)\n"
    "  --drop-seed N       seed of those drops (default 1)\n"
    "  --drop-left LINES   never send the left half of these line numbers 0..1080 (e.g. 5,9,10)\n"
    "  --drop-right LINES  never send the right half of these line numbers\n"
    "  --truncate LINES    send both packets of these line numbers cut short\n"
    "  --truncate-length N bytes kept of a cut packet, 1..2005\n"
    "  --foreign LENGTHS   after each frame's line 0, send foreign frames of these lengths\n"
    "                      (1..65535 bytes each)\n"
    "  --no-ack            never acknowledge upgrade frames\n"
    "  --expect-image FILE report whether an upgrade delivers exactly this file (a regular\n"
    "                      file of at most 4194240 bytes, what 65535 blocks carry)\n"
    "  --seconds N         stop after N seconds (default: run until interrupted)\n"
    "  --log               print every command received\n"
    "  --help              print this text and exit\n"
    "  --version           print the program's version and exit\n"
    "Numbers are decimal or 0x hexadecimal. Exit status: 0 done, 1 the board could not run,\n"
    "2 the command line was wrong (one line on stderr says why).\n";

// Set by the signal handler and polled by main's loop. It is atomic because the signal may be
// delivered on a different thread from the one that reads it.
std::atomic<bool> interrupted{false};

// Only sets the flag: printing or stopping the simulator is not allowed inside a signal handler,
// so main does both after its loop has seen the flag.
extern "C" void OnSignal(int) { interrupted = true; }

// Exit status: the board could not run, or the command line was wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Ranges of the options: what a board sends (line numbers 0..1080, packets up to the 1080p
// layout) and what a capture carries (frames up to 65535 bytes).
constexpr long long kMaxFps = 1000;
// One hour.
constexpr long long kMaxAlarmPeriodMs = 3'600'000;
// 365 days, or 31,536,000 seconds, which still fits the int that holds it in Options.
constexpr long long kMaxSeconds = 86'400LL * 365;
constexpr long long kMaxLineNumber = kLayout1080.height;
// One byte less than the shortest full 1080p packet, so at that size a cut packet is always too
// short. The limit stays the same when 720p is chosen.
constexpr long long kMaxTruncateLength = static_cast<long long>(kLayout1080.minLength) - 1;
constexpr long long kMaxForeignLength = 65'535;
// The largest image an upgrade can describe: 65535 blocks of 64 bytes.
constexpr std::size_t kMaxImageBytes = 0xFFFF * kUpgradeBlockSize;

// A whole number, decimal or 0x hexadecimal, the whole text and nothing else.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  // Base 10 unless the text has a 0x prefix, which is removed here because from_chars does not
  // accept it: "0x1F" is read as "1F" in base 16 and gives 31.
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end must be the end of the text, so "12a" is refused although 12 was read from it. A
  // number too large for T comes back as an error instead of wrapping, and a bare "0x" has nothing
  // left after its prefix and is refused too.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A fraction 0..1, the whole text: not NaN, not infinite, no spaces.
std::optional<double> ParseRatio(std::string_view text) {
  double value = 0;
  // from_chars ignores the locale, so the decimal sign is a point wherever the program runs.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // from_chars reads "nan" and "inf" as valid numbers. NaN would pass both range tests, since
  // every ordered comparison with it is false, so it has to be refused by isfinite.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) return std::nullopt;
  return value;
}

// A comma-separated list of whole numbers, each within [min, max]. One bad item refuses the whole
// list; order and duplicates are kept. The caller's limits must fit T, because the items are
// checked as long long and then narrowed.
template <typename T>
std::optional<std::vector<T>> ParseList(std::string_view text, long long min, long long max) {
  std::vector<T> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // Without a further comma the position is npos, and substr then takes the rest of the text as
    // the last item. An empty item, as in "5,,9", fails in ParseNumber.
    const auto item = ParseNumber<long long>(text.substr(0, comma));
    if (!item || *item < min || *item > max) return std::nullopt;
    out.push_back(static_cast<T>(*item));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;  // a trailing comma
  }
  // Reached with nothing only when the text was empty from the start, so an option given "" is an
  // error and not an empty list.
  if (out.empty()) return std::nullopt;
  return out;
}

// The result of the command line: the board's own settings are in config, the rest steers this
// program. An absent expectedImage means no comparison was asked for, while an empty file gives a
// present image of zero bytes.
struct Options {
  std::string interface;
  SimConfig config;
  int seconds = 0;
  bool log = false;
  std::optional<std::vector<std::uint8_t>> expectedImage;
  std::string scene;  // empty: the chart (the bars with --still)
  bool printModel = false;
};

// Prints one line on stderr and hands the status back, so a caller can report and leave in a
// single return statement.
int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "tessaro-sim: %s\n", message.c_str());
  return status;
}

// The image an upgrade should deliver: a regular file no longer than an upgrade can carry.
// Empty text on success, else why not.
std::string ReadExpectedImage(const std::string& path, std::vector<std::uint8_t>& image) {
  // The size is asked of the open descriptor and not of the path, so it belongs to the very file
  // that is read. It is checked before the buffer is allocated. On failure the image may be partly
  // filled and the caller must not use it.
  std::string why;
  const int fd = OpenRegularFileDescriptor(path, &why);
  if (fd < 0) return why;
  struct stat info {};
  std::string result;
  if (::fstat(fd, &info) != 0) {
    result = ErrorText(errno);
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxImageBytes) {
    result = "is " + std::to_string(info.st_size) + " bytes; an upgrade carries at most " +
             std::to_string(kMaxImageBytes);
  } else {
    image.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < image.size()) {
      // A read may deliver less than was asked for, so the loop goes on from where it stopped. An
      // interrupted read is repeated; reading 0 bytes before the expected size means that the file
      // has become shorter since fstat.
      const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = n < 0 ? ErrorText(errno) : "changed while it was read";
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return result;
}

// The options that consume the following argument. An option that takes a value must be listed
// here as well as handled in ParseOptions; otherwise its text stays empty and the value is taken
// for the next option or the interface.
constexpr std::string_view kValueOptions[] = {
    "--geometry",        "--fps",         "--type",         "--firmware-version",
    "--version",         "--flags",       "--alarm-period", "--drop-ratio",
    "--drop-seed",       "--drop-left",   "--drop-right",   "--truncate",
    "--truncate-length", "--foreign",     "--expect-image", "--seconds",
    "--still",           "--scene",       "--sensor",       "--seed",
    "--mains",           "--ptz-address", "--audio"};

// Fills `options`; returns -1 after --help or --version, 0 to run, else the exit status of a
// bad command line.
int ParseOptions(int argc, char** argv, Options& options) {
  SimConfig& c = options.config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --version followed by a number is the firmware version, as before that option had its own
    // name; otherwise it asks for the program's version.
    if (arg == "--version" && (i + 1 >= argc || !ParseNumber<long long>(argv[i + 1]))) {
      std::printf("tessaro-sim %.*s\n", static_cast<int>(kTessaroVersion.size()),
                  kTessaroVersion.data());
      return -1;
    }
    const bool takesValue = std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) !=
                            std::end(kValueOptions);
    if (takesValue && i + 1 >= argc)
      return Fail(std::string(arg) + " needs a value (see --help)", kExitUsage);
    // The view points into argv, which lives as long as the program. The index then steps over the
    // value, so that it is not read as an argument itself; a value may therefore begin with a
    // dash.
    const std::string_view text = takesValue ? std::string_view(argv[i + 1]) : std::string_view();
    if (takesValue) ++i;
    auto bad = [&](std::string_view range) {
      return Fail("bad value for " + std::string(arg) + ": '" + std::string(text) + "' (" +
                      std::string(range) + ")",
                  kExitUsage);
    };
    // A whole number within [min, max] into `target`.
    auto number = [&](auto& target, long long min, long long max) {
      // Parsed as long long and checked before the cast, so that a value too large for the target
      // is refused and not wrapped: 256 would become 0 in an 8-bit target. On failure the target
      // keeps its old value.
      const auto parsed = ParseNumber<long long>(text);
      if (!parsed || *parsed < min || *parsed > max) return false;
      target = static_cast<std::remove_reference_t<decltype(target)>>(*parsed);
      return true;
    };
    // Builds the error's text from limits passed in by the caller, which must be the same ones it
    // gave to number.
    auto range = [](long long min, long long max) {
      return "a whole number " + std::to_string(min) + ".." + std::to_string(max);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--720p") {
      c.layout = &kLayout720;
    } else if (arg == "--1080p") {
      c.layout = &kLayout1080;
    } else if (arg == "--geometry") {
      if (text == "1280x720")
        c.layout = &kLayout720;
      else if (text == "1920x1080")
        c.layout = &kLayout1080;
      else
        return bad("1280x720 or 1920x1080");
    } else if (arg == "--fps") {
      if (!number(c.fps, 0, kMaxFps)) return bad(range(0, kMaxFps));
    } else if (arg == "--type") {
      if (!number(c.type, 0, 255)) return bad(range(0, 255));
    } else if (arg == "--firmware-version" || arg == "--version") {
      if (!number(c.version, 0, 255)) return bad(range(0, 255));
    } else if (arg == "--flags") {
      if (!number(c.flags, 0, 255)) return bad(range(0, 255));
    } else if (arg == "--alarm-period") {
      if (!number(c.alarmPeriodMs, 0, kMaxAlarmPeriodMs)) return bad(range(0, kMaxAlarmPeriodMs));
    } else if (arg == "--no-audio") {
      c.audio = false;
    } else if (arg == "--still") {
      // Read into a local first, so stillFrame is set only by a valid value. After the loop it
      // also decides the default scene.
      std::uint32_t frame = 0;
      if (!number(frame, 0, 0xFFFFFFFF)) return bad(range(0, 0xFFFFFFFF));
      c.stillFrame = frame;
    } else if (arg == "--drop-ratio") {
      const auto ratio = ParseRatio(text);
      if (!ratio) return bad("a fraction 0..1");
      c.faults.dropRatio = *ratio;
    } else if (arg == "--drop-seed") {
      // Parsed directly as 64-bit unsigned: number goes through long long, which would refuse the
      // upper half of the seeds.
      const auto seed = ParseNumber<std::uint64_t>(text);
      if (!seed) return bad("a whole number 0..18446744073709551615");
      c.faults.dropSeed = *seed;
    } else if (arg == "--drop-left" || arg == "--drop-right" || arg == "--truncate") {
      // The three options share one syntax, and the conditional below picks the vector to assign.
      // A repeated option replaces its earlier list and does not add to it.
      auto lines = ParseList<int>(text, 0, kMaxLineNumber);
      if (!lines)
        return bad("line numbers 0.." + std::to_string(kMaxLineNumber) + ", comma-separated");
      (arg == "--drop-left"    ? c.faults.dropLeftLines
       : arg == "--drop-right" ? c.faults.dropRightLines
                               : c.faults.truncateLines) = std::move(*lines);
    } else if (arg == "--truncate-length") {
      if (!number(c.faults.truncateLength, 1, kMaxTruncateLength)) {
        return bad(range(1, kMaxTruncateLength));
      }
    } else if (arg == "--foreign") {
      auto lengths = ParseList<std::size_t>(text, 1, kMaxForeignLength);
      if (!lengths)
        return bad("frame lengths 1.." + std::to_string(kMaxForeignLength) + ", comma-separated");
      c.faults.foreignLengths = std::move(*lengths);
    } else if (arg == "--no-ack") {
      c.faults.noAck = true;
    } else if (arg == "--expect-image") {
      std::vector<std::uint8_t> image;
      // The file is read while the options are parsed, so an unreadable or oversized one counts as
      // a wrong command line.
      if (const std::string why = ReadExpectedImage(std::string(text), image); !why.empty()) {
        return Fail("--expect-image " + std::string(text) + ": " + why, kExitUsage);
      }
      options.expectedImage = std::move(image);
    } else if (arg == "--seconds") {
      if (!number(options.seconds, 0, kMaxSeconds)) return bad(range(0, kMaxSeconds));
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg == "--audio") {
      if (text != "tone" && text != "ramp") return bad("tone or ramp");
      c.audioSignal = text == "ramp" ? AudioSignal::kRamp : AudioSignal::kTone;
    } else if (arg == "--scene") {
      options.scene = std::string(text);
    } else if (arg == "--sensor") {
      // Changes the sensor model in place. --seed and --mains write to the same model, so where
      // two options touch the same value the later one wins.
      if (auto set = SetSensorValues(c.sensor, text); !set)
        return Fail("--sensor: " + set.Error().reason, kExitUsage);
    } else if (arg == "--seed") {
      const auto seed = ParseNumber<std::uint64_t>(text);
      if (!seed) return bad("a whole number 0..18446744073709551615");
      c.sensor.seed = *seed;
    } else if (arg == "--mains") {
      if (text == "50" || text == "60")
        c.sensor.mainsHz = text == "50" ? 50.0 : 60.0;
      else
        return bad("50 or 60");
    } else if (arg == "--ptz-address") {
      if (!number(c.ptzAddress, 0, 255)) return bad(range(0, 255));
    } else if (arg == "--print-model") {
      options.printModel = true;
    } else if (arg.starts_with("-")) {
      // Must stay behind all known options, as it catches whatever else starts with a dash. What
      // is left after it can only be the interface name.
      return Fail("unknown option " + std::string(arg) + " (see --help)", kExitUsage);
    } else if (options.interface.empty()) {
      options.interface = arg;
    } else {
      return Fail("more than one interface given", kExitUsage);
    }
  }
  // Checks that involve two options wait until the loop is over, because the options may come in
  // any order.
  if (c.stillFrame && !options.scene.empty() && options.scene != "bars")
    return Fail("--still is for the bars scene, not '" + options.scene + "'", kExitUsage);
  const std::string sceneName =
      !options.scene.empty() ? options.scene : (c.stillFrame ? "bars" : "chart");
  // Made only now, since --seed may follow --scene and the seed fixes the grey blocks around the
  // chart. A PNG scene is read and decoded here, so a missing or broken file is reported as a
  // usage error.
  auto scene = Scene::Make(sceneName, c.sensor.seed);
  if (!scene) return Fail("--scene: " + scene.Error().reason, kExitUsage);
  c.scene = std::move(*scene);
  // Comes before the interface check, so the model can be printed without naming one. The picture
  // height is passed along, so --720p and --1080p count here too.
  if (options.printModel) {
    std::printf("%s\n", CameraModelJson(c.sensor, c.layout->height).c_str());
    return -1;
  }
  if (options.interface.empty()) return Fail("no interface given (see --help)", kExitUsage);
  return 0;
}

// Called for each command when --log is given. A command is expected as two copies, with strobe
// 0xFF and with 0x00; if only one came, the line names the missing one.
void PrintCommand(const CommandRecord& r) {
  const char* pairing =
      r.Paired() ? ""
                 : (r.sawFirst ? " (strobe 0x00 copy missing)" : " (strobe 0xFF copy missing)");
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
  // One snapshot of the counters, so that the figures printed below belong together.
  const SimStats s = sim.Stats();
  std::printf(
      "sent: %llu frames, %llu packets (%.1f MB), %.0f packets/s; %llu left out, %llu foreign, "
      "%llu send errors, %llu audio samples\n",
      static_cast<unsigned long long>(s.framesSent), static_cast<unsigned long long>(s.packetsSent),
      static_cast<double>(s.bytesSent) / 1e6,
      seconds > 0 ? static_cast<double>(s.packetsSent) / seconds : 0.0,
      static_cast<unsigned long long>(s.packetsDropped),
      static_cast<unsigned long long>(s.foreignSent), static_cast<unsigned long long>(s.sendErrors),
      static_cast<unsigned long long>(s.audioSamples));
  const CommandLog& log = sim.Commands();
  std::printf(
      "received: %llu frames; %zu register writes, %zu Pelco-D messages, %zu unpaired, "
      "%llu upgrade frames, %llu other\n",
      static_cast<unsigned long long>(s.framesReceived), log.RegisterWrites().size(),
      log.PelcoMessages().size(), log.UnpairedCount(),
      static_cast<unsigned long long>(s.upgradeFrames),
      static_cast<unsigned long long>(s.otherFrames));
  // Only these two bus addresses are listed. A write to another bus still counts in the total of
  // register writes above. The elements are typed so that the loop variable needs no narrowing.
  for (std::uint8_t bus : {std::uint8_t{0x54}, std::uint8_t{0x60}}) {
    const auto registers = log.Registers(bus);
    if (!registers.empty())
      std::printf("registers at bus 0x%02X: %zu set\n", bus, registers.size());
  }
  const UpgradeReport u = sim.Upgrade().Report();
  // Idle means no upgrade was begun, and the summary then leaves the line out.
  if (u.state != UpgradeState::Idle) {
    const char* state = u.state == UpgradeState::Complete    ? "complete"
                        : u.state == UpgradeState::Receiving ? "receiving"
                                                             : "starting";
    std::printf("upgrade: %s, %d of %d blocks, %zu bytes, %s", state, u.blocksReceived,
                u.blockCount, u.imageLength, u.errors.empty() ? "no errors" : "errors:");
    for (const auto& e : u.errors) std::printf(" [%s]", e.c_str());
    // Holds a value only when there is a comparison to report; otherwise the line says nothing of
    // the image.
    if (u.matchesExpected) std::printf(", image %s", *u.matchesExpected ? "matches" : "differs");
    std::printf("\n");
  }
  if (s.receiveFailed) std::printf("the interface stopped delivering frames\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is printed, also into a file or a pipe: the log is watched as it grows.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  // A negative status means that --help, --version or --print-model has done its work, which is
  // success for the shell. A positive one is the exit status itself.
  if (const int status = ParseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;

  // An interface that is not there is named as such before any question of privilege.
  if (::if_nametoindex(options.interface.c_str()) == 0) {
    return Fail("cannot open " + options.interface + ": no such adapter", kExitFailure);
  }
  OpenResult opened = OpenBoardCapture(options.interface);
  if (!opened.handle) {
    if (opened.permissionDenied) {
      // The same hint, with this program's full path, as every program of the tool gives.
      return Fail(options.interface + ": permission denied; " + PrivilegeHint(), kExitFailure);
    }
    return Fail("cannot open " + opened.error, kExitFailure);
  }
  const VideoLayout& layout = *options.config.layout;
  if (layout.width == kLayout1080.width) {
    const int mtu = InterfaceMtu(options.interface);
    // A negative MTU means it could not be found out, and then nothing is said. Too small an MTU
    // only gives a warning, and the run goes on.
    if (mtu >= 0 && mtu < kMtuFor1080p) {
      std::fprintf(stderr, "tessaro-sim: warning: %s has MTU %d; 1080p packets need %d\n",
                   options.interface.c_str(), mtu, kMtuFor1080p);
    }
  }

  // The simulator gets a bare pointer to the capture handle, which stays owned by opened. As
  // opened is declared earlier it is destroyed later, so the handle outlives the simulator; keep
  // that order.
  BoardSimulator sim(opened.handle.get(), options.config);
  // The image and the observer are set before Start, so that the first frames received already
  // meet them. The image is moved out and must not be used from options afterwards.
  if (options.expectedImage) sim.Upgrade().ExpectImage(std::move(*options.expectedImage));
  if (options.log) sim.Commands().SetObserver(PrintCommand);

  // Installed before the simulator starts, so that an early Ctrl-C still leads through Stop and
  // the summary.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);  // a closed terminal ends the board as Ctrl-C does
  std::signal(SIGPIPE, SIG_IGN);  // a closed log pipe is no reason to die
  std::printf("tessaro-sim on %s: %dx%d, %d fps, type %d, version %d, flags 0x%02X, scene %s\n",
              options.interface.c_str(), layout.width, layout.height, options.config.fps,
              options.config.type, options.config.version, options.config.flags,
              options.config.scene.Name().c_str());
  std::fflush(stdout);

  // The steady clock, so that setting the system's time during a run neither shortens nor
  // lengthens it.
  const auto start = std::chrono::steady_clock::now();
  sim.Start();
  while (!interrupted) {
    // The end of the run is noticed at the next poll, so it may come about 50 ms late. With
    // seconds at 0 there is no time limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (options.seconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.seconds))
      break;
    if (sim.Stats().receiveFailed) break;
  }
  // Stopped before the totals are read, so that they no longer change. The time is taken after
  // Stop and includes it, which makes the packet rate of a very short run come out slightly low.
  sim.Stop();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PrintSummary(sim, seconds);
  // A signal and the time limit both count as a normal end; only an interface that stopped
  // delivering frames makes the run a failure.
  return sim.Stats().receiveFailed ? kExitFailure : 0;
}

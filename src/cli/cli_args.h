// The command line of tessaro-cli: subcommands, their options, and strict number parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "camera/image_settings.h"
#include "camera/sensor_driver.h"
#include "ptz/pelco_table.h"
#include "video/frame_measure.h"

namespace tessaro {

enum class CliCommand {
  kHelp,
  kVersion,
  kAdapters,
  kWriteReg,
  kLoadTable,
  kSet,
  kPtz,
  kWatch,
  kSnapshot,
  kUpgrade,
  kRecord,
  kProfileApply,
  kMeasure,
  kCharacterize,
  kServe,
  kExport,
};

// Exit codes: the action failed, or the command line was wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The options a subcommand may take, as bits.
enum CliOption : unsigned {
  kOptInterface = 1u << 0,
  kOptBus = 1u << 1,
  kOptModel = 1u << 2,
  kOptType = 1u << 3,
  kOptAddress = 1u << 4,
  kOptSpeed = 1u << 5,
  kOptHold = 1u << 6,
  kOptSeconds = 1u << 7,
  kOptJson = 1u << 8,
  kOptTimeout = 1u << 9,
  kOptJournal = 1u << 10,
  kOptRoi = 1u << 11,
  kOptReference = 1u << 12,
  kOptMtf = 1u << 13,
  kOptChart = 1u << 14,
  kOptSweep = 1u << 15,
  kOptDark = 1u << 16,
  kOptSteps = 1u << 17,
  kOptReport = 1u << 18,
  kOptBufferMib = 1u << 19,
  kOptStart = 1u << 20,
  kOptFrames = 1u << 21,
  kOptCodec = 1u << 22,
  kOptPort = 1u << 23,
  kOptBind = 1u << 24,
  kOptUser = 1u << 25,
  kOptPasswordFile = 1u << 26,
  kOptTiming = 1u << 27,
  kOptLang = 1u << 28,
};

// One subcommand: how its command line is read and what its help says. CliSubcommands() is the
// one table of them; a new subcommand is a row there, a CliCommand and its run function.
struct CliSubcommand {
  std::string_view name;  // "write-reg"
  CliCommand command;
  unsigned options;           // CliOption bits it accepts
  std::size_t positionals;    // arguments besides the options
  std::string_view synopsis;  // what follows the name on its usage line
  std::string_view help;      // its paragraphs, indented as --help prints them
};
std::span<const CliSubcommand> CliSubcommands();
const CliSubcommand* FindCliSubcommand(std::string_view name);

// The largest kernel capture buffer --buffer-mib takes.
inline constexpr int kMaxBufferMib = 1024;

struct CliArgs {
  CliCommand command = CliCommand::kHelp;
  std::string helpTopic;    // help: the subcommand asked about; empty for all of them
  std::string adapter;      // -i: an adapter name, "sim" or "file:PATH"
  std::string path;         // load-table FILE, snapshot OUT.bmp, upgrade IMAGE, record OUT.pcap,
                            // profile apply FILE, export OUT.mkv
  std::string journalPath;  // --journal: where the register writes are appended as table lines

  // write-reg
  int bus = 0x60;
  int registerAddress = 0;
  int registerValue = 0;

  // load-table
  TableModel model = TableModel::kBase;

  // set
  int typeCode = -1;
  ImageSetting setting = ImageSetting::kBrightness;
  long long settingValue = 0;  // the frame rate takes the 32 bits of the window's box

  // ptz
  int ptzAddress = 0;
  int ptzSpeed = 10;
  int holdMs = 200;
  std::string move;  // one of PtzMoveNames()

  // measure
  std::optional<FrameRegion> roi;  // --roi; none: the whole frame
  std::string referencePath;       // --reference: a BMP or PNG snapshot to compare with
  bool mtf = false;                // --mtf: the slanted-edge MTF of the region
  bool chart = false;              // --chart colorchecker: the colour error of the region

  // characterize
  std::string sweep;            // --sweep: "simulated" or a sweep file
  bool darkAsk = false;         // --dark ask (default iris)
  int steps = 0;                // --steps; 0: the sweep's own
  std::string reportDir;        // --report DIR
  std::optional<bool> english;  // --lang en|zh; none: the environment's locale

  // watch, measure, snapshot on a replayed capture file: the first frame (from 0) and how many
  int startFrame = -1;  // -1: from the file's start
  int frames = 0;       // 0: to the file's end

  // record
  std::string codec;  // --codec: "h264" for a .mkv file; empty: the suffix's own
  // --timing: how a capture file plays, "original" (its recorded pace) or "fast" (as fast as it
  // reads); empty: the subcommand's default (serve original, the others fast).
  std::string timing;

  // serve
  int port = 8554;
  std::string bindAddress = "127.0.0.1";
  std::string user;          // --user: the one account clients give; empty: none asked
  std::string passwordPath;  // --password-file: its password, never on the command line

  // watch, measure, record, snapshot, upgrade
  int seconds = 0;  // watch, measure: 0 = until interrupted; record: required
  bool json = false;
  int timeoutSeconds = 5;  // snapshot: wait for a frame; upgrade: longest pause without progress
  int bufferMib = 0;  // --buffer-mib: the kernel's capture buffer, 1..kMaxBufferMib; 0: default
};

// Parses `args` (without the program name). 0 and `out` filled, or -1 with a one-line reason in
// `error` (then the exit code is kExitUsage).
int ParseCliArgs(std::span<const std::string> args, CliArgs& out, std::string& error);

// True for an address only this host reaches (127.0.0.0/8, ::1, localhost).
bool IsLoopbackAddress(std::string_view address);

// Strict integer: decimal digits, or 0x/0X and hexadecimal digits, the whole text and nothing
// else (a leading minus only when `min` is negative), within [min, max]. Leading zeros are
// decimal, not octal. 0 on success, -1 with a reason naming `what` in `error`.
int ParseNumber(std::string_view text, std::int64_t min, std::int64_t max, std::string_view what,
                std::int64_t& value, std::string& error);

// The full --help text.
std::string CliUsage();

// One subcommand's usage (`tessaro-cli SUB --help`, `tessaro-cli help SUB`); empty when there is
// no such subcommand.
std::string CliSubcommandUsage(std::string_view name);

// "tessaro-cli VERSION", the answer to --version.
std::string CliVersionLine();

// Writes what --help, `help SUB` or --version asked for; false when `args` asked for none of
// them (an action for the runner).
bool WriteCliInformation(const CliArgs& args, std::ostream& out);

// The candidate nearest to a mistyped `typed` (restricted Damerau-Levenshtein distance, at most
// one edit in three letters, two at most); empty when none is that near.
std::string_view NearestName(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace tessaro

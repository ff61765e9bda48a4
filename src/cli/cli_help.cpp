// tessaro-cli's subcommand table and its help: the whole --help, one subcommand's usage, the
// version line.
#include <array>
#include <ostream>

#include "cli/cli_args.h"
#include "tessaro_version.h"

namespace tessaro {
namespace {

// clang-format off
constexpr std::array kSubcommands = {
CliSubcommand{"adapters", CliCommand::kAdapters, kOptJson, 0, "[--json]",
R"(      Lists what the main window offers, one per line: name, description, and
      '!' with a warning when the MTU is below 1992 (1080p packets are 2006
      bytes on the wire and would be dropped by the adapter). When the host's
      adapters cannot be listed, the simulated board is still listed, the
      reason goes to stderr and the exit status is 1. --json: one JSON object
      with the list (name, description, simulated, mac, up, carrier, mtu,
      mtu_too_low; null where the system does not tell) and list_error.
)"},
CliSubcommand{"write-reg", CliCommand::kWriteReg, kOptInterface | kOptBus | kOptJournal, 2,
              "-i IF [--bus N] [--journal FILE] ADDR VALUE",
R"(      Writes one sensor register: ADDR 0..0xFFFF, VALUE 0..0xFF, sent as two
      80-byte command frames. --bus: the sensor's bus address (default 0x60).
)"},
CliSubcommand{"load-table", CliCommand::kLoadTable, kOptInterface | kOptModel | kOptJournal, 1,
              "-i IF [--model base|nt99141|ov10633] [--journal FILE] FILE",
R"(      Writes a register table file ("{0xADDR,0xVALUE}," per line) with that
      model's bus address (base 0x60, nt99141 0x54, ov10633 0x60; default
      base) and prints how many writes went out. FILE must be a regular file.
      Ctrl-C stops it before the next write (exit 1, with the count sent).
)"},
CliSubcommand{"set", CliCommand::kSet, kOptInterface | kOptType | kOptJournal, 2,
              "-i IF --type CODE [--journal FILE] NAME VALUE",
R"(      One image setting through the driver that the camera type CODE selects
      (0 aptina, 1 OV, 3 OV-IR, 5 NT99141, 8 SONY138; others: no model).
      NAME and VALUE: brightness, contrast, saturation, sharpness, wdr 0..255;
      exposure 0..100; fps (frames per second); power 0 (50 Hz) or 1 (60 Hz);
      color 0 (black and white) or 1 (colour). Fails when that driver has no
      such setting (nothing was sent).
)"},
CliSubcommand{"profile", CliCommand::kProfileApply, kOptInterface | kOptType | kOptJournal, 2,
              "apply -i IF --type CODE [--journal FILE] FILE",
R"(      Applies a tuning profile saved by the main window (an INI file with
      brightness, contrast, saturation, sharpness, exposure, wdr, frame_rate,
      power_frequency and color_mode) through the driver of camera type CODE,
      with the calls the window's controls make, in that order. A profile
      that is missing, malformed or out of range is refused whole: nothing is
      sent.
)"},
CliSubcommand{"ptz", CliCommand::kPtz, kOptInterface | kOptAddress | kOptSpeed | kOptHold, 1,
              "-i IF [--address N] [--speed N] [--hold MS] MOVE",
R"(      Presses a PTZ button, holds it MS milliseconds (default 200) and
      releases it: the Pelco-D message, then the stop message. Ctrl-C during
      the hold still sends the stop, and exits 1.
      --address 0..255 (default 0), --speed 0..255 (default 10).
      MOVE: up, down, left, right, up-left, up-right, down-left, down-right,
      zoom-in (the "+" row), zoom-out, focus-near, focus-far, iris-open,
      iris-close.
)"},
CliSubcommand{"watch", CliCommand::kWatch,
              kOptInterface | kOptSeconds | kOptJson | kOptBufferMib | kOptStart | kOptFrames |
                  kOptTiming, 0,
              "-i IF [--seconds N] [--start F] [--frames COUNT] [--json] [--buffer-mib M] [--timing original|fast]",
R"(      Runs the receive path without a display and prints once a second: frames
      completed, frames/s, geometry, camera type, version, alarm, and where
      packets are lost (seen, ignored, truncated, invalid, line number out of
      range, half-lines missing in completed frames, kernel and interface
      drops). Runs N seconds, or until interrupted; a replayed file also ends
      at its end. Interrupted before N seconds, it exits 1; without --seconds
      Ctrl-C is its end. When the output cannot be written it stops with exit
      1. --json: one JSON object per line with the keys frames, fps,
      width, height, type, version, alarm, packets, ignored, truncated,
      invalid, out_of_range, missing_half_lines, kernel_drops,
      interface_drops, seconds. On a capture file (-i file:PATH), --start F
      begins at its frame F (0 is the first complete frame) and --frames
      COUNT ends it after COUNT frames.
)"},
CliSubcommand{"measure", CliCommand::kMeasure,
              kOptInterface | kOptRoi | kOptReference | kOptMtf | kOptChart | kOptSeconds | kOptJson |
                  kOptBufferMib | kOptStart | kOptFrames, 0,
              "-i IF [--roi X,Y,W,H] [--reference FILE | --mtf | --chart colorchecker] [--seconds N] [--start F] [--frames COUNT] [--json] [--buffer-mib M]",
R"(      Measures the frames shown, up to 10 a second, and prints the figures
      once a second: mean, standard deviation, minimum and maximum of Y, U, V
      and of the snapshot's R, G, B, the share of pixels clipped at 0 and at
      255, the SNR of Y (20 log10 of mean over deviation, dB), the focus score
      (Sobel energy) with its peak since the start and, with --reference, the
      PSNR of Y and of RGB in dB against that BMP or PNG snapshot, which must
      have the frame's size. --roi: only the region of W x H pixels from X,Y
      (frame pixels, 0,0 at the top left; it must lie inside the frame); the
      default is the whole frame. Runs N seconds, or until interrupted, as
      watch does; the link's events print as watch prints them. Exits 1 when
      no frame came to measure. --json: one JSON object per line with the
      keys schema, seconds, frame, width, height, region, y, u, v, r, g, b
      (each count, mean, sigma, min, max, at_zero, at_full, zero_share,
      full_share), snr_y, focus, focus_pixels, focus_peak, psnr_basis, psnr_y
      and psnr_rgb; numbers with 17 significant digits (they read back
      exactly), infinities as the strings "inf" and "-inf".
      --mtf: instead, the slanted-edge MTF (ISO 12233 e-SFR) of the region,
      which must hold one straight edge a few degrees off upright or level
      between two flat sides: the edge's angle, MTF50 and the MTF at half
      Nyquist (0.25 cycles per pixel); a region without one clear edge says
      so instead of a number. --chart colorchecker: instead, the colour error
      of a 24-patch colour checker that the region covers from the outer
      corner of dark skin (top left) to that of black (bottom right): each
      patch's CIEDE2000 difference from its published sRGB (D65) value in the
      snapshot's colours, their mean and largest, and the neutral patches'
      white-balance error. --mtf and --chart may go together; with --json
      each line has mtf50, mtf_nyquist_half, edge_angle_deg, mtf_curve
      (pairs of cycles per pixel and MTF, 0 to 1 in steps of 0.01) and
      mtf_problem, and delta_e (24 numbers), delta_e_mean, delta_e_max,
      white_balance_error and chart_problem; null where there is no figure.
      On a capture file, --start F and --frames COUNT measure its frames F
      to F + COUNT - 1, as watch plays them.
)"},
CliSubcommand{"characterize", CliCommand::kCharacterize,
              kOptInterface | kOptType | kOptSweep | kOptDark | kOptRoi | kOptSteps | kOptReport |
                  kOptAddress | kOptSpeed | kOptJournal | kOptJson | kOptLang, 0,
              "-i IF --type CODE --sweep NAME|FILE [--dark iris|ask] [--address N] [--speed N] [--roi X,Y,W,H] [--steps N] --report DIR [--lang en|zh] [--journal FILE] [--json]",
R"(      Characterises the sensor by the EMVA 1288 method (release 4, linear,
      exposure time varied): the sweep's register writes turn automatic
      exposure and gain off, then at each exposure step two bright and two
      dark frames of the region give the mean and the temporal variance; the
      photon transfer fit gives the system gain K, and from it dark noise
      (flagged when quantisation-limited), saturation capacity, SNR, dynamic
      range, linearity error, dark current, and from averaged stacks DSNU and
      PRNU. --sweep simulated: the simulated board's manual mode; otherwise a
      sweep file (tessaro-cli(1) gives its format). --dark iris (default)
      closes the lens's iris with Pelco-D (--address, --speed) and opens it
      again; --dark ask asks for the lens to be capped (a terminal only).
      --steps N: N exposure steps (default: the sweep's). Writes
      DIR/report.html (in English or Chinese: --lang en|zh, by default the
      locale's language), DIR/results.json and DIR/steps.csv; --json prints
      the results' object. Ctrl-C stops between steps and puts back what the sweep
      changed; every write goes to the journal.
)"},
CliSubcommand{"snapshot", CliCommand::kSnapshot,
              kOptInterface | kOptTimeout | kOptBufferMib | kOptStart, 1,
              "-i IF [--timeout S] [--start F] [--buffer-mib M] OUT.bmp",
R"(      Waits for complete frames (at most S seconds, default 5) and writes the
      third one shown as a 24-bit BMP file, replacing OUT.bmp atomically. On a
      capture file, --start F writes its frame F (0 is the first complete
      frame) instead.
)"},
CliSubcommand{"upgrade", CliCommand::kUpgrade, kOptInterface | kOptTimeout, 1,
              "-i IF [--timeout S] IMAGE",
R"(      Sends a firmware image in acknowledged 64-byte blocks while the receive
      path runs. A progress bar on a terminal, percentages otherwise. Gives up
      when the board acknowledges nothing for S seconds (default 5). Exit 0
      only when the last block was acknowledged. The image's length is taken
      at the start; an image that changes while it is sent fails the upgrade.
      Acknowledgements are read from the video packets of any sender on the
      cable: another board or sender of video on the same cable can confuse
      them, so that a block counts as taken that this board never got.
)"},
CliSubcommand{"record", CliCommand::kRecord,
              kOptInterface | kOptSeconds | kOptCodec | kOptBufferMib | kOptTiming, 1,
              "-i IF --seconds N [--codec h264] [--buffer-mib M] [--timing original|fast] OUT.pcap|OUT.mkv|OUT.mp4",
R"(      The file's suffix says what is written. OUT.mkv: a lossless video (the
      board's UYVY frames exactly as shown, in Matroska); OUT.mp4: H.264 for
      players (x264, ultrafast, quantizer 18), as is OUT.mkv with --codec
      h264; each frame stamped with its arrival (a replayed capture's with
      the time it was recorded), the file replaced only when whole. Another
      suffix is refused.
      OUT.pcap: the whole conversation of N seconds in a standard capture
      file (Ethernet, snap length 65536): every frame received, and every frame
      this host sends on IF from any program (commands, upgrade frames), in
      the order they passed. Packet analysers open it; '-i file:OUT.pcap'
      replays what the board sent, as a live adapter would (the host's own
      frames are skipped; recording a file copies all of them). OUT.pcap is
      replaced only when the whole recording was written: an interrupted or
      failed recording (Ctrl-C, a full disk) exits 1 and leaves an earlier
      file as it was. OUT.pcap may not be the file being replayed, a
      symbolic link or anything but a regular file.
)"},
CliSubcommand{"export", CliCommand::kExport, kOptCodec, 2,
              "[--codec h264] IN.pcap OUT.mkv|OUT.mp4",
R"(      Converts a capture file (one that record or a packet analyser wrote)
      into a video file, chosen by OUT's suffix as record chooses it:
      OUT.mkv lossless (every frame exactly as the capture holds it),
      OUT.mp4 H.264 (as is OUT.mkv with --codec h264). Each frame is taken
      before the next is read, so none is lost however slow the encoder, and
      each keeps the time the capture recorded it at: the video plays at the
      original pace. Frames the capture holds with missing half lines are
      left out and counted. OUT is replaced only when whole.
)"},
CliSubcommand{"serve", CliCommand::kServe,
              kOptInterface | kOptSeconds | kOptPort | kOptBind | kOptUser | kOptPasswordFile |
                  kOptTiming, 0,
              "-i IF [--port P] [--bind ADDR] [--user NAME --password-file FILE] [--seconds N] [--timing original|fast]",
R"(      Serves the board's picture as RTSP at rtsp://ADDR:P/board (H.264,
      x264 ultrafast and zerolatency; port 8554 by default) for players on
      other machines: vlc rtsp://ADDR:P/board, gst-play-1.0 rtsp://...
      It listens on 127.0.0.1 unless --bind names another address; any
      address other than loopback needs --user and --password-file (the
      password is the file's first line; a file others can read is
      refused), checked by the RTSP server's basic authentication. A
      password is never taken on the command line. Prints each client that
      comes and goes and the link's events; runs N seconds or until Ctrl-C.
)"},
};
// clang-format on

constexpr std::string_view kSummary =
    "tessaro-cli: the camera board's bench actions without a display.\n";

// Goes only into the whole help; CliSubcommandUsage writes its own "usage:" line for one entry.
// The text starts right behind the opening parenthesis of the raw string, so no blank line comes
// before "usage:", and it ends with its own line break. The continuation lines are indented by
// seven columns so that the program name stands under the first one.
constexpr std::string_view kUsageLines =
    R"(usage: tessaro-cli SUBCOMMAND [OPTIONS] ARGUMENTS
       tessaro-cli SUBCOMMAND --help   (or: tessaro-cli help SUBCOMMAND)
       tessaro-cli --help | --version
)";

// Printed once in the whole help, ahead of the subcommands, and repeated in the usage of each
// entry that has kOptInterface. The entries adapters and export lack that bit, so their own usage
// does not show it. As in the other raw strings here, a closing parenthesis directly followed by a
// double quote would end the literal early, so the wording must avoid that pair.
constexpr std::string_view kInterfaceText =
    R"(IF (the -i option; also -iIF, -i=IF or --interface IF) is one of:
  NAME        an adapter as 'adapters' lists it (needs CAP_NET_RAW)
  sim         the simulated camera board, in this process
  file:PATH   a capture file (Ethernet only), replayed read-only as fast as it
              can be read, or at its recorded pace with --timing original
              (subcommands that send to the board fail on it);
              a FIFO or 'file:-' (standard input) is read as it arrives, e.g.
              'tcpdump -i eth1 -w - | tessaro-cli watch -i file:-'
)";

// An ordinary literal, so its line break is spelled out. It has to end in one like the raw texts
// do, because both builders add a single line break after or before each paragraph and count on
// that making exactly one blank line.
constexpr std::string_view kNumbersText =
    "Numbers are decimal (leading zeros stay decimal) or 0x and hexadecimal digits.\n";

// Starts with two blanks, and its body with six, because in the whole help it stands among the
// subcommand entries, which are laid out the same way. The buffer and timing paragraphs follow the
// same layout, whereas the interface text stands outside the list and starts at the margin.
constexpr std::string_view kJournalText =
    R"(  --journal FILE (write-reg, load-table, set, profile apply)
      Appends every register write the command sent to FILE, one table line
      each: "{0x3109,0x84}, // bus 0x60, <time UTC>, tessaro-cli write-reg".
      The file loads back with load-table (use --bus or --model for the bus
      the lines name). FILE is created when absent; a symbolic link or
      anything but a regular file is refused before anything is sent.
)";

// The names in the heading are typed by hand and match the entries that have kOptBufferMib, so
// giving or taking that bit in the table means editing them here too. The figures hang together: 4
// MiB is an eighth of 32 MiB, hence 25 ms instead of 200 ms, and the saving of 28 MB is the
// difference of the two sizes. A new default would change all of them.
constexpr std::string_view kBufferText =
    R"(  --buffer-mib M (watch, measure, snapshot, record)
      The kernel's capture buffer for an adapter, 1..1024 MiB (default 32):
      what the link holds while the program is not reading. 32 MiB carries
      1080p30 through a 200 ms pause without losing a packet; 4 MiB saves
      28 MB of memory and carries 25 ms.
)";

// As with the buffer text, the heading repeats by hand which entries have the option bit, here
// kOptTiming: watch, record and serve. The defaults named here are only described, not set, so a
// change to how a replay is paced must be carried over into this text.
constexpr std::string_view kTimingText =
    R"(  --timing original|fast (watch, record, serve)
      How a capture file (-i file:PATH) plays: original, at the pace it was
      recorded; fast, as fast as it can be read. The default is fast, and
      original for serve (a stream to players keeps the pace). Live adapters
      keep their own pace.
)";

// The last paragraph of both the whole help and a single usage. Nothing is appended after it, so
// its own final line break is the one that ends the output.
constexpr std::string_view kExitText =
    R"(exit status: 0 done, 1 the action failed, was interrupted or its output
             could not be written (one line on stderr says why),
             2 the command line was wrong.
)";

// NAME and its synopsis. Built by appending: GCC 12 at -O3 warns falsely (restrict) on
// "literal" + string.
std::string UsageOf(const CliSubcommand& sub) {
  // Copies the name into a string of its own, since the table's entries are constant and the
  // synopsis has to be joined on.
  std::string line(sub.name);
  // The blank is added together with the synopsis, so an entry without one gets no trailing blank.
  // For the profile entry the word "apply" comes from the synopsis, not the name: the line reads
  // "profile apply -i IF ..." while the entry itself is called just "profile".
  if (!sub.synopsis.empty()) line.append(" ").append(sub.synopsis);
  return line;
}

}  // namespace

// The table is local to this file, and this view is how other files reach it. The view copies
// nothing and stays valid for the whole run because the array is a constant with static storage.
// Its length follows the array, so a new row needs no count changed here, and the rows come in the
// order the help prints them.
std::span<const CliSubcommand> CliSubcommands() { return kSubcommands; }

// Walks the table, so a new row appears in the whole help by itself. The shared option paragraphs
// do not: they are tied to particular commands in the loop, unlike in CliSubcommandUsage, which
// picks them by option bit.
std::string CliUsage() {
  std::string text;
  // Each text already ends its last line, so the extra line break after it becomes a blank line
  // between paragraphs.
  text.append(kSummary).append("\n").append(kUsageLines).append("\n");
  text.append(kInterfaceText).append("\n").append(kNumbersText).append("\n");
  // No blank line follows the heading; the first entry comes directly under it.
  text.append("subcommands:\n");
  for (const CliSubcommand& sub : kSubcommands) {
    // The name is indented by two columns here, while the six columns of the help text are part of
    // the table's literals. The first entry thus gives "  adapters [--json]" with "      Lists
    // what ..." below it. A row's help must end in a line break, or the blank line before the next
    // entry is lost.
    text.append("  ").append(UsageOf(sub)).append("\n").append(sub.help).append("\n");
    // The journal's paragraph once, after the last subcommand that takes it.
    if (sub.command == CliCommand::kProfileApply) text.append(kJournalText).append("\n");
    // record is the last row with kOptBufferMib, so the paragraph follows every entry that refers
    // to it. The test is on the command and not on the position: if record moves in the table the
    // paragraph moves along, and if a later row gains the option this line has to name that row
    // instead.
    if (sub.command == CliCommand::kRecord) text.append(kBufferText).append("\n");
    // serve is the last row with kOptTiming and also the last of the table, so this paragraph
    // comes right before the help entry. A build of the table without serve would print no timing
    // paragraph at all.
    if (sub.command == CliCommand::kServe) text.append(kTimingText).append("\n");
  }
  // help has no row in the table, so its entry is written out by hand with the same two and six
  // column indents, and it brings its own blank line before the exit status.
  text.append("  help [SUBCOMMAND]\n      This text, or one subcommand's usage.\n\n");
  text.append(kExitText);
  return text;
}

// Puts together one entry's usage line, its help and just those shared paragraphs its option bits
// call for, so the text is complete without the whole help. An unknown name gives an empty string,
// which no known name can give, since the usage line is always there.
std::string CliSubcommandUsage(std::string_view name) {
  const CliSubcommand* sub = FindCliSubcommand(name);
  // Must come before the first use of the entry: everything below reads through this pointer.
  if (sub == nullptr) return {};
  std::string text = "usage: tessaro-cli ";
  // The first line break ends the usage line and the second makes the blank line before the help.
  text.append(UsageOf(*sub)).append("\n\n").append(sub->help);
  // The bits are tested one by one and not as alternatives, because an entry may have several.
  // watch has the buffer, timing and interface bits and gets these three paragraphs in that order;
  // upgrade has only the interface bit of the four and gets just that one. From here on the line
  // break goes before each paragraph, so a skipped one leaves no stray blank line.
  if (sub->options & kOptJournal) text.append("\n").append(kJournalText);
  if (sub->options & kOptBufferMib) text.append("\n").append(kBufferText);
  if (sub->options & kOptTiming) text.append("\n").append(kTimingText);
  // Comes after the option paragraphs here, though the whole help prints it first: the reader of
  // one usage sees what is particular to the subcommand before the general text.
  if (sub->options & kOptInterface) text.append("\n").append(kInterfaceText);
  // Tied to having options at all, not to taking numbers. A row added with no option bits would go
  // without this line even if its arguments were numbers.
  if (sub->options != 0) text.append("\n").append(kNumbersText);
  text.append("\n").append(kExitText);
  return text;
}

// The line break is part of the result, so a caller writes it as it is.
std::string CliVersionLine() {
  std::string line = "tessaro-cli ";
  return line.append(kTessaroVersion).append("\n");
}

// Answers the two commands that need neither an adapter nor a session. True means the command was
// one of them and has been dealt with; false means nothing was written and the command is still to
// be run. True says nothing about whether the output arrived: for that the caller has to look at
// the state of the stream.
bool WriteCliInformation(const CliArgs& args, std::ostream& out) {
  if (args.command == CliCommand::kVersion) {
    out << CliVersionLine();
  } else if (args.command == CliCommand::kHelp) {
    // An empty topic means help was asked for in general and gives the whole text; otherwise the
    // topic is looked up as a subcommand's name.
    out << (args.helpTopic.empty() ? CliUsage() : CliSubcommandUsage(args.helpTopic));
  } else {
    // Leaves before the flush, so the stream is untouched when the command is not one of these
    // two.
    return false;
  }
  // Pushes out buffered text now, so that a failed write, such as to a full disk, shows in the
  // stream's state by the time the caller can check it.
  out.flush();
  return true;
}

}  // namespace tessaro

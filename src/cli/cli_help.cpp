// The --help text of tessaro-cli: every subcommand and option.
#include "cli/cli_args.h"

namespace tessaro {

std::string_view CliUsage() {
  return R"(tessaro-cli: the camera board's bench actions without a display.

usage: tessaro-cli SUBCOMMAND [OPTIONS] ARGUMENTS
       tessaro-cli --help

IF (the -i option) is one of:
  NAME        an adapter as 'adapters' lists it (needs CAP_NET_RAW)
  sim         the simulated camera board, in this process
  file:PATH   a capture file (Ethernet only), replayed read-only as fast as it
              can be read (subcommands that send to the board fail on it);
              a FIFO or 'file:-' (standard input) is read as it arrives, e.g.
              'tcpdump -i eth1 -w - | tessaro-cli watch -i file:-'

Numbers are decimal (leading zeros stay decimal) or 0x and hexadecimal digits.

subcommands:
  adapters
      Lists what the main window offers, one per line: name, description, and
      '!' with a warning when the MTU is below 1992 (1080p packets are 2006
      bytes on the wire and would be dropped by the adapter). When the host's
      adapters cannot be listed, the simulated board is still listed, the
      reason goes to stderr and the exit status is 1.

  write-reg -i IF [--bus N] [--journal FILE] ADDR VALUE
      Writes one sensor register: ADDR 0..0xFFFF, VALUE 0..0xFF, sent as two
      80-byte command frames. --bus: the sensor's bus address (default 0x60).

  load-table -i IF [--model base|nt99141|ov10633] [--journal FILE] FILE
      Writes a register table file ("{0xADDR,0xVALUE}," per line) with that
      model's bus address (base 0x60, nt99141 0x54, ov10633 0x60; default
      base) and prints how many writes went out. FILE must be a regular file.
      Ctrl-C stops it before the next write (exit 1, with the count sent).

  set -i IF --type CODE [--journal FILE] NAME VALUE
      One image setting through the driver that the camera type CODE selects
      (0 aptina, 1 OV, 3 OV-IR, 5 NT99141, 8 SONY138; others: no model).
      NAME and VALUE: brightness, contrast, saturation, sharpness, wdr 0..255;
      exposure 0..100; fps (frames per second); power 0 (50 Hz) or 1 (60 Hz);
      color 0 (black and white) or 1 (colour). Fails when that driver has no
      such setting (nothing was sent).

  profile apply -i IF --type CODE [--journal FILE] FILE
      Applies a tuning profile saved by the main window (an INI file with
      brightness, contrast, saturation, sharpness, exposure, wdr, frame_rate,
      power_frequency and color_mode) through the driver of camera type CODE,
      with the calls the window's controls make, in that order. A profile
      that is missing, malformed or out of range is refused whole: nothing is
      sent.

  --journal FILE (write-reg, load-table, set, profile apply)
      Appends every register write the command sent to FILE, one table line
      each: "{0x3109,0x84}, // bus 0x60, <time UTC>, tessaro-cli write-reg".
      The file loads back with load-table (use --bus or --model for the bus
      the lines name). FILE is created when absent; a symbolic link or
      anything but a regular file is refused before anything is sent.

  ptz -i IF [--address N] [--speed N] [--hold MS] MOVE
      Presses a PTZ button, holds it MS milliseconds (default 200) and
      releases it: the Pelco-D message, then the stop message. Ctrl-C during
      the hold still sends the stop, and exits 1.
      --address 0..255 (default 0), --speed 0..255 (default 10).
      MOVE: up, down, left, right, up-left, up-right, down-left, down-right,
      zoom-in (the "+" row), zoom-out, focus-near, focus-far, iris-open,
      iris-close.

  watch -i IF [--seconds N] [--json]
      Runs the receive path without a display and prints once a second: frames
      completed, frames/s, geometry, camera type, version, alarm, and where
      packets are lost (seen, ignored, truncated, invalid, line number out of
      range, half-lines missing in completed frames, kernel and interface
      drops). Runs N seconds, or until interrupted; a replayed file also ends
      at its end. Interrupted before N seconds, it exits 1; without --seconds
      Ctrl-C is its end. When the output cannot be written it stops with exit
      1. --json: one JSON object per line with the keys frames, fps,
      width, height, type, version, alarm, packets, ignored, truncated,
      invalid, out_of_range, missing_half_lines, kernel_drops,
      interface_drops, seconds.

  snapshot -i IF [--timeout S] OUT.bmp
      Waits for complete frames (at most S seconds, default 5) and writes the
      third one shown as a 24-bit BMP file, replacing OUT.bmp atomically.

  upgrade -i IF [--timeout S] IMAGE
      Sends a firmware image in acknowledged 64-byte blocks while the receive
      path runs. A progress bar on a terminal, percentages otherwise. Gives up
      when the board acknowledges nothing for S seconds (default 5). Exit 0
      only when the last block was acknowledged. The image's length is taken
      at the start; an image that changes while it is sent fails the upgrade.
      Acknowledgements are read from the video packets of any sender on the
      cable: another board or sender of video on the same cable can confuse
      them, so that a block counts as taken that this board never got.

  record -i IF --seconds N OUT.pcap
      Writes the whole conversation of N seconds to a standard capture file
      (Ethernet, snap length 65536): every frame received, and every frame
      this host sends on IF from any program (commands, upgrade frames), in
      the order they passed. Packet analysers open it; '-i file:OUT.pcap'
      replays what the board sent, as a live adapter would (the host's own
      frames are skipped; recording a file copies all of them). OUT.pcap is
      replaced only when the whole
      recording was written: an interrupted or failed recording (Ctrl-C, a
      full disk) exits 1 and leaves an earlier file as it was. OUT.pcap may
      not be the file being replayed, a symbolic link or anything but a
      regular file.

exit status: 0 done, 1 the action failed, was interrupted or its output
             could not be written (one line on stderr says why),
             2 the command line was wrong.
)";
}

}  // namespace tessaro

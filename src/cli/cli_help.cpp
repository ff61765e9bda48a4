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
  file:PATH   a capture file, replayed read-only as fast as it can be read
              (subcommands that send to the board fail on it)

Numbers are decimal (leading zeros stay decimal) or 0x and hexadecimal digits.

subcommands:
  adapters
      Lists what the main window offers, one per line: name, description, and
      '!' with a warning when the MTU is below 1992 (1080p packets are 2006
      bytes on the wire and would be dropped by the adapter).

  write-reg -i IF [--bus N] ADDR VALUE
      Writes one sensor register: ADDR 0..0xFFFF, VALUE 0..0xFF, sent as two
      80-byte command frames. --bus: the sensor's bus address (default 0x60).

  load-table -i IF [--model base|nt99141|ov10633] FILE
      Writes a register table file ("{0xADDR,0xVALUE}," per line) with that
      model's bus address (base 0x60, nt99141 0x54, ov10633 0x60; default
      base) and prints how many writes went out.

  set -i IF --type CODE NAME VALUE
      One image setting through the driver that the camera type CODE selects
      (0 aptina, 1 OV, 3 OV-IR, 5 NT99141, 8 SONY138; others: no model).
      NAME and VALUE: brightness, contrast, saturation, sharpness, wdr 0..255;
      exposure 0..100; fps (frames per second); power 0 (50 Hz) or 1 (60 Hz);
      color 0 (black and white) or 1 (colour). Fails when that driver has no
      such setting (nothing was sent).

  ptz -i IF [--address N] [--speed N] [--hold MS] MOVE
      Presses a PTZ button, holds it MS milliseconds (default 200) and
      releases it: the Pelco-D message, then the stop message.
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
      at its end. --json: one JSON object per line with the keys frames, fps,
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
      only when the last block was acknowledged.

  record -i IF --seconds N OUT.pcap
      Writes every frame received in N seconds to a standard capture file
      (Ethernet, snap length 65536) that packet analysers open and that
      '-i file:OUT.pcap' replays.

exit status: 0 done, 1 the action failed (one line on stderr says why),
             2 the command line was wrong.
)";
}

}  // namespace tessaro

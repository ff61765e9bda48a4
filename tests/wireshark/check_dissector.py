#!/usr/bin/env python3
"""Reads a capture of every frame kind on the link through tshark with the Tessaro dissector
loaded, and compares each field of each frame with the table below, in tshark's single pass and
in its two-pass mode (the half of a line and the running sum depend on earlier frames). Checks
that the field reference (a man page) lists every field and expert info the dissector registers,
and nothing else."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Every field compared on every frame; a field the table leaves out must be absent.
FIELDS = [
    "frame.protocols",
    "tessaro.captured_partially",
    "tessaro.cmd.strobe",
    "tessaro.reg.bus", "tessaro.reg.addr", "tessaro.reg.value",
    "tessaro.pelco.addr", "tessaro.pelco.cmd1", "tessaro.pelco.cmd2", "tessaro.pelco.data1",
    "tessaro.pelco.data2", "tessaro.pelco.checksum", "tessaro.pelco.checksum_ok",
    "tessaro.video.format", "tessaro.video.line", "tessaro.video.row", "tessaro.video.half",
    "tessaro.video.frame_done", "tessaro.video.audio_marker", "tessaro.video.audio_sample",
    "tessaro.video.audio_played", "tessaro.video.flags", "tessaro.video.alarm_off",
    "tessaro.video.type", "tessaro.video.version", "tessaro.video.reply",
    "tessaro.upgrade.code", "tessaro.upgrade.count", "tessaro.upgrade.index",
    "tessaro.upgrade.length", "tessaro.upgrade.block_sum", "tessaro.upgrade.block_sum_ok",
    "tessaro.upgrade.running_sum", "tessaro.upgrade.running_sum_ok",
    "arp.opcode", "udp.dstport",
    "_ws.expert.message", "_ws.malformed",
]

OURS = "eth:tessaro"
_ = None  # absent

# Frame numbers follow make_capture.cpp.
COMMANDS = [
    # frame strobe  bus     register  value
    (3, "0xff", "0x60", "0x3109", "0x84"),
    (4, "0x00", "0x60", "0x3109", "0x84"),
    (44, "0xff", "0x60", "0x3109", "0x84"),  # snapped after the register write
]
PELCO = [
    # frame strobe  addr cmd1    cmd2    data1 data2 checksum ok
    (5, "0xff", "1", "0x00", "0x02", "10", "0", "0x0d", "1"),   # pan right, speed 10
    (6, "0x00", "1", "0x00", "0x02", "10", "0", "0x0d", "1"),
    (7, "0xff", "1", "0x00", "0x00", "0", "0", "0x01", "1"),    # stop
    (8, "0x00", "1", "0x00", "0x00", "0", "0", "0x01", "1"),
    (32, "0xff", "1", "0x00", "0x02", "10", "0", "0x0e", "0"),  # checksum corrupted
]
UPGRADE = [
    # frame code    count index length block_sum ok  running ok
    # The capture begins after block 0: block 1 cannot be checked, block 2 is checked from it.
    (1, "0x77", "3", "1", "130", "0xe0", "1", "0xc0", _),
    (2, "0x77", "3", "2", "130", "0x01", "1", "0xc1", "1"),
    (9, "0x11", "0", "0", "0", _, _, _, _),
    (10, "0x33", "0", "0", "0", _, _, _, _),
    (11, "0x55", "0", "0", "0", _, _, _, _),
    (12, "0x77", "3", "0", "130", "0xe0", "1", "0xe0", "1"),
    (13, "0x77", "3", "1", "130", "0xe0", "1", "0xc0", "1"),
    (14, "0x77", "3", "2", "130", "0x01", "1", "0xc1", "1"),
    (33, "0x77", "3", "1", "130", "0xe1", "0", "0xc0", "1"),  # block sum corrupted
    (34, "0x77", "3", "1", "130", "0xe0", "1", "0xc1", "0"),  # running sum corrupted
    (35, "0x77", "3", "2", "130", "0x01", "1", "0xc1", "1"),  # checked from the true sum
    (36, "0x11", "0", "0", "0", _, _, _, _),  # a new upgrade: earlier sums no longer count
    (37, "0x77", "3", "2", "130", "0x01", "1", "0xc1", _),
    (39, _, _, _, _, _, _, _, _),  # snapped: nothing past the header is read
]
VIDEO = [
    # frame fmt  line  row  half done marker sample played flags alarm type ver reply
    (15, "720", "1", "0", "0", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (16, "720", "1", "0", "1", _, "0xff", "4660", "1", "0x02", "1", "5", "7", "0xaa"),
    (17, "720", "2", "1", "0", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (18, "720", "721", _, _, _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (19, "720", "2", "1", "1", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (20, "720", "719", "718", "0", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (21, "720", "719", "718", "1", "1", "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (22, "720", "0", _, "0", _, "0xff", "4660", "0", "0x02", "1", "5", "7", "0x11"),
    (23, "720", "3", _, _, _, _, _, _, _, _, _, _, _),
    (24, "1080", "5", "4", "0", _, "0x00", _, _, "0x01", "0", "8", "3", "0x00"),
    (25, "1080", "5", "4", "1", _, "0xff", "-1", "1", "0x01", "0", "8", "3", "0x55"),
    (26, "1080", "1081", _, _, _, "0x00", _, _, "0x01", "0", "8", "3", "0x00"),
    (27, "1080", "1080", "1079", "0", _, "0x00", _, _, "0x01", "0", "8", "3", "0x00"),
    # Snapped at 200 bytes: whole on the wire, so the receiver took it as a left half.
    (28, "1080", "6", "5", "0", _, _, _, _, _, _, _, _, _),
    (38, "1080", "1", "0", "0", _, "0x00", _, _, "0x01", "0", "8", "3", "0x00"),
    (40, "720", "9", "8", "0", _, _, _, _, _, _, _, _, _),  # snapped: counts as the left half
    (41, "720", "9", "8", "1", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
    (42, "720", "10", _, _, _, _, _, _, _, _, _, _, _),  # short on the wire: dropped
    (43, "720", "10", "9", "0", _, "0x00", _, _, "0x02", "1", "5", "7", "0x00"),
]
# Frames whole on the wire of which the capture kept only these bytes.
PARTIAL = {28: "200", 39: "64", 40: "100", 44: "40"}
OTHER = [
    # frame protocols                    field          value
    (29, "eth:ethertype:arp", "arp.opcode", "1"),
    (30, "eth:ethertype:ip:udp:data", "udp.dstport", "9999"),
    (31, "eth:ethertype:ip:udp:data", "udp.dstport", "9999"),  # a broadcast of video length
]
SHORT_720 = ("Video packet 720p needs 1305 bytes, the frame has 1250 on the wire: "
             "the receiver drops it")
EXPERT = {
    1: "Running sum not checked: block 0 is not in the capture",
    18: "Line number 721 beyond 720: the receiver keeps the status bytes and drops the picture",
    23: SHORT_720,
    26: "Line number 1081 beyond 1080: the receiver keeps the status bytes and drops the picture",
    32: "Pelco-D checksum 0x0e, the message sums to 0x0d",
    33: "Block sum 0xe1, the block's bytes sum to 0xe0",
    34: "Running sum 0xc1, the blocks so far sum to 0xc0",
    37: "Running sum not checked: block 1 is not in the capture",
    42: SHORT_720,
}


def expected_table():
    rows = {}

    def put(frame, names, values, protocols=OURS):
        row = rows.setdefault(frame, {"frame.protocols": protocols})
        for name, value in zip(names, values):
            if value is not None:
                row[name] = value

    for frame, *values in COMMANDS:
        put(frame, ["tessaro.cmd.strobe", "tessaro.reg.bus", "tessaro.reg.addr",
                    "tessaro.reg.value"], values)
    for frame, *values in PELCO:
        put(frame, ["tessaro.cmd.strobe", "tessaro.pelco.addr", "tessaro.pelco.cmd1",
                    "tessaro.pelco.cmd2", "tessaro.pelco.data1", "tessaro.pelco.data2",
                    "tessaro.pelco.checksum", "tessaro.pelco.checksum_ok"], values)
    for frame, *values in UPGRADE:
        put(frame, ["tessaro.upgrade." + n for n in
                    ["code", "count", "index", "length", "block_sum", "block_sum_ok",
                     "running_sum", "running_sum_ok"]], values)
    for frame, *values in VIDEO:
        put(frame, ["tessaro.video." + n for n in
                    ["format", "line", "row", "half", "frame_done", "audio_marker",
                     "audio_sample", "audio_played", "flags", "alarm_off", "type", "version",
                     "reply"]], values)
    for frame, protocols, name, value in OTHER:
        put(frame, [name], [value], protocols)
    for frame, message in EXPERT.items():
        rows[frame]["_ws.expert.message"] = message
    for frame, kept in PARTIAL.items():
        rows[frame]["tessaro.captured_partially"] = kept
    return rows


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run_tshark(tshark, env, args):
    result = subprocess.run([tshark] + args, env=env, capture_output=True, text=True, timeout=300)
    # tshark warns about running as root on every start; anything else there is a fault
    # (a Lua error while loading, an unknown field).
    noise = [line for line in result.stderr.splitlines()
             if line.strip() and not line.startswith("Running as user")]
    if result.returncode != 0 or noise:
        fail("tshark %s exited with %d:\n%s" % (" ".join(args), result.returncode,
                                                "\n".join(noise)))
    return result.stdout


def check_loaded(tshark, env, dissector):
    listing = run_tshark(tshark, env, ["-G", "protocols", "-X", "lua_script:" + dissector])
    if any(line.split("\t")[-1] == "tessaro" for line in listing.splitlines()):
        return
    hint = ""
    if os.geteuid() == 0:
        hint = (" tshark runs Lua scripts as root only while its init.lua sets enable_lua and "
                "run_user_scripts_when_superuser to true; run the test as another user or "
                "change those settings.")
    fail("tshark did not load %s.%s" % (dissector, hint))


def reference_names(path):
    """The names the reference's FIELDS and EXPERT INFOS sections give as tagged items."""
    names = set()
    section = None
    tag_next = False
    with open(path, encoding="utf-8") as page:
        for line in page:
            line = line.rstrip("\n")
            if line.startswith(".SH "):
                section = line[4:].strip('"')
            elif line == ".TP":
                tag_next = True
            elif tag_next:
                tag_next = False
                if section in ("FIELDS", "EXPERT INFOS"):
                    names.update(re.findall(r"\btessaro(?:\.[a-z0-9_]+)*", line))
    return names


def check_reference(tshark, env, dissector, reference):
    listing = run_tshark(tshark, env, ["-G", "fields", "-X", "lua_script:" + dissector])
    registered = set()
    for line in listing.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and (parts[2] == "tessaro" or parts[2].startswith("tessaro.")):
            registered.add(parts[2])
    documented = reference_names(reference)
    errors = []
    if not registered:
        errors.append("tshark lists no tessaro fields")
    for name in sorted(registered - documented):
        errors.append("field %s is missing from %s" % (name, reference))
    for name in sorted(documented - registered):
        errors.append("%s documents %s, which the dissector does not have" % (reference, name))
    return errors


def compare(output, expected, mode):
    errors = []
    lines = output.splitlines()
    if len(lines) != len(expected):
        errors.append("%s: %d frames read, the table has %d" % (mode, len(lines), len(expected)))
    for number, line in enumerate(lines, start=1):
        values = line.split("\t")
        want = expected.get(number, {})
        for name, got in zip(FIELDS, values):
            if got != want.get(name, ""):
                errors.append("%s: frame %d %s = %r, expected %r"
                              % (mode, number, name, got, want.get(name, "")))
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--capture-maker", required=True)
    parser.add_argument("--dissector", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--reference", required=True,
                        help="the field reference, a man page source")
    args = parser.parse_args()

    tshark = shutil.which("tshark")
    if tshark is None:
        fail("tshark is not installed (scripts/install-deps.sh installs it)")

    capture = os.path.join(args.work_dir, "dissector_check.pcap")
    made = subprocess.run([args.capture_maker, capture], capture_output=True, text=True)
    if made.returncode != 0:
        fail("the capture maker failed:\n" + made.stdout + made.stderr)

    with tempfile.TemporaryDirectory() as home:
        # A home of its own: personal preferences or an installed copy of the plugin would
        # change what is read.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        check_loaded(tshark, env, args.dissector)
        expected = expected_table()
        errors = check_reference(tshark, env, args.dissector, args.reference)
        field_args = ["-T", "fields", "-E", "separator=/t", "-E", "occurrence=a",
                      "-E", "aggregator=;"]
        for name in FIELDS:
            field_args += ["-e", name]
        for mode, extra in (("single pass", []), ("two passes", ["-2"])):
            output = run_tshark(tshark, env, ["-X", "lua_script:" + args.dissector, "-r",
                                              capture] + extra + field_args)
            errors += compare(output, expected, mode)

    if errors:
        fail("%d mismatches:\n%s" % (len(errors), "\n".join(errors)))
    print("%d frames, %d fields each, match in single pass and two passes; the reference lists "
          "every field" % (len(expected), len(FIELDS)))


if __name__ == "__main__":
    main()

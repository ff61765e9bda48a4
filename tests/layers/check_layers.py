#!/usr/bin/env python3
"""Reads the #include lines under a source tree and fails, naming the file, when a folder
includes one at or above its own layer, when a file outside a front-end folder (src/app) includes a Qt or
SDL header or a front-end file, or when a front end (the window, the command line, the
Python module, the GStreamer plugin) builds the stack parts that the bench session owns or takes
a capture handle instead of driving the session.

Usage: check_layers.py SRC_DIR [PYTHON_DIR [GST_DIR]]

PYTHON_DIR and GST_DIR are the Python module's and the GStreamer plugin's folders at the top of
the tree: their files are checked as the front ends "python" and "gst", by the same rules as the
other front ends.
"""
import pathlib
import re
import sys

# Lowest first; folders on one line are siblings and do not include each other.
LAYERS = [
    ["base"],
    ["link"],
    ["camera", "audio", "video", "sim"],
    ["ptz", "maint", "quality"],
    ["session"],
    ["media"],
    ["app", "cli", "python", "gst"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

# Folders that are front end through and through.
FRONT_END_FOLDERS = {"app"}

# The front ends: siblings over the bench session, which drive it and never assemble its parts.
SESSION_FRONT_ENDS = {"app", "cli", "python", "gst"}
# Parts over the session that front ends share (video files): they drive the session as a front
# end does, by the same rules.
SESSION_CLIENTS = SESSION_FRONT_ENDS | {"media"}
# What only the session puts together: the receive and display threads, the capture handles and
# their openers, the recording, the upgrade, the audio player, the simulated board.
STACK_HEADERS = {
    "link/video_path.h", "link/memory_link.h", "link/pcap_capture.h", "link/pcap_file_capture.h",
    "link/recording_tap.h", "link/pcap_recorder.h", "link/send_only_link.h", "audio/audio_player.h",
    "maint/upgrade_runner.h",
    "sim/open_adapter.h", "sim/board_simulator.h", "session/stream_recording.h",
    "session/session_handle.h", "link/capture_handle.h",
}
STACK_TYPES = ("VideoPath|UpgradeRunner|UpgradeJob|AudioPlayer|TappedHandle|StreamRecording|"
               "SessionHandle|BoardSimulator|RecordingTap|PcapRecorder")
STACK_BUILDING = re.compile(
    r"\b(?:(?:" + STACK_TYPES + r")\s+\w+\s*[({;=]"          # a variable of a stack type
    r"|make_(?:unique|shared)<\s*(?:" + STACK_TYPES + r")\b"   # one made on the heap
    r"|(?:OpenAdapterByName|OpenPcapCapture|OpenPcapFile|OpenSendOnlyLink|CreateMemoryLink|CreateCameraDriver)\s*\()")
# A front end that takes a capture handle (to send on it, or hand it to a dialog) goes round the
# session's guard and journal: every send of a front end is an operation of the session.
CAPTURE_HANDLE = re.compile(r"\bCaptureHandle\b|(?:\.|->)Handle\(\)")
LINE_COMMENT = re.compile(r"//.*$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FRONT_END_HEADER = re.compile(r"^(Q[A-Za-z]*|Qt[A-Za-z]+/.*|SDL2?/.*|SDL[A-Za-z_]*\.h)$")


def front_end_files(src):
    """Files of the front-end folders: the only ones that may include Qt or SDL. The path alone
    tells a platform file from a core one."""
    files = set()
    for name in FRONT_END_FOLDERS:
        files.update(p for p in (src / name).rglob("*") if p.suffix in (".h", ".cpp"))
    return {p.resolve() for p in files}


def source_files(src, tops):
    """(path, folder, name as reported) of every source file: those under src by their folder,
    those of each top-level front-end folder (tops: name -> folder) as that front end."""
    for path in sorted(src.rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            relative = path.relative_to(src)
            yield path, relative.parts[0], f"src/{relative}"
    for name, top in tops.items():
        for path in sorted(top.rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                yield path, name, f"{name}/{path.relative_to(top)}"


def check(src, python=None, gst=None):
    src = src.resolve()
    tops = {name: folder.resolve() for name, folder in (("python", python), ("gst", gst))
            if folder is not None}
    front_end = front_end_files(src)
    problems = []
    for path, folder, shown in source_files(src, tops):
        if folder not in RANK:
            problems.append(f"{path.relative_to(src)}: folder '{folder}' has no place in the layer order")
            continue
        qt_free = path.resolve() not in front_end
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                if folder in SESSION_CLIENTS:
                    code = LINE_COMMENT.sub("", line)
                    built = STACK_BUILDING.search(code)
                    if built:
                        problems.append(f"{shown}:{number}: front end {folder}/ builds "
                                        f"the stack itself ({built.group(0).strip()}); drive the bench session")
                    taken = CAPTURE_HANDLE.search(code)
                    if taken:
                        problems.append(f"{shown}:{number}: front end {folder}/ takes a capture "
                                        f"handle ({taken.group(0)}); drive the bench session")
                continue
            quote, target = match.groups()
            where = f"{shown}:{number}"
            if quote == "<":
                if qt_free and FRONT_END_HEADER.match(target):
                    problems.append(f"{where}: Qt-free file includes front-end header <{target}>")
                continue
            if folder in SESSION_CLIENTS and target in STACK_HEADERS:
                problems.append(f'{where}: front end {folder}/ includes "{target}", a part the bench '
                                f"session builds; drive the session")
            top = target.split("/")[0]
            if top not in RANK:
                continue  # a file of the same folder, or a generated header
            if top != folder and RANK[top] >= RANK[folder]:
                relation = "its sibling" if RANK[top] == RANK[folder] else "a higher layer"
                problems.append(f'{where}: {folder}/ includes "{target}", {relation}')
            if qt_free and (src / target).resolve() in front_end:
                problems.append(f'{where}: Qt-free file includes front-end file "{target}"')
    return problems


def main():
    if len(sys.argv) not in (2, 3, 4):
        print("Usage: check_layers.py SRC_DIR [PYTHON_DIR [GST_DIR]]", file=sys.stderr)
        return 2
    python = pathlib.Path(sys.argv[2]) if len(sys.argv) >= 3 else None
    gst = pathlib.Path(sys.argv[3]) if len(sys.argv) == 4 else None
    problems = check(pathlib.Path(sys.argv[1]), python, gst)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) break the layer order", file=sys.stderr)
        return 1
    print("layer order holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())

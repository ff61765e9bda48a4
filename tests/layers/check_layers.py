#!/usr/bin/env python3
"""Reads the #include lines under a source tree and fails, naming the file, when a folder
includes one at or above its own layer, when a Qt-free file includes a Qt or SDL header, or
when a Qt-free file includes a front-end file.

Usage: check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

# Lowest first; folders on one line are siblings and do not include each other.
LAYERS = [
    ["base"],
    ["link"],
    ["camera", "audio", "video", "sim"],
    ["ptz", "maint"],
    ["session"],
    ["app"],
    ["cli"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

# Folders that are front end through and through.
FRONT_END_FOLDERS = {"app"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FRONT_END_HEADER = re.compile(r"^(Q[A-Za-z]*|Qt[A-Za-z]+/.*|SDL2?/.*|SDL[A-Za-z_]*\.h)$")
UI_LIBRARY = re.compile(r"tessaro_ui_library\(\s*\w+([^)]*)\)", re.S)


def front_end_files(src):
    """Files built only into the front end: listed in a tessaro_ui_library call, their headers,
    and everything in a front-end folder."""
    files = set()
    for name in FRONT_END_FOLDERS:
        files.update(p for p in (src / name).rglob("*") if p.suffix in (".h", ".cpp"))
    for cmake in src.glob("*/CMakeLists.txt"):
        folder = cmake.parent
        for match in UI_LIBRARY.finditer(cmake.read_text()):
            for name in match.group(1).split():
                source = folder / name
                files.add(source)
                files.add(source.with_suffix(".h"))
    return {p.resolve() for p in files}


def check(src):
    src = src.resolve()
    front_end = front_end_files(src)
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            problems.append(f"{path.relative_to(src)}: folder '{folder}' has no place in the layer order")
            continue
        qt_free = path.resolve() not in front_end
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            where = f"src/{path.relative_to(src)}:{number}"
            if quote == "<":
                if qt_free and FRONT_END_HEADER.match(target):
                    problems.append(f"{where}: Qt-free file includes front-end header <{target}>")
                continue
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
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(pathlib.Path(sys.argv[1]))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) break the layer order", file=sys.stderr)
        return 1
    print("layer order holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())

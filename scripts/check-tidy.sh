#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the core's sources, every Qt-free folder of src/, in
# parallel, and fails on any finding, naming each. Needs a configured build's
# compile_commands.json (default: build/asan); GCC-only warning options there are let pass.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json (configure that build first)" >&2
  exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Each file's findings go to a file of their own, so parallel runs do not interleave.
git ls-files -z 'src/*.cpp' | grep -zv '^src/app/' |
  xargs -0 -P "$(nproc)" -I{} sh -c \
    'f="$1"; log="$2/$(echo "$f" | tr / _).log"
     clang-tidy -p "$3" --quiet --extra-arg=-Wno-unknown-warning-option "$f" >"$log" 2>&1 || { echo "$f" >>"$log.failed"; }' \
    _ {} "$out" "$build" || true
bad=0
for failed in "$out"/*.failed; do
  [ -e "$failed" ] || continue
  cat "${failed%.failed}"
  bad=1
done
if [ "$bad" -ne 0 ]; then
  echo "clang-tidy found the above (fix them, or NOLINT one with its reason)" >&2
  exit 1
fi
echo "clang-tidy: no finding in the core"

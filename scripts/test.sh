#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test:
#   ASan+UBSan (all tests, GUI ones under Xvfb), TSan (everything but the GUI), the release
#   build with the benchmarks and the tests of the Python module and the GStreamer plugin, the
#   Debian packages made from it, and a short run of each fuzz harness.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TESSARO_SKIP_INSTALL:-}" ]; then bash scripts/install-deps.sh; fi

jobs=$(nproc)

echo "== Formatting"
bash scripts/check-format.sh
fuzz_seconds=${TESSARO_FUZZ_SECONDS:-60}

echo "== ASan + UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== clang-tidy over the core"
bash scripts/check-tidy.sh build/asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build/asan --output-on-failure --timeout 600 -j "$jobs"

echo "== TSan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure --timeout 900 -j "$jobs"

# clang builds the whole tree once more for its lock analysis (-Wthread-safety, errors): a lock
# annotation that the code breaks fails here. Build only; the tests ran above.
echo "== clang build (thread-safety analysis)"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"

echo "== Release build and benchmarks build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

# The sanitizer builds leave the Python module and the GStreamer plugin out (a plain interpreter,
# gst-launch-1.0 and gst-inspect-1.0 cannot load a sanitized one).
echo "== Python module and GStreamer plugin (release build)"
ctest --test-dir build/release -L 'python|gst' --output-on-failure --timeout 600 -j "$jobs"

echo "== Debian package"
bash scripts/check-package.sh build/release

echo "== Fuzzing (${fuzz_seconds}s per harness)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
for harness in build/fuzz/fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$name"
  echo "-- $name"
  if [ -d "$seeds" ]; then
    "$harness" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" "$seeds"
  else
    "$harness" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus"
  fi
done

echo "All test stages passed."

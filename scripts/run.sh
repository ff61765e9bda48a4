#!/usr/bin/env bash
# Installs what is needed, builds the window (only what it needs: no tests, benchmarks or
# other programs) and starts Tessaro on the built-in simulated camera board.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TESSARO_SKIP_INSTALL:-}" ]; then bash scripts/install-deps.sh; fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tessaro
exec build/release/src/app/tessaro --simulate --autostart "$@"

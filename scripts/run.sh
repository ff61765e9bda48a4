#!/usr/bin/env bash
# Installs what is needed, builds the release and starts Tessaro on the built-in simulated
# camera board.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TESSARO_SKIP_INSTALL:-}" ]; then bash scripts/install-deps.sh; fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/src/app/tessaro --simulate --autostart "$@"

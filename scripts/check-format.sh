#!/usr/bin/env bash
# Fails on any tracked C++ file that clang-format would change, naming each one.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (clang-format -i $file)"
    bad=1
  fi
done < <(git ls-files -z '*.cpp' '*.h' '*.cc' '*.hpp')
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "every C++ file is formatted"

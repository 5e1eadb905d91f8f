#!/usr/bin/env bash
# Fails when a C++ source or header of the project differs from what
# clang-format makes of it with the project's .clang-format.
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if clang-format --dry-run -Werror "${files[@]}" 2>/tmp/velk-format.$$; then
  rm -f /tmp/velk-format.$$
  echo "format: ${#files[@]} files as .clang-format has them"
else
  grep -E '^[^ ].*(warning|error):' /tmp/velk-format.$$ | sed -E 's/:[0-9]+:[0-9]+: (warning|error): .*//' | sort -u | head -40
  rm -f /tmp/velk-format.$$
  echo "format: run 'bash tools/check-format.sh --fix'"
  exit 1
fi

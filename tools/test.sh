#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

# Layers include only downward, and the sources are formatted as
# .clang-format says: both are quick, so they fail the run first.
python3 tools/check-layers.py
bash tools/check-format.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600; then
  # LeakSanitizer's tracer now and then crashes while it stops the threads
  # of a finished test program ("Tracer caught signal 11"), failing a test
  # that passed. Only then are the failed tests run once more; any other
  # failure fails the run.
  if grep -q "LeakSanitizer has encountered a fatal error" "$build/Testing/Temporary/LastTest.log"; then
    echo "LeakSanitizer's tracer failed; running the failed tests once more"
    ctest --test-dir "$build" --output-on-failure --rerun-failed --timeout 600
  else
    exit 1
  fi
fi

# Install rules, desktop entry, metainfo and the Debian package (a Release
# build of the two programs in build/package; a minute or two with ccache).
bash tools/check-package.sh

# Fuzz the update cycle for a minute (clang, ASan, UBSan; its own build dir).
VELK_FUZZ_SECONDS=${VELK_FUZZ_SECONDS:-60} bash tools/fuzz.sh

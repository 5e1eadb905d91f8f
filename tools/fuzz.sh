#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own, and fuzzes
# them for a bounded time: VELK_FUZZ_SECONDS in all (60 by default), split
# between the update cycle (velk_fuzz_update, the larger half) and the
# handshake (velk_fuzz_handshake). Extra arguments go to libFuzzer, for
# both targets.
#
# New inputs go to the build directory's corpus folders; tests/fuzz/corpus
# and tests/fuzz/corpus-handshake hold the seeds and are only read. A crash
# leaves its input in the build directory's artifacts folder and makes this
# script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

build=${VELK_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${VELK_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON \
  -DVELK_BUILD_FUZZ=ON -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velk_fuzz_update velk_fuzz_handshake

mkdir -p "$build/corpus" "$build/corpus-handshake" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Runs one target for $2 seconds on its corpus and seeds. With no second to
# spare it still runs every seed once (libFuzzer reads -max_total_time=0 as
# "no limit", so that value must never reach it).
fuzz() {
  local target=$1 time=$2 corpus=$3 seeds=$4
  shift 4
  local budget=(-max_total_time="$time")
  if [ "$time" -le 0 ]; then
    budget=(-runs=0)
  fi
  echo "== $target: ${time} s"
  "$build/tests/fuzz/$target" "$build/$corpus" "$seeds" \
    "${budget[@]}" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$@"
}

fuzz velk_fuzz_update $((seconds - seconds / 2)) corpus tests/fuzz/corpus "$@"
fuzz velk_fuzz_handshake $((seconds / 2)) corpus-handshake tests/fuzz/corpus-handshake "$@"

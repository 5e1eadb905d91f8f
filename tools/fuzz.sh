#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own, and fuzzes
# the update cycle for a bounded time (60 s by default; set
# VELK_FUZZ_SECONDS to change it). Extra arguments go to libFuzzer.
#
# New inputs go to the build directory's corpus; tests/fuzz/corpus holds the
# seeds and is only read. A crash leaves its input in the build directory
# and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

build=${VELK_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${VELK_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON \
  -DVELK_BUILD_FUZZ=ON -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velk_fuzz_update

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/fuzz/velk_fuzz_update" "$build/corpus" tests/fuzz/corpus \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$@"

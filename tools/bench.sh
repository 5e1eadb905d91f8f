#!/usr/bin/env bash
# Builds the decoder benchmarks exactly as the viewer ships (plain CMake
# Release, that is -O3 -DNDEBUG, no sanitizers; see tools/run.sh) in a build
# directory of their own and runs them. Arguments go to the benchmark program,
# for example: bash tools/bench.sh --benchmark_filter=Hextile
#
# Each decoder reports Mpixel/s and "ratio_to_memcpy", its time over that of
# a plain memcpy of the frame's bytes measured in the same run; "goal_ratio"
# is the most that ratio should be. A summary line per benchmark follows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

build=${VELK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELK_SANITIZE=OFF -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=ON -DVELK_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velk_bench

# Five repetitions, judged by their medians: the machine is shared, and a
# single run can land on a busy moment.
results="$build/bench-results.json"
"$build/bench/velk_bench" --benchmark_out="$results" --benchmark_out_format=json \
  --benchmark_counters_tabular=true --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

# The verdict per benchmark: its ratio against its goal.
if command -v python3 >/dev/null; then
  python3 - "$results" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
# The medians of the repetitions when there are any, else the single runs.
if any(r.get("aggregate_name") == "median" for r in runs):
    runs = [r for r in runs if r.get("aggregate_name") == "median"]
missed = 0
print("\n%-34s %10s %8s %6s  %s" % ("benchmark", "Mpixel/s", "ratio", "goal", "verdict"))
for r in runs:
    if "ratio_to_memcpy" not in r or r["name"].startswith("Memcpy"):
        continue
    ok = r["ratio_to_memcpy"] <= r["goal_ratio"]
    missed += not ok
    name = r["name"].replace("/manual_time", "").replace("_median", "")
    print("%-34s %10.0f %8.2f %6.1f  %s" % (name, r["Mpixel/s"], r["ratio_to_memcpy"],
                                           r["goal_ratio"], "met" if ok else "MISSED"))
print("\n%d goal(s) missed" % missed if missed else "\nall goals met")
PY
fi

#!/usr/bin/env bash
# CPU per frame of velkvnc-snapshot next to a small libvncclient consumer.
#
# Serves the same recorded 1920x1080 update streams over loopback
# (tools/compare/streams.py: raw, hextile, rre, copyrect, zrle; tight and
# tight-jpeg on request) to velkvnc-snapshot
# (Release build, as tools/idle.sh builds the viewer) and to
# tools/compare/vncyardstick.c, a tiny libvncclient program that only decodes
# into its framebuffer. Both ask for 32-bit little-endian true colour,
# announce only the stream's encoding (and Raw) and read at most 50 frames a
# second. Each client's user + system CPU is taken over a run of N frames and
# over a run of 1 frame (start-up, connection, the first frame and, for
# velkvnc-snapshot, the picture it writes at the end), --runs times each; the
# medians' difference over N - 1 is its CPU per frame. Prints a table with
# the ratio velk / libvncclient per stream and whether Raw and ZRLE meet
# their goals (at most 0.75 and 0.8), and Tight with and without JPEG
# theirs (at most 0.8). The single runs go to stderr.
#
# libvncclient (Debian libvncserver-dev, installed here when missing) is only
# the yardstick of this script: the viewer never links it.
#
#   bash tools/compare.sh [--frames 120] [--streams "raw hextile rre copyrect zrle"]
#                         [--runs 3] [--snapshot PATH-TO-velkvnc-snapshot]
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

frames=120
streams="raw hextile rre copyrect zrle"
runs=3
snapshot=""
fps=50
goal="0.75"
decode_goal="0.8"
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames="$2"; shift 2 ;;
    --streams) streams="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --snapshot) snapshot="$2"; [ "${snapshot#/}" = "$snapshot" ] && snapshot="$caller_dir/$snapshot"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "compare: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case "$frames" in ''|*[!0-9]*) echo "compare: --frames must be a whole number" >&2; exit 2 ;; esac
[ "$frames" -ge 2 ] || { echo "compare: --frames must be at least 2" >&2; exit 2; }
case "$runs" in ''|*[!0-9]*|0) echo "compare: --runs must be a positive whole number" >&2; exit 2 ;; esac
for s in $streams; do
  case "$s" in raw|hextile|rre|copyrect|zrle|tight|tight-jpeg) ;;
    *) echo "compare: no stream '$s' (raw, hextile, rre, copyrect, zrle, tight, tight-jpeg)" >&2; exit 2 ;;
  esac
done

# Measuring aids of this script only, not needs of the viewer.
need_pkg() {
  local test="$1" pkg="$2"
  eval "$test" && return 0
  sudo -n apt-get install -y "$pkg" >/dev/null 2>&1 || apt-get install -y "$pkg" >/dev/null 2>&1 || true
  eval "$test"
}
need_pkg 'command -v gcc >/dev/null 2>&1' gcc || { echo "compare: gcc is needed for the yardstick" >&2; exit 1; }
need_pkg '[ -f /usr/include/rfb/rfbclient.h ]' libvncserver-dev ||
  { echo "compare: libvncserver-dev (libvncclient) is needed for the yardstick" >&2; exit 1; }

if [ -z "$snapshot" ]; then
  bash tools/setup.sh
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velkvnc-snapshot
  snapshot="$build/velkvnc-snapshot"
fi
[ -x "$snapshot" ] || { echo "compare: no velkvnc-snapshot at '$snapshot'" >&2; exit 1; }
snapshot=$(readlink -f "$snapshot")

. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-compare.XXXXXX")
tools=$(readlink -f tools/compare)
yardstick="$work/vncyardstick"
# shellcheck disable=SC2046
gcc -O2 -Wall -Wextra -o "$yardstick" "$tools/vncyardstick.c" \
  $(pkg-config --cflags --libs libvncclient 2>/dev/null || echo -lvncclient)

# Every run is bounded: the frames at 50 a second, start-up, and slack for a
# busy machine.
run_limit=$((frames / fps + 60))

# Runs one client under cputime.py; prints its CPU in ms (nothing on failure).
cpu_ms() {
  local out="$work/cpu.out"
  python3 "$tools/cputime.py" "$run_limit" "$@" >"$out" 2>>"$work/clients.log" &
  pids+=($!)
  if wait $!; then cat "$out"; fi
}

median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# What each client announces for a stream; Raw is always allowed.
velk_encodings() { case "$1" in raw) echo raw ;; tight-jpeg) echo tight,jpeg=6 ;; *) echo "$1" ;; esac; }
yardstick_encodings() { case "$1" in raw) echo raw ;; tight-jpeg) echo "tight raw" ;; *) echo "$1 raw" ;; esac; }

results=()
failed=0
for stream in $streams; do
  echo "compare: $stream: encoding the stream..." >&2
  port_file="$work/$stream.port"
  python3 "$tools/streams.py" --stream "$stream" --port-file "$port_file" --log "$work/$stream.log" \
    2>>"$work/streams.err" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 600); do
    [ -s "$port_file" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$port_file" ]; then
    echo "compare: the $stream stream server did not start:" >&2
    cat "$work/streams.err" >&2
    exit 1
  fi
  port=$(cat "$port_file")

  declare -A samples=()
  for ((run = 1; run <= runs; run++)); do
    echo "compare: $stream: run $run of $runs..." >&2
    for n in "$frames" 1; do
      samples[velk,$n]+=" $(cpu_ms "$snapshot" --encodings "$(velk_encodings "$stream")" --frames "$n" \
        --fps "$fps" --timeout "$run_limit" "127.0.0.1::$port" "$work/$stream-$n.bmp")"
      samples[lib,$n]+=" $(cpu_ms "$yardstick" 127.0.0.1 "$port" "$(yardstick_encodings "$stream")" "$n" "$fps")"
    done
  done
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true

  for who in velk lib; do
    echo "compare: $stream: $who CPU ms of the $frames-frame runs:${samples[$who,$frames]};" \
      "of the 1-frame runs:${samples[$who,1]}" >&2
  done
  row=("$stream")
  for who in velk lib; do
    many=$(median <<<"${samples[$who,$frames]}")
    one=$(median <<<"${samples[$who,1]}")
    if [ -z "$many" ] || [ -z "$one" ]; then
      row+=("failed")
      failed=1
    else
      row+=("$(awk -v a="$many" -v b="$one" -v n="$frames" 'BEGIN { printf "%.3f", (a - b) / (n - 1) }')")
    fi
  done
  if [ "${row[1]}" != failed ] && [ "${row[2]}" != failed ]; then
    row+=("$(awk -v v="${row[1]}" -v l="${row[2]}" 'BEGIN { if (l > 0) printf "%.2f", v / l; else print "n/a" }')")
  else
    row+=("n/a")
  fi
  results+=("${row[*]}")
  if [ -s "$work/$stream.log" ]; then
    echo "compare: the $stream server refused a client:" >&2
    cat "$work/$stream.log" >&2
  fi
  if [ -s "$work/clients.log" ]; then
    echo "compare: $stream: failed runs:" >&2
    sort -u "$work/clients.log" >&2
    : >"$work/clients.log"
  fi
  unset samples
done

echo
echo "CPU per frame (user + system, ms), 1920x1080, $frames frames at $fps FPS, median of $runs runs,"
echo "a 1-frame run subtracted (start-up, connection and velkvnc-snapshot's picture write)"
echo "velkvnc-snapshot: $snapshot"
echo "libvncclient:     $(dpkg-query -W -f '${Version}' libvncclient1 2>/dev/null || echo unknown version)"
echo
printf '%-10s %15s %22s %8s\n' stream "velk ms/frame" "libvncclient ms/frame" ratio
for line in "${results[@]}"; do
  # shellcheck disable=SC2086
  printf '%-10s %15s %22s %8s\n' $line
done
echo
# The verdict on one stream's ratio against its goal.
verdict_of() {
  local stream=$1 goal=$2 line verdict="not measured (the $1 stream was not run)"
  for line in "${results[@]}"; do
    # shellcheck disable=SC2086
    set -- $line
    if [ "$1" = "$stream" ]; then
      if [ "$4" = n/a ]; then
        verdict="not measured (a $stream run failed)"
      elif awk -v r="$4" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then
        verdict="met (ratio $4)"
      else
        verdict="NOT met (ratio $4)"
      fi
    fi
  done
  echo "$verdict"
}
echo "goal Raw <= $goal x libvncclient's CPU per frame: $(verdict_of raw "$goal")"
echo "goal ZRLE <= $decode_goal x libvncclient's CPU per frame: $(verdict_of zrle "$decode_goal")"
echo "goal Tight <= $decode_goal x libvncclient's CPU per frame: $(verdict_of tight "$decode_goal")"
echo "goal Tight JPEG <= $decode_goal x libvncclient's CPU per frame: $(verdict_of tight-jpeg "$decode_goal")"
if [ "$failed" -ne 0 ]; then
  echo "compare: every run of a client failed on some stream (see above)" >&2
  exit 1
fi

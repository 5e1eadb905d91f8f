#!/usr/bin/env bash
# What TLS costs: connect time and CPU per frame of velkvnc-snapshot with
# encryption (VeNCrypt TLSNone) against without (security None), on the same
# Xvnc desktop, which offers both.
#
# Connect time: the median wall time of --runs single-frame snapshots.
# CPU per frame: user + system time of one snapshot of --frames frames
# while the whole desktop changes colour all the time, divided by the frames
# read; once with Raw only (every pixel crosses the connection) and once with
# Hextile.
#
#   bash tools/tls-cost.sh [--runs N] [--frames N] [--tool PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
frames=100
tool=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "tls-cost: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

if [ -z "$tool" ]; then
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velkvnc-snapshot >/dev/null
  tool="$build/velkvnc-snapshot"
fi

. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-tls-cost.XXXXXX")

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port=$(free_port)
Xvnc -displayfd 3 -geometry 1024x768 -depth 24 -interface 127.0.0.1 -localhost -rfbport "$port" \
  -SecurityTypes None,TLSNone -nolisten tcp 3>"$work/display" >"$work/xvnc.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(cat "$work/display")"
server="127.0.0.1::$port"

# The whole screen changes colour all the time.
(
  while :; do
    for c in '#35506e' '#6e3550' '#506e35' '#dddddd'; do
      DISPLAY=$display xsetroot -solid "$c" 2>/dev/null || exit 0
      sleep 0.01
    done
  done
) &
pids+=($!)

# Wall seconds of one run of the tool.
wall() {
  local t0 t1
  t0=$(date +%s.%N)
  "$tool" "$@" >/dev/null 2>&1 || { echo "tls-cost: velkvnc-snapshot $* failed" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# CPU seconds (user + system) of one run of the tool.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$tool" "$@" >/dev/null 2>&1 ||
    { echo "tls-cost: velkvnc-snapshot $* failed" >&2; exit 1; }
  awk '{ print $1 + $2 }' "$work/time"
}

printf '%-22s %14s %18s %22s\n' "" "connect (ms)" "CPU/frame Raw (ms)" "CPU/frame Hextile (ms)"
for mode in off require; do
  connect=$(for _ in $(seq "$runs"); do wall --encryption "$mode" --frames 1 "$server" "$work/c.png"; done | median)
  raw=$(cpu --encryption "$mode" --encodings "" --frames "$frames" "$server" "$work/r.png")
  hextile=$(cpu --encryption "$mode" --encodings hextile --frames "$frames" "$server" "$work/h.png")
  label=$([ "$mode" = off ] && echo "without TLS (None)" || echo "with TLS (TLSNone)")
  printf '%-22s %14.1f %18.2f %22.2f\n' "$label" "$(echo "$connect * 1000" | bc -l)" \
    "$(echo "$raw * 1000 / $frames" | bc -l)" "$(echo "$hextile * 1000 / $frames" | bc -l)"
done

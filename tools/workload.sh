#!/usr/bin/env bash
# Bytes received per frame for one scripted remote workload, per encoding.
#
# For each encoding list a fresh VNC server is started (Xvnc, or x11vnc on
# Xvfb), the same workload runs on its display: text scrolling in an xterm,
# an image shown with ImageMagick's `display`, and that window moved back and
# forth with xdotool. While it runs, velkvnc-snapshot reads N frames at a
# fixed rate with the encodings given (its --stats line gives the bytes and
# frames received). Prints one row per encoding list: bytes, frames, bytes
# per frame, and the ratio to the first list's bytes per frame.
#
#   bash tools/workload.sh [--encodings "hextile zrle tight tight,jpeg=6"]
#                          [--server xvnc|x11vnc] [--frames 150] [--fps 10]
#                          [--size 1280x800] [--snapshot PATH-TO-velkvnc-snapshot]
#
# Each word of --encodings is one run's velkvnc-snapshot --encodings value
# (commas inside a word: hextile; zrle; tight,jpeg=6, ...). The first word is
# the yardstick of the ratio column. Needs Xvnc or Xvfb + x11vnc, xterm,
# xdotool and ImageMagick (display, convert or magick).
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

encodings="hextile zrle"
server=xvnc
frames=150
fps=10
size=1280x800
snapshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --encodings) encodings="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --fps) fps="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --snapshot) snapshot="$2"; [ "${snapshot#/}" = "$snapshot" ] && snapshot="$caller_dir/$snapshot"; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "workload: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case "$server" in xvnc|x11vnc) ;; *) echo "workload: --server must be xvnc or x11vnc" >&2; exit 2 ;; esac
case "$frames" in ''|*[!0-9]*|0) echo "workload: --frames must be a positive whole number" >&2; exit 2 ;; esac
case "$fps" in ''|*[!0-9]*|0) echo "workload: --fps must be a positive whole number" >&2; exit 2 ;; esac
case "$size" in [0-9]*x[0-9]*) ;; *) echo "workload: --size must be WxH" >&2; exit 2 ;; esac

need() { command -v "$1" >/dev/null 2>&1 || { echo "workload: $1 is needed" >&2; exit 1; }; }
need xterm
need xdotool
need display
if [ "$server" = xvnc ]; then need Xvnc; else need Xvfb; need x11vnc; fi
convert_cmd=convert
command -v convert >/dev/null 2>&1 || convert_cmd="magick"
need "$convert_cmd"

if [ -z "$snapshot" ]; then
  bash tools/setup.sh
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velkvnc-snapshot
  snapshot="$build/velkvnc-snapshot"
fi
[ -x "$snapshot" ] || { echo "workload: no velkvnc-snapshot at '$snapshot'" >&2; exit 1; }
snapshot=$(readlink -f "$snapshot")

. "$(dirname "$0")/children.sh"
. "$(dirname "$0")/workload-desktop.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-workload.XXXXXX")

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts the server; sets display and port. Its processes go to pids.
start_server() {
  port=$(free_port)
  local fifo="$work/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  if [ "$server" = xvnc ]; then
    Xvnc -displayfd 3 -nolisten tcp -interface 127.0.0.1 -localhost -rfbport "$port" -geometry "$size" \
      -depth 24 -SecurityTypes None -desktop workload 3>"$fifo" >>"$work/server.log" 2>&1 &
    pids+=($!)
  else
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$fifo" >>"$work/server.log" 2>&1 &
    pids+=($!)
  fi
  read -r -t 30 display_number <"$fifo" || { echo "workload: the X server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  display=":$display_number"
  if [ "$server" = x11vnc ]; then
    x11vnc -display "$display" -localhost -listen 127.0.0.1 -noipv6 -rfbport "$port" -forever -shared -nopw \
      -nocursor >>"$work/server.log" 2>&1 &
    pids+=($!)
  fi
  for _ in $(seq 300); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "workload: the VNC server did not listen on $port" >&2
  cat "$work/server.log" >&2
  exit 1
}

# Stops what start_server and start_workload started, the workload first.
# A process that has not ended 3 s after SIGTERM (x11vnc may block it while
# it tidies up) gets SIGKILL.
stop_started() {
  local i p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[$i]}
    kill -TERM "$p" 2>/dev/null || true
    for _ in $(seq 30); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  pids=()
}

rows=()
first_per_frame=""
limit=$((frames / fps + 120))
for list in $encodings; do
  echo "workload: $list: starting $server and the workload..." >&2
  start_server
  start_workload
  set +e
  "$snapshot" --stats --encodings "$list" --frames "$frames" --fps "$fps" --timeout "$limit" \
    "127.0.0.1::$port" "$work/$list.png" 2>"$work/$list.err"
  status=$?
  set -e
  stop_started
  stats=$(grep -o 'stats: bytes [0-9]* frames [0-9]*' "$work/$list.err" || true)
  if [ "$status" -ne 0 ] || [ -z "$stats" ]; then
    echo "workload: $list: velkvnc-snapshot failed:" >&2
    cat "$work/$list.err" >&2
    rows+=("$list failed - - -")
    continue
  fi
  read -r _ _ bytes _ got <<<"$stats"
  per_frame=$(awk -v b="$bytes" -v f="$got" 'BEGIN { printf "%.0f", b / f }')
  [ -n "$first_per_frame" ] || first_per_frame=$per_frame
  ratio=$(awk -v a="$per_frame" -v b="$first_per_frame" 'BEGIN { printf "%.2f", a / b }')
  rows+=("$list $bytes $got $per_frame $ratio")
done

echo
echo "Bytes received per frame, $server at $size, $frames frames at $fps FPS:"
echo "xterm scrolling text, an image in ImageMagick's display, that window moving"
echo
printf '%-16s %12s %8s %14s %8s\n' encodings bytes frames bytes/frame ratio
for row in "${rows[@]}"; do
  # shellcheck disable=SC2086
  printf '%-16s %12s %8s %14s %8s\n' $row
done
rm -rf "$work"

#!/usr/bin/env bash
# What the viewer costs while nothing changes on the remote desktop.
#
# Starts a static 1920x1080 desktop (Xvfb, a plain background, x11vnc on
# loopback), then the viewer (Release build, as tools/run.sh builds it) on a
# second Xvfb large enough for its window to show the whole frame, and prints
# the CPU the viewer and the viewer's X server use over a window of seconds,
# at 20 and at 50 frames per second. The goal at 50 FPS: viewer at most 1 %
# and its X server at most 0.5 % of a core.
#
# With strace installed, the system calls of a few idle seconds at 50 FPS are
# also counted: one request and one poll of the socket per turn is the floor.
#
#   bash tools/idle.sh [--seconds N] [--fps "20 50"] [--viewer PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
fps_list="20 50"
viewer=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --fps) fps_list="$2"; shift 2 ;;
    --viewer) viewer="$2"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "idle: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

bash tools/setup.sh
# strace is only a measuring aid of this script, not a need of the viewer.
if ! command -v strace >/dev/null 2>&1; then
  sudo -n apt-get install -y strace >/dev/null 2>&1 || apt-get install -y strace >/dev/null 2>&1 || true
fi

if [ -z "$viewer" ]; then
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velkvnc
  viewer="$build/velkvnc"
fi

. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-idle.XXXXXX")
hz=$(getconf CLK_TCK)

# user + system CPU ticks of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_xvfb remote 1920x1080
remote_display=$xvfb_display
DISPLAY=$remote_display xsetroot -solid '#35506e' 2>/dev/null || true
port=$(free_port)
x11vnc -display "$remote_display" -localhost -listen 127.0.0.1 -rfbport "$port" -forever -shared \
  -quiet -nopw -noxdamage >"$work/x11vnc.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

start_xvfb local 2400x1500
local_display=$xvfb_display
local_xvfb=$xvfb_pid

printf '\n%-6s %12s %14s\n' "FPS" "viewer %CPU" "its X %CPU"
for fps in $fps_list; do
  DISPLAY=$local_display "$viewer" --config "$work/velk-$fps.ini" --fps "$fps" "127.0.0.1::$port" \
    >"$work/viewer-$fps.log" 2>&1 &
  viewer_pid=$!
  pids+=("$viewer_pid")
  # Connect, the first full frame, then the window made large enough for it.
  sleep 3
  for win in $(DISPLAY=$local_display xdotool search --pid "$viewer_pid" 2>/dev/null); do
    DISPLAY=$local_display xdotool windowmove "$win" 0 0 >/dev/null 2>&1 || true
    DISPLAY=$local_display xdotool windowsize "$win" 2300 1400 >/dev/null 2>&1 || true
  done
  sleep 3
  geometry=""
  for win in $(DISPLAY=$local_display xdotool search --pid "$viewer_pid" 2>/dev/null); do
    size=$(DISPLAY=$local_display xwininfo -id "$win" 2>/dev/null |
           awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }' || true)
    widest=${geometry%x*}
    [ "${size%x*}" -gt "${widest:-0}" ] 2>/dev/null && geometry=$size
  done
  echo "($fps FPS: viewer window ${geometry:-of unknown size}, remote frame 1920x1080)" >&2
  v0=$(ticks "$viewer_pid"); x0=$(ticks "$local_xvfb")
  sleep "$seconds"
  v1=$(ticks "$viewer_pid"); x1=$(ticks "$local_xvfb")
  awk -v v=$((v1 - v0)) -v x=$((x1 - x0)) -v s="$seconds" -v hz="$hz" -v f="$fps" \
    'BEGIN { printf "%-6s %12.2f %14.2f\n", f, 100 * v / hz / s, 100 * x / hz / s }'
  if [ "$fps" = "${fps_list##* }" ] && command -v strace >/dev/null 2>&1; then
    timeout -s INT 5 strace -c -f -p "$viewer_pid" -o "$work/strace.txt" >/dev/null 2>&1 || true
    if [ -s "$work/strace.txt" ]; then
      echo
      echo "System calls of the viewer over 5 idle seconds at $fps FPS ($((fps * 5)) turns):"
      head -n 20 "$work/strace.txt"
    fi
  fi
  kill -TERM "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
done

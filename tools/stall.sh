#!/usr/bin/env bash
# How long the viewer's window stops answering while the network misbehaves.
#
# The viewer runs on its own Xvfb; a small X client (tools/stall/stallping.c)
# sends its main window the window manager's ping (_NET_WM_PING) every 10 ms
# and records the longest wait for an answer (pings unanswered at the end
# count with their age). One table row per situation, each against a limit
# of 100 ms:
#   1  the server trickles one byte a second inside a FramebufferUpdate
#   2  the server trickles its greeting, one byte a second
#   3  the server accepts the connection and never speaks (20 s); a window
#      titled "Connecting..." of the viewer, if one shows, gets Escape
#   4  the server is stopped (SIGSTOP) while the viewer sends a 16 MB local
#      clipboard text; resumed after 10 s, the text must arrive whole (4a);
#      4b is the same with the server running, 4c the viewer not connected,
#      for comparison (what reading and sending the text costs by itself)
#   5  a real x11vnc is killed (SIGKILL) while it streams changes
#   6  an unresolvable host (6a) and a refused port (6b)
#   7  a 1920x1080 Raw stream through a proxy shaped to 10 Mbit/s (30 s)
# The scripted servers and the proxy are tools/stall/servers.py.
#
#   bash tools/stall.sh [--rows "1 2 3 4 5 6 7"] [--viewer PATH]
#                       [--limit-ms 100] [--rate-mbit 10] [--keep DIR]
#
# Without --viewer the Release build is made first (as tools/idle.sh does).
# --keep DIR keeps every log, report and title record there.
set -euo pipefail
cd "$(dirname "$0")/.."

rows="1 2 3 4 5 6 7"
viewer=""
limit_ms=100
rate_mbit=10
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows="$2"; shift 2 ;;
    --viewer) viewer="$2"; shift 2 ;;
    --limit-ms) limit_ms="$2"; shift 2 ;;
    --rate-mbit) rate_mbit="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "stall: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
for r in $rows; do
  case "$r" in 1|2|3|4|5|6|7) ;; *) echo "stall: no row '$r' (1 to 7)" >&2; exit 2 ;; esac
done

bash tools/setup.sh
# Measuring aids of this script only, not needs of the viewer.
need_pkg() {
  local cmd="$1" pkg="$2"
  command -v "$cmd" >/dev/null 2>&1 && return 0
  sudo -n apt-get install -y "$pkg" >/dev/null 2>&1 || apt-get install -y "$pkg" >/dev/null 2>&1 || true
  command -v "$cmd" >/dev/null 2>&1
}
need_pkg gcc gcc || { echo "stall: gcc is needed for the ping client" >&2; exit 1; }
[ -f /usr/include/X11/Xlib.h ] ||
  sudo -n apt-get install -y libx11-dev >/dev/null 2>&1 || apt-get install -y libx11-dev >/dev/null 2>&1 || true
case " $rows " in *" 4 "*) need_pkg xclip xclip || echo "stall: xclip missing, row 4 cannot set the clipboard" >&2 ;; esac

if [ -z "$viewer" ]; then
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velkvnc
  viewer="$build/velkvnc"
fi
[ -x "$viewer" ] || { echo "stall: no viewer at '$viewer'" >&2; exit 1; }
viewer=$(readlink -f "$viewer")

. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-stall.XXXXXX")
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  keep=$(readlink -f "$keep")
fi
tools=$(readlink -f tools/stall)
gcc -O2 -Wall -o "$work/stallping" "$tools/stallping.c" -lX11

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The children of the current row; stop_row ends and reaps them (a stopped
# one is continued first so that it can take its SIGTERM).
row_pids=()
start_child() {
  "$@" &
  row_pids+=($!)
  pids+=($!)
  child_pid=$!
}
stop_row() {
  local pid
  for pid in "${row_pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  for _ in $(seq 30); do
    local alive=0
    for pid in "${row_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${row_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Reaped pids are no longer ours to signal at exit.
  local keep_pids=() p r
  for p in "${pids[@]}"; do
    local mine=0
    for r in "${row_pids[@]}"; do [ "$p" = "$r" ] && mine=1; done
    [ "$mine" -eq 0 ] && keep_pids+=("$p")
  done
  pids=("${keep_pids[@]}")
  row_pids=()
}

server() { start_child python3 "$tools/servers.py" "$@"; }

# Starts the viewer on the local display for SERVER with the ping client
# watching it for SECONDS; sets viewer_pid and ping_pid. Row files go to
# $work/row$row.*
start_viewer_and_ping() {
  local target="$1" seconds="$2"
  DISPLAY=$local_display start_child "$viewer" --config "$work/row$row.ini" ${target:+"$target"} \
    >"$work/row$row.viewer.log" 2>&1
  viewer_pid=$child_pid
  DISPLAY=$local_display start_child timeout -s KILL $((seconds + 10)) "$work/stallping" \
    --pid "$viewer_pid" --seconds "$seconds" --ready "$work/row$row.ready" --titles "$work/row$row.titles" \
    >"$work/row$row.ping" 2>"$work/row$row.ping.err"
  ping_pid=$child_pid
}

# Window ids of the viewer whose title matches the pattern (empty if none).
viewer_windows() {
  DISPLAY=$local_display xdotool search --all --onlyvisible --pid "$viewer_pid" --name "$1" 2>/dev/null || true
}

results=()
notes=()
# Set by a row whose data did not arrive whole: the row fails whatever the
# stall.
row_lost=""
# Records the row: its label, the ping client's figures, whether the viewer
# still runs and what its windows were titled.
finish_row() {
  local label="$1" note="${2:-}"
  wait "$ping_pid" 2>/dev/null || true
  local line stall window_ms exited running titles last transients verdict
  line=$(cat "$work/row$row.ping" 2>/dev/null || true)
  stall=$(sed -n 's/.*stall_ms=\([-0-9]*\).*/\1/p' <<<"$line")
  window_ms=$(sed -n 's/.*window_ms=\([-0-9]*\).*/\1/p' <<<"$line")
  exited=$(sed -n 's/.*exited_ms=\([-0-9]*\).*/\1/p' <<<"$line")
  if [ -z "$line" ]; then
    stall="?"; verdict="FAIL"; note="no figures from the ping client. $note"
  elif [ "$window_ms" = "-1" ]; then
    stall="never shown"; verdict="FAIL"
  else
    verdict=PASS
    [ "$stall" -gt "$limit_ms" ] && verdict=FAIL
  fi
  if [ -n "$row_lost" ]; then
    verdict=FAIL
    row_lost=""
  fi
  if kill -0 "$viewer_pid" 2>/dev/null; then
    running="running"
  else
    running="exited"
    [ -n "$exited" ] && [ "$exited" != "-1" ] && running="exited@${exited}ms"
  fi
  titles="$work/row$row.titles"
  last=$(tail -n 1 "$titles" 2>/dev/null | cut -f2- || true)
  transients=$(cut -f2- "$titles" 2>/dev/null | tr '|' '\n' | sed 's/^ *//; s/ *$//' |
               grep '(transient)' | sed 's/ (transient)//' | sort -u | paste -sd, - || true)
  [ -n "$transients" ] && note="${note:+$note; }dialogs shown: $transients"
  results+=("$(printf '%-3s %-44s %12s  %-4s  %-16s %s' "$row" "$label" "$stall" "$verdict" "$running" "${last:-(none)}")")
  [ -n "$note" ] && notes+=("$row: $note")
  [ -n "$line" ] && notes+=("$row: ping client: $line")
  printf '  row %s: %s ms, %s\n' "$row" "$stall" "$verdict" >&2
  stop_row
  if [ -n "$keep" ]; then cp "$work"/row"$row".* "$keep"/ 2>/dev/null || true; fi
}

report_of() { cat "$work/row$row.$1.json" 2>/dev/null || echo "{}"; }
json_get() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2], {}, {"d": d}))' "$@" 2>/dev/null || echo "?"; }

row1() {
  local port; port=$(free_port)
  server trickle-update --port "$port" --ready "$work/row$row.ready" --report "$work/row$row.server.json"
  wait_port "$port" || true
  start_viewer_and_ping "127.0.0.1::$port" 15
  wait "$ping_pid" 2>/dev/null || true
  finish_row "trickle 1 B/s inside a FramebufferUpdate" \
    "server: $(json_get "$work/row$row.server.json" '"%s bytes trickled" % d.get("trickled_bytes", 0)')"
}

row2() {
  local port; port=$(free_port)
  server trickle-greeting --port "$port" --ready "$work/row$row.ready" --report "$work/row$row.server.json"
  wait_port "$port" || true
  start_viewer_and_ping "127.0.0.1::$port" 15
  wait "$ping_pid" 2>/dev/null || true
  finish_row "trickle 1 B/s in the greeting" \
    "server: $(json_get "$work/row$row.server.json" '"%s greeting bytes sent" % d.get("greeting_bytes_sent", 0)')"
}

row3() {
  local port note="" win="" t
  port=$(free_port)
  server silent --port "$port" --report "$work/row$row.server.json"
  wait_port "$port" || true
  start_viewer_and_ping "127.0.0.1::$port" 20
  # A progress window of the viewer, if it has one, is cancelled with Escape
  # after 3 s; the titles record shows when it went.
  sleep 3
  win=$(viewer_windows '^Connecting' | head -n 1)
  if [ -n "$win" ]; then
    # A real key press (XTEST) to the focused dialog; a sent event as well if
    # that did not close it within a second.
    note="Escape sent to '$(DISPLAY=$local_display xdotool getwindowname "$win" 2>/dev/null || true)'"
    DISPLAY=$local_display xdotool windowfocus "$win" >/dev/null 2>&1 || true
    sleep 0.2
    t=$(date +%s.%N)
    DISPLAY=$local_display xdotool key Escape >/dev/null 2>&1 || true
    for _ in $(seq 10); do
      [ -z "$(viewer_windows '^Connecting')" ] && break
      sleep 0.1
    done
    if [ -n "$(viewer_windows '^Connecting')" ]; then
      DISPLAY=$local_display xdotool key --window "$win" Escape >/dev/null 2>&1 || true
    fi
    for _ in $(seq 50); do
      [ -z "$(viewer_windows '^Connecting')" ] && break
      sleep 0.1
    done
    if [ -z "$(viewer_windows '^Connecting')" ]; then
      note="$note, gone after $(awk -v a="$t" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", (b - a) * 1000 }') ms"
    else
      note="$note, still shown after 5 s"
    fi
  else
    note="no 'Connecting...' window to cancel"
  fi
  finish_row "accepts TCP, never speaks (20 s)" "$note"
}

# 4a: the server stopped while the text goes out; for comparison, 4b: the
# same text with the server running, 4c: the viewer not connected at all.
row4() {
  local base=$row text="$work/row$row.clip.txt" expect
  python3 - "$text" <<'EOF'
import sys
line = "".join(chr(ord("a") + i % 26) for i in range(63)) + " "
with open(sys.argv[1], "w") as f:
    for i in range(16 * 1024 * 1024 // 64):
        f.write("%08d" % i + line[8:])
EOF
  expect=$(sha256sum "$text" | cut -d' ' -f1)
  row="${base}a"
  clip_run "$text" "$expect" 1
  finish_row "server stopped while 16 MB clipboard sent" "$clip_note"
  row="${base}b"
  clip_run "$text" "$expect" 0
  finish_row "(for comparison: the same, server running)" "$clip_note"
  row="${base}c"
  clip_run "$text" "$expect" none
  finish_row "(for comparison: not connected, no server)" "$clip_note"
  row=$base
}

# Sets the clipboard to the text 4 s into a connection to the clip server,
# the server stopped over 10 s around it when stop is 1; sets clip_note.
clip_run() {
  local text="$1" expect="$2" stop="$3" port server_pid got
  clip_note=""
  if [ "$stop" = none ]; then
    # The viewer reads the clipboard on every poll, connected or not.
    start_viewer_and_ping "" 22
    sleep 4
    DISPLAY=$local_display start_child xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1 ||
      true
    wait "$ping_pid" 2>/dev/null || true
    clip_note="the viewer only reads the clipboard"
    return 0
  fi
  port=$(free_port)
  server clip --port "$port" --report "$work/row$row.server.json"
  server_pid=$child_pid
  wait_port "$port" || true
  start_viewer_and_ping "127.0.0.1::$port" 22
  sleep 4  # connected and streaming
  [ "$stop" = 1 ] && kill -STOP "$server_pid"
  if command -v xclip >/dev/null 2>&1; then
    DISPLAY=$local_display start_child xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1
  else
    clip_note="xclip missing: the clipboard was not set. "
  fi
  sleep 10
  kill -CONT "$server_pid"
  wait "$ping_pid" 2>/dev/null || true
  got=$(json_get "$work/row$row.server.json" \
    '";".join("%d:%s" % (c["length"], c["sha256"]) for c in d.get("cut_texts", []))')
  case "$got" in
    *"16777216:$expect"*) clip_note="${clip_note}the 16 MB text arrived whole" ;;
    "") clip_note="${clip_note}the server received no clipboard text"; row_lost=1 ;;
    *) clip_note="${clip_note}the server received other texts (length:sha256 $got), not the 16 MB one"; row_lost=1 ;;
  esac
  [ "$stop" = 1 ] && clip_note="$clip_note after the server resumed"
  return 0
}

row5() {
  local port remote_display note=""
  start_xvfb "row$row-remote" 1280x800
  remote_display=$xvfb_display
  row_pids+=("$xvfb_pid")
  # Changes to stream: the background flips colour every 50 ms.
  DISPLAY=$remote_display start_child bash -c \
    'while :; do xsetroot -solid "#35506e"; sleep 0.05; xsetroot -solid "#6e5035"; sleep 0.05; done' \
    >/dev/null 2>&1
  port=$(free_port)
  start_child x11vnc -display "$remote_display" -localhost -listen 127.0.0.1 -rfbport "$port" -forever \
    -shared -quiet -nopw -noxdamage >"$work/row$row.x11vnc.log" 2>&1
  local x11vnc_pid=$child_pid
  wait_port "$port" || note="x11vnc did not listen. "
  start_viewer_and_ping "127.0.0.1::$port" 15
  sleep 5
  kill -KILL "$x11vnc_pid" 2>/dev/null || true
  finish_row "x11vnc killed (SIGKILL) mid-stream" "${note}x11vnc killed 5 s after the viewer started"
}

row6() {
  local base=$row
  row="${base}a"
  start_viewer_and_ping "stall-check.invalid::5900" 10
  finish_row "unresolvable host (stall-check.invalid)"
  local port
  port=$(free_port)  # bound and released: nothing listens there
  row="${base}b"
  start_viewer_and_ping "127.0.0.1::$port" 10
  finish_row "refused port (127.0.0.1:$port)"
  row=$base
}

row7() {
  local port proxy_port
  port=$(free_port)
  server raw-stream --port "$port" --width 1920 --height 1080 --ready "$work/row$row.ready" \
    --report "$work/row$row.server.json"
  proxy_port=$(free_port)
  server proxy --listen-port "$proxy_port" --target-port "$port" --rate "$((rate_mbit * 1000000))" \
    --report "$work/row$row.proxy.json"
  wait_port "$port" || true
  wait_port "$proxy_port" || true
  start_viewer_and_ping "127.0.0.1::$proxy_port" 30
  wait "$ping_pid" 2>/dev/null || true
  finish_row "1920x1080 Raw over ${rate_mbit} Mbit/s (30 s)" \
    "$(json_get "$work/row$row.server.json" '"server: %s full frames sent in %s s" % (d.get("frames_sent", 0), d.get("seconds", "?"))'), $(json_get "$work/row$row.proxy.json" '"proxy: %.1f MB to the viewer" % (d.get("bytes_to_viewer", 0) / 1e6)')"
}

start_xvfb local 2400x1500
local_display=$xvfb_display

echo "Viewer: $viewer" >&2
for row in $rows; do
  echo "row $row ..." >&2
  "row$row"
done

echo
printf '%-3s %-44s %12s  %-4s  %-16s %s\n' "row" "situation" "stall ms" "<=${limit_ms}" "viewer" "window title at the end"
for line in "${results[@]}"; do echo "$line"; done
echo
for line in "${notes[@]}"; do echo "  $line"; done

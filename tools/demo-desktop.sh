#!/usr/bin/env bash
# A small local desktop to point the viewer at: its own X server (Xvfb) on a
# free display, a background and a few X programs (xterm, xclock, xeyes), and
# x11vnc serving it on 127.0.0.1 only.
#
#   bash tools/demo-desktop.sh [--port P] [--password PW] [--geometry WxH] [--name NAME]
#
# Defaults: port 5900, no password, 1024x768, desktop name "Velk Demo Desktop".
# When the desktop is ready the script prints one line
#   ready display=:N port=P
# and then runs until it is interrupted or terminated; it stops everything it
# started on the way out, however it ends.
set -euo pipefail

port=5900
password=""
geometry=1024x768
name="Velk Demo Desktop"
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --password) password="$2"; shift 2 ;;
    --geometry) geometry="$2"; shift 2 ;;
    --name) name="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "demo-desktop: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "demo-desktop: the port must be a number, not '$port'" >&2; exit 2 ;; esac
case "$geometry" in [0-9]*x[0-9]*) ;; *) echo "demo-desktop: the geometry must look like 1024x768" >&2; exit 2 ;; esac

for tool in Xvfb x11vnc xterm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo-desktop: '$tool' is not installed (bash tools/setup.sh installs it)" >&2
    exit 1
  fi
done

. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-demo.XXXXXX")

# Xvfb chooses a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 100); do
  display=$(tr -dc '0-9' <"$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "demo-desktop: Xvfb did not start:" >&2
  tail -n 5 "$work/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$display"

# A calm gradient background where ImageMagick is at hand, else a plain colour.
width=${geometry%x*}
height=${geometry#*x}
if command -v convert >/dev/null 2>&1 && command -v display >/dev/null 2>&1 &&
   convert -size "${width}x${height}" gradient:'#2b5876'-'#4e4376' "$work/background.png" 2>/dev/null; then
  # (display reports failure even when it has set the picture.)
  display -window root "$work/background.png" >/dev/null 2>&1 || true
elif command -v xsetroot >/dev/null 2>&1; then
  xsetroot -solid '#35506e' || true
fi

xterm -geometry 80x24+40+40 -fa 'DejaVu Sans Mono' -fs 10 -bg '#1d2430' -fg '#d8dee9' \
  -title "xterm" >"$work/xterm.log" 2>&1 &
pids+=($!)
if command -v xclock >/dev/null 2>&1; then
  xclock -geometry 170x170+$((width - 230))+40 -update 1 >/dev/null 2>&1 &
  pids+=($!)
fi
if command -v xeyes >/dev/null 2>&1; then
  xeyes -geometry 160x110+$((width - 225))+250 >/dev/null 2>&1 &
  pids+=($!)
fi

vnc_args=(-display "$DISPLAY" -localhost -listen 127.0.0.1 -rfbport "$port" -forever -shared
          -desktop "$name" -quiet -nopw -noxdamage)
if [ -n "$password" ]; then
  x11vnc -storepasswd "$password" "$work/passwd" >/dev/null 2>&1
  vnc_args+=(-rfbauth "$work/passwd")
fi
x11vnc "${vnc_args[@]}" >"$work/x11vnc.log" 2>&1 &
vnc_pid=$!
pids+=("$vnc_pid")

# Ready once the port accepts a connection (bounded).
ready=0
for _ in $(seq 150); do
  if ! kill -0 "$vnc_pid" 2>/dev/null; then
    break
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "demo-desktop: x11vnc did not start on 127.0.0.1:$port:" >&2
  tail -n 5 "$work/x11vnc.log" >&2 || true
  exit 1
fi

echo "ready display=$DISPLAY port=$port"
# Runs until interrupted; the EXIT trap stops everything.
wait "$vnc_pid" || true
echo "demo-desktop: x11vnc has ended" >&2

#!/usr/bin/env bash
# Takes screenshots of the viewer, for anyone to look at without a desktop:
# builds the viewer if needed, starts it on a virtual X display (Xvfb), drives
# it with xdotool against a local demo desktop (tools/demo-desktop.sh, with
# the password "demo") and saves PNG files in screenshots/out/:
#
#   main-disconnected.png  the main window at start
#   connect-dialog.png     the connect dialog with a recent host chosen
#   password-dialog.png    the password prompt
#   main-connected.png     the main window showing the demo desktop
#   settings-dialog.png    the settings dialog
#   about-dialog.png       the about dialog
#   fullscreen.png         full-screen mode with the bar slid in
#   main-live-rates.png    the main window while the remote screen is busy,
#   toolbar-rates.png        and its toolbar with the live rates, enlarged
#   settings-fps-slider.png the settings dialog with the frame-rate slider open
#   about-flip-1.png       the about box early in its flip
#   about-flip-2.png       the about box in the middle of its flip
#
#   bash tools/screenshots.sh [--build-dir DIR]    (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "screenshots: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

for tool in Xvfb x11vnc xdotool import xterm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "screenshots: '$tool' is missing; bash tools/setup.sh installs it" >&2
    exit 1
  fi
done

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target velkvnc -j"$(nproc)"
viewer="$root/$build/velkvnc"
[ -x "$viewer" ] || viewer="$build/velkvnc"

out="$root/screenshots/out"
mkdir -p "$out"
# The demo desktop is a script that stops its own children: give it time.
children_grace_ticks=80
. "$root/tools/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-shots.XXXXXX")

fail() {
  echo "screenshots: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    echo "--- $(basename "$log")" >&2
    tail -n 15 "$log" >&2
  done
  exit 1
}

# Waits (bounded) for a visible window whose title matches the pattern and
# prints its id.
find_window() {
  local pattern=$1 id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

shot() {  # shot <window id or root> <file>
  import -display "$DISPLAY" -window "$1" "$out/$2"
  echo "  $out/$2"
}

# --- the viewer's own display ---
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
number=$(tr -dc '0-9' <"$work/display" 2>/dev/null || true)
[ -n "$number" ] || fail "Xvfb did not start"
export DISPLAY=":$number"
if command -v xsetroot >/dev/null 2>&1; then xsetroot -solid '#20252c' || true; fi

# --- the demo desktop, on a free port ---
port=""
for p in $(seq 5950 5999); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || fail "no free port between 5950 and 5999"
bash tools/demo-desktop.sh --port "$port" --password demo >"$work/demo.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  grep -q '^ready ' "$work/demo.log" && break
  sleep 0.1
done
grep -q '^ready ' "$work/demo.log" || fail "the demo desktop did not start"
demo_display=$(sed -n 's/^ready display=\(:[0-9]*\).*/\1/p' "$work/demo.log")
# Something on the remote screen worth looking at.
DISPLAY=$demo_display xdotool search --sync --onlyvisible --class xterm windowactivate >/dev/null 2>&1 || true

# --- the viewer, in a working directory of its own with a few recent hosts ---
mkdir -p "$work/run"
cat >"$work/run/VelkVNC.ini" <<EOF
[VNCClient]
TargetFPS=20
Cursor=0
EncCopyRect=1
EncRRE=1
EncHextile=1
TrueColor=1
SharedClipboard=1

[RecentHosts]
Count=3
Host0=127.0.0.1
Port0=$port
Host1=build-server.local
Port1=5900
Host2=10.0.0.5
Port2=5901
EOF
(cd "$work/run" && exec "$viewer") >"$work/viewer.log" 2>&1 &
pids+=($!)
main=$(find_window '^Velk VNC Viewer$') || fail "the main window did not appear"
xdotool windowmove "$main" 0 0
sleep 1
echo "Screenshots:"
shot "$main" main-disconnected.png

# Connect: choose the first recent host, then OK and the password.
xdotool mousemove --window "$main" 40 30 click 1
dlg=$(find_window '^Connect$') || fail "the connect dialog did not appear"
sleep 0.5
xdotool mousemove --window "$dlg" 60 118 click 1
sleep 0.5
shot "$dlg" connect-dialog.png
xdotool key Return
pwd_dlg=$(find_window '^Password$') || fail "the password dialog did not appear"
sleep 0.5
xdotool mousemove --window "$pwd_dlg" 150 67
xdotool type --delay 60 demo
sleep 0.3
shot "$pwd_dlg" password-dialog.png
xdotool key Return
find_window 'Velk Demo Desktop' >/dev/null || fail "the viewer did not connect"

# A larger window shows the whole 1024 x 768 desktop; type into its xterm.
xdotool windowsize "$main" 1040 850
sleep 1
xdotool mousemove --window "$main" 300 200 click 1
sleep 0.3
xdotool type --delay 40 'echo "Hello from Velk VNC Viewer"; uname -sr'
xdotool key Return
xdotool mousemove --window "$main" 900 700
sleep 2
shot "$main" main-connected.png

# The settings and about dialogs.
xdotool mousemove --window "$main" 168 30 click 1
if settings=$(find_window '^Settings$'); then
  sleep 0.5
  shot "$settings" settings-dialog.png
  xdotool key Escape
  sleep 0.5
fi
xdotool mousemove --window "$main" "$((1040 - 76 + 40))" 30 click 1
if about=$(find_window '^About$'); then
  sleep 3  # the flip runs shortly after the dialog opens
  shot "$about" about-dialog.png
  xdotool key Escape
  sleep 0.5
fi

# ---- Status figures, the frame-rate slider and the about box's flip ----
# A busy remote screen for a few seconds, so the rates show real traffic.
xdotool mousemove --window "$main" 300 200 click 1
sleep 0.3
xdotool type --delay 30 'for i in $(seq 300); do echo "line $i of a busy remote screen"; sleep 0.02; done'
xdotool key Return
xdotool mousemove --window "$main" 900 700
sleep 2.5
shot "$main" main-live-rates.png
convert "$out/main-live-rates.png" -crop 560x65+0+0 +repage -filter Lanczos -resize 200% "$out/toolbar-rates.png"
echo "  $out/toolbar-rates.png"

# The settings dialog with the drop-down slider of the frame-rate box open.
xdotool mousemove --window "$main" 168 30 click 1
if settings=$(find_window '^Settings$'); then
  sleep 0.5
  xdotool mousemove --window "$settings" 264 147 click 1
  sleep 0.7
  eval "$(xdotool getwindowgeometry --shell "$settings")"
  import -display "$DISPLAY" -window root -crop "${WIDTH}x$((HEIGHT + 10))+${X}+${Y}" +repage "$out/settings-fps-slider.png"
  echo "  $out/settings-fps-slider.png"
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
  sleep 0.5
fi

# The about box during its flip: it starts a quarter of a second after the
# box opens and turns for two seconds.
xdotool mousemove --window "$main" "$((1040 - 76 + 40))" 30 click 1
if about=$(find_window '^About$'); then
  sleep 0.45
  shot "$about" about-flip-1.png
  sleep 0.5
  shot "$about" about-flip-2.png
  sleep 2.5
  xdotool key Escape
  sleep 0.5
fi
# ---- end of the status, slider and flip shots ----

# Full screen: the bar slides in at once (about half a second).
xdotool mousemove --window "$main" 232 30 click 1
sleep 2
shot root fullscreen.png

echo "Done."

#!/usr/bin/env bash
# CPU per 1920x1080 frame of our viewer's window next to xtigervncviewer's.
#
# The sibling of tools/compare.sh for the two whole viewers: the same
# recorded update streams (tools/compare/streams.py: raw, hextile, zrle) are
# served over loopback to our viewer (Release build, as tools/idle.sh builds
# it, at --fps 50, announcing only the stream's encoding) and to
# xtigervncviewer (Debian tigervnc-viewer, installed here when missing; only
# run, as a yardstick; the stream's encoding preferred, no automatic choice,
# full colour), each showing the whole frame 1:1 on its own 2400x1500 Xvfb
# without a window manager. Our viewer asks for at most 50 frames a second,
# TigerVNC for the next frame as soon as it has one: each is charged per
# frame served to it (the stream server counts them).
#
# One run of a client: it connects and gets the first frame; its window is
# moved to 0,0 and made large enough; after a pause the server serves the
# other N - 1 frames (an N-frame run) or none (a 1-frame run); a pause after
# the last, the user + system CPU of the client and of its Xvfb since the
# client started is read and the client stopped. As in tools/compare.sh, the
# medians over --runs of each kind give CPU per frame = (N-frame CPU -
# 1-frame CPU) / (N - 1). Prints per stream the viewers' and their X
# servers' ms per frame, the ratio velk / TigerVNC of the viewers alone and
# with their X servers, and whether Raw and Hextile meet the goal (viewer
# alone at most 0.6). The single runs go to stderr.
#
#   bash tools/compare-window.sh [--frames 120] [--streams "raw hextile"] [--runs 3]
#                                [--viewer PATH-TO-velkvnc] [--keep DIR]
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

frames=120
streams="raw hextile"
runs=3
viewer=""
keep=""
fps=50
goal="0.6"
# Seconds for a window to settle after its first frame and after its last.
settle=1.5
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames="$2"; shift 2 ;;
    --streams) streams="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --viewer) viewer="$2"; [ "${viewer#/}" = "$viewer" ] && viewer="$caller_dir/$viewer"; shift 2 ;;
    --keep) keep="$2"; [ "${keep#/}" = "$keep" ] && keep="$caller_dir/$keep"; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "compare-window: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case "$frames" in ''|*[!0-9]*) echo "compare-window: --frames must be a whole number" >&2; exit 2 ;; esac
[ "$frames" -ge 2 ] || { echo "compare-window: --frames must be at least 2" >&2; exit 2; }
case "$runs" in ''|*[!0-9]*|0) echo "compare-window: --runs must be a positive whole number" >&2; exit 2 ;; esac
for s in $streams; do
  case "$s" in raw|hextile|zrle) ;;
    *) echo "compare-window: no stream '$s' (raw, hextile, zrle)" >&2; exit 2 ;;
  esac
done

bash tools/setup.sh
. "$(dirname "$0")/measure-common.sh"
need_pkg 'command -v xtigervncviewer >/dev/null 2>&1' tigervnc-viewer ||
  { echo "compare-window: xtigervncviewer (tigervnc-viewer) is needed as the yardstick" >&2; exit 1; }

resolve_viewer
. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-compare-window.XXXXXX")
make_keep
tools=$(readlink -f tools/compare)
hz=$(getconf CLK_TCK)
mkdir -p "$work/home"

# user + system CPU of a process so far, in ms.
cpu_ms_of() { awk -v hz="$hz" '{ printf "%.0f", ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }

# What each viewer is asked for on a stream.
velk_encodings() { echo "$1"; }
tiger_encoding() { case "$1" in raw) echo Raw ;; hextile) echo Hextile ;; zrle) echo ZRLE ;; esac; }

# Waits (at most $2 seconds) until the server has served at least $1 frames
# on the current connection.
wait_served() {
  local want=$1 limit=$2 got
  for _ in $(seq $((limit * 20))); do
    got=$(cat "$served_file" 2>/dev/null || echo 0)
    [ "${got:-0}" -ge "$want" ] && return 0
    kill -0 "$client_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Moves the client's windows to 0,0 and makes them large enough for the frame.
place_windows() {
  local w
  for w in $(DISPLAY=$local_display xdotool search --onlyvisible --pid "$client_pid" 2>/dev/null); do
    DISPLAY=$local_display xdotool windowmove "$w" 0 0 >/dev/null 2>&1 || true
    DISPLAY=$local_display xdotool windowsize "$w" 2300 1400 >/dev/null 2>&1 || true
  done
}

# One run: client $1 (velk or tiger) on stream $2 served $3 frames; sets
# run_cpu and run_xcpu, the ms of the client and of its Xvfb (empty when the
# run failed).
run_client() {
  local who=$1 stream=$2 n=$3 log="$work/$1-$2-$3.log" x0 x1 limit=$(($3 / 10 + 30))
  run_cpu=""
  run_xcpu=""
  rm -f "$hold_file" "$served_file"
  x0=$(cpu_ms_of "$local_xvfb")
  if [ "$who" = velk ]; then
    DISPLAY=$local_display "$viewer" --config "$work/velk.ini" --view-only --fps "$fps" \
      --encodings "$(velk_encodings "$stream")" "127.0.0.1::$port" >"$log" 2>&1 &
  else
    HOME="$work/home" DISPLAY=$local_display xtigervncviewer -SecurityTypes None -ViewOnly -Shared \
      -RemoteResize=0 -AlertOnFatalError=0 -ReconnectOnError=0 -AutoSelect=0 -FullColor \
      -PreferredEncoding "$(tiger_encoding "$stream")" -geometry +0+0 "127.0.0.1::$port" >"$log" 2>&1 &
  fi
  client_pid=$!
  pids+=("$client_pid")
  local ok=1
  wait_served 1 30 || ok=0
  if [ "$ok" = 1 ]; then
    sleep 0.5
    place_windows
    sleep "$settle"
    if [ "$n" -gt 1 ]; then
      touch "$hold_file"
      wait_served "$n" "$limit" || ok=0
    fi
    sleep "$settle"
  fi
  if [ "$ok" = 1 ] && kill -0 "$client_pid" 2>/dev/null; then
    run_cpu=$(cpu_ms_of "$client_pid")
    x1=$(cpu_ms_of "$local_xvfb")
    run_xcpu=$((x1 - x0))
  else
    echo "compare-window: $who on $stream ($n frames): the run failed (served $(cat "$served_file" 2>/dev/null || echo 0))" >&2
    tail -n 5 "$log" >&2
  fi
  kill -TERM "$client_pid" 2>/dev/null || true
  for _ in $(seq 30); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
}

start_xvfb local 2400x1500
local_display=$xvfb_display
local_xvfb=$xvfb_pid

per_frame() { awk -v a="$1" -v b="$2" -v n="$frames" 'BEGIN { printf "%.3f", (a - b) / (n - 1) }'; }
ratio() { awk -v v="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.2f", v / t; else print "n/a" }'; }

results=()
failed=0
hold_file="$work/hold"
served_file="$work/served"
for stream in $streams; do
  echo "compare-window: $stream: encoding the stream..." >&2
  port_file="$work/$stream.port"
  python3 "$tools/streams.py" --stream "$stream" --port-file "$port_file" --log "$work/$stream.refused" \
    --max-frames "$frames" --hold-file "$hold_file" --served-file "$served_file" 2>>"$work/streams.err" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 600); do
    [ -s "$port_file" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$port_file" ]; then
    echo "compare-window: the $stream stream server did not start:" >&2
    cat "$work/streams.err" >&2
    exit 1
  fi
  port=$(cat "$port_file")

  declare -A cpu=() xcpu=()
  for ((run = 1; run <= runs; run++)); do
    echo "compare-window: $stream: run $run of $runs..." >&2
    for n in "$frames" 1; do
      for who in velk tiger; do
        run_client "$who" "$stream" "$n"
        if [ -n "$run_cpu" ]; then
          cpu[$who,$n]+=" $run_cpu"
          xcpu[$who,$n]+=" $run_xcpu"
          echo "compare-window: $stream: $who, $n frames: $run_cpu ms, its Xvfb $run_xcpu ms" >&2
        fi
      done
    done
  done
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  if [ -s "$work/$stream.refused" ]; then
    echo "compare-window: the $stream server refused a client:" >&2
    cat "$work/$stream.refused" >&2
  fi

  row=("$stream")
  for who in velk tiger; do
    for table in cpu xcpu; do
      declare -n t=$table
      many=$(median <<<"${t[$who,$frames]:-}")
      one=$(median <<<"${t[$who,1]:-}")
      if [ -z "$many" ] || [ -z "$one" ]; then
        row+=("failed")
        failed=1
      else
        row+=("$(per_frame "$many" "$one")")
      fi
      unset -n t
    done
  done
  if [[ " ${row[*]} " == *" failed "* ]]; then
    row+=("n/a" "n/a")
  else
    row+=("$(ratio "${row[1]}" "${row[3]}")")
    row+=("$(ratio "$(awk -v a="${row[1]}" -v b="${row[2]}" 'BEGIN { print a + b }')" \
                   "$(awk -v a="${row[3]}" -v b="${row[4]}" 'BEGIN { print a + b }')")")
  fi
  results+=("${row[*]}")
  unset cpu xcpu
done

if [ -n "$keep" ]; then cp "$work"/*.log "$keep"/ 2>/dev/null || true; fi

echo
echo "CPU per frame (user + system, ms) of the viewers' windows, 1920x1080 shown whole on Xvfb,"
echo "$frames frames (ours asks for at most $fps a second, TigerVNC for the next at once), median of $runs runs,"
echo "a 1-frame run subtracted (start-up, connection, the first frame, the window made large)"
echo "velkvnc:         $viewer"
echo "xtigervncviewer: $(dpkg-query -W -f '${Version}' tigervnc-viewer 2>/dev/null || echo unknown version)"
echo
printf '%-8s %10s %10s %10s %10s %8s %12s\n' stream "velk" "velk X" "tiger" "tiger X" ratio "ratio with X"
for line in "${results[@]}"; do
  # shellcheck disable=SC2086
  printf '%-8s %10s %10s %10s %10s %8s %12s\n' $line
done
echo
for s in raw hextile; do
  verdict="not measured (the $s stream was not run)"
  for line in "${results[@]}"; do
    # shellcheck disable=SC2086
    set -- $line
    [ "$1" = "$s" ] || continue
    if [ "$6" = n/a ]; then
      verdict="not measured (a $s run failed)"
    elif awk -v r="$6" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then
      verdict="met (ratio $6)"
    else
      verdict="NOT met (ratio $6)"
    fi
  done
  echo "goal $s: velk <= $goal x xtigervncviewer's CPU per frame (viewers alone): $verdict"
done
if [ "$failed" -ne 0 ]; then
  echo "compare-window: some runs of a client failed on every try (see above)" >&2
  exit 1
fi

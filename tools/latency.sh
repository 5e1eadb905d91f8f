#!/usr/bin/env bash
# How soon a change on the remote desktop shows on the viewer's screen, and
# how many changes a second it shows, for our viewer and xtigervncviewer.
#
# The remote desktop is an Xvnc (1024x768 by default, security None, on
# 127.0.0.1 only); each viewer connects to it through a proxy that holds
# every chunk for the one-way delay, both ways (tools/latency/delayproxy.py),
# and shows it on its own Xvfb, with no window manager. A small X client
# (tools/latency/latencyprobe.c, compiled here) paints a 200x200 square on the
# Xvnc desktop, finds where it lands on the viewer's Xvfb (it scans that
# screen once for a colour nothing else has, and refuses a scaled or clipped
# square), then reads one pixel of it with XGetImage:
#   latency    --changes colour changes at random gaps of 100 to 300 ms, each
#              timed from the moment Xvnc has drawn it to the moment the
#              viewer's screen shows it: median and 90th percentile in ms
#   frames/s   --burst-seconds of a new colour every 5 ms: the colours the
#              viewer's screen showed, per second
# Rows: each of our viewer's configurations (--velk-configs, a list of
# NAME:FLAGS separated by ';'; a configuration whose flags the binary refuses
# is skipped with a note) and xtigervncviewer (Debian tigervnc-viewer,
# installed here when missing; only run, as a yardstick), at each delay.
# Both ask for the same encoding (--encoding; "auto" leaves each to its
# defaults: ours to its settings, TigerVNC to its automatic choice). TigerVNC
# announces every encoding it has, the preferred one first, and Xvnc sends a
# plain area such as the square in Tight to any viewer that takes Tight: the
# last column is Xvnc's own account of what it sent, from its log when the
# viewer left. Xvnc sends at most 60 updates a second to any viewer.
#
#   bash tools/latency.sh [--delays "0 25"] [--changes 40] [--burst-seconds 5]
#                         [--velk-configs "default:;fps50:--fps 50;cu:--continuous-updates"]
#                         [--encoding hextile|zrle|tight|raw|auto] [--no-tigervnc]
#                         [--size 1024x768] [--runs 1] [--viewer PATH] [--keep DIR]
#
# --runs N measures each row N times on the same connection: the latency
# samples are pooled, frames/s is the median. Without --viewer the Release
# build is made first (as tools/idle.sh does). --keep DIR keeps the samples,
# the probe's output and the viewers' logs there.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

delays="0 25"
changes=40
burst_seconds=5
velk_configs="default:;fps50:--fps 50;cu:--continuous-updates"
encoding=hextile
tigervnc=1
size=1024x768
runs=1
viewer=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --delays) delays="$2"; shift 2 ;;
    --changes) changes="$2"; shift 2 ;;
    --burst-seconds) burst_seconds="$2"; shift 2 ;;
    --velk-configs) velk_configs="$2"; shift 2 ;;
    --encoding) encoding="$2"; shift 2 ;;
    --no-tigervnc) tigervnc=0; shift ;;
    --size) size="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --viewer) viewer="$2"; [ "${viewer#/}" = "$viewer" ] && viewer="$caller_dir/$viewer"; shift 2 ;;
    --keep) keep="$2"; [ "${keep#/}" = "$keep" ] && keep="$caller_dir/$keep"; shift 2 ;;
    -h|--help) sed -n '2,37p' "$0"; exit 0 ;;
    *) echo "latency: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
for d in $delays; do
  case "$d" in ''|*[!0-9]*) echo "latency: --delays takes whole milliseconds" >&2; exit 2 ;; esac
done
case "$changes" in ''|*[!0-9]*) echo "latency: --changes must be a whole number" >&2; exit 2 ;; esac
case "$burst_seconds" in ''|*[!0-9.]*) echo "latency: --burst-seconds must be a number" >&2; exit 2 ;; esac
case "$runs" in ''|*[!0-9]*|0) echo "latency: --runs must be a positive whole number" >&2; exit 2 ;; esac
case "$encoding" in hextile|zrle|tight|raw|auto) ;;
  *) echo "latency: --encoding must be hextile, zrle, tight, raw or auto" >&2; exit 2 ;;
esac
case "$size" in [0-9]*x[0-9]*) ;; *) echo "latency: --size must be WxH" >&2; exit 2 ;; esac
width=${size%x*}
height=${size#*x}
[ "$width" -ge 400 ] && [ "$height" -ge 400 ] || { echo "latency: --size must be at least 400x400" >&2; exit 2; }

bash tools/setup.sh
. "$(dirname "$0")/measure-common.sh"
need_pkg 'command -v gcc >/dev/null 2>&1' gcc || { echo "latency: gcc is needed for the probe" >&2; exit 1; }
need_pkg '[ -f /usr/include/X11/Xlib.h ]' libx11-dev || { echo "latency: libx11-dev is needed for the probe" >&2; exit 1; }
if [ "$tigervnc" = 1 ]; then
  need_pkg 'command -v xtigervncviewer >/dev/null 2>&1' tigervnc-viewer ||
    { echo "latency: xtigervncviewer (tigervnc-viewer) is missing; its rows are left out" >&2; tigervnc=0; }
fi

resolve_viewer
. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-latency.XXXXXX")
make_keep
tools=$(readlink -f tools/latency)
probe="$work/latencyprobe"
gcc -O2 -Wall -Wextra -o "$probe" "$tools/latencyprobe.c" -lX11

# The remote desktop: Xvnc on loopback, security None, shared.
xvnc_port=$(free_port)
mkfifo "$work/xvnc.displayfd"
Xvnc -displayfd 3 -nolisten tcp -interface 127.0.0.1 -localhost -rfbport "$xvnc_port" -geometry "$size" \
  -depth 24 -SecurityTypes None -AlwaysShared -desktop latency 3>"$work/xvnc.displayfd" >"$work/xvnc.log" 2>&1 &
pids+=($!)
read -r -t 30 xvnc_number <"$work/xvnc.displayfd" ||
  { echo "latency: Xvnc did not start" >&2; cat "$work/xvnc.log" >&2; exit 1; }
remote_display=":$xvnc_number"
wait_port "$xvnc_port" || { echo "latency: Xvnc does not listen on $xvnc_port" >&2; exit 1; }

# The viewers' screen, with room for a window around the whole frame.
start_xvfb local "$((width + 600))x$((height + 450))"
local_display=$xvfb_display

# The square, well inside the frame and away from the pointer in its middle.
square_x=100
square_y=100

# Our viewer's encodings for --encoding (none: its settings decide).
velk_encoding_flags() { [ "$encoding" = auto ] || echo "--encodings $encoding"; }
tiger_encoding_flags() {
  case "$encoding" in
    auto) ;;
    tight) echo "-AutoSelect=0 -FullColor -PreferredEncoding Tight -NoJPEG" ;;
    *) echo "-AutoSelect=0 -FullColor -PreferredEncoding $encoding" ;;
  esac
}

# The encodings our viewer announced (its --verbose log).
announced_encodings() {
  sed -n 's/.*Encodings announced: //p' "$1" | tail -n 1 | sed 's/, /,/g'
}

# What Xvnc sent a client, from the account it logs when the client leaves
# (the lines of xvnc.log after line $1): "Encoding Nr" per encoding, N its
# rectangles, e.g. "Hextile 140r" or "Tight 12r".
xvnc_used_encodings() {
  tail -n +"$(($1 + 1))" "$work/xvnc.log" | awk '
    /EncodeManager:   [A-Za-z]+:/ { enc = $2; sub(":", "", enc); if (enc == "Total") enc = ""; next }
    /EncodeManager:     [A-Za-z ]+: [0-9]+ rects/ && enc != "" {
      for (i = 1; i <= NF; i++) if ($(i + 1) ~ /^rects/) n[enc] += $i
    }
    END { s = ""; for (e in n) s = s (s == "" ? "" : ",") e " " n[e] "r"; print (s == "" ? "?" : s) }'
}

# Waits until Xvnc has logged the end of a client after line $1 (5 s at most).
wait_xvnc_closed() {
  for _ in $(seq 50); do
    tail -n +"$(($1 + 1))" "$work/xvnc.log" | grep -q 'Connections: closed' && return 0
    sleep 0.1
  done
  return 1
}

# Waits for a viewable top-level window of the process, moves it to 0,0 and
# makes it large enough for the whole frame.
place_window() {
  local pid=$1 win="" w
  for _ in $(seq 200); do
    win=$(DISPLAY=$local_display xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$win" ] || return 1
  for w in $(DISPLAY=$local_display xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    DISPLAY=$local_display xdotool windowmove "$w" 0 0 >/dev/null 2>&1 || true
    DISPLAY=$local_display xdotool windowsize "$w" $((width + 300)) $((height + 250)) >/dev/null 2>&1 || true
  done
}

# percentile P (0-100, nearest rank) of the numbers on stdin.
percentile() {
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END { if (NR) { i = int((p * NR + 99) / 100); if (i < 1) i = 1; print v[i] } }'
}

rows=()
notes=()
# Measures one started viewer (pid $1) at delay $2 as $3; sets latency_cell
# ("median / p90" or "failed") and fps_cell.
measure() {
  local pid=$1 delay=$2 name=$3 tag="$2ms-$3" run out samples fps_list med p90 timeouts
  latency_cell=failed
  fps_cell=-
  if ! place_window "$pid"; then
    notes+=("$name at $delay ms: no window (see its log)")
    return 0
  fi
  samples="$work/$tag.samples"
  : >"$samples"
  fps_list=""
  for ((run = 1; run <= runs; run++)); do
    out="$work/$tag.run$run.probe"
    echo "latency: $name, $delay ms one-way, run $run of $runs..." >&2
    if ! "$probe" --remote "$remote_display" --local "$local_display" --x "$square_x" --y "$square_y" \
        --changes "$changes" --burst-seconds "$burst_seconds" --seed "$run" >"$out" 2>"$out.err"; then
      notes+=("$name at $delay ms, run $run: $(tr '\n' ' ' <"$out.err")")
      continue
    fi
    awk '$1 == "latency" { print $2 }' "$out" >>"$samples"
    fps_list+=" $(awk '$1 == "burst" { printf "%.1f", $3 / $7 }' "$out")"
    [ "$run" = 1 ] && notes+=("$name at $delay ms: the square at $(awk '$1 == "locate" { print $2 "," $3 " (" $4 "x" $5 ")" }' "$out") of the viewer's screen")
  done
  timeouts=$(grep -c timeout "$samples" || true)
  med=$(grep -v timeout "$samples" | percentile 50)
  p90=$(grep -v timeout "$samples" | percentile 90)
  [ "$timeouts" -gt 0 ] && notes+=("$name at $delay ms: $timeouts changes never showed within 5 s")
  [ -n "$med" ] && latency_cell=$(printf '%.1f / %.1f' "$med" "$p90")
  fps_cell=$(median <<<"$fps_list")
  fps_cell=${fps_cell:--}
}

stop_viewer() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Which configurations of ours the binary takes.
declare -a velk_names=() velk_flags=()
IFS=';' read -r -a config_items <<<"$velk_configs"
for item in "${config_items[@]}"; do
  [ -n "${item// /}" ] || continue
  name=${item%%:*}
  flags=""
  [ "$item" != "$name" ] && flags=${item#*:}
  # shellcheck disable=SC2086
  if DISPLAY=$local_display timeout 20 "$viewer" $flags --help >/dev/null 2>"$work/flags.err"; then
    velk_names+=("$name")
    velk_flags+=("$flags")
  else
    notes+=("velk-$name skipped: the viewer refuses '$flags' ($(head -n 1 "$work/flags.err"))")
    echo "latency: velk-$name skipped: the viewer refuses '$flags'" >&2
  fi
done

# Runs one viewer (the command after the first three arguments: delay, row
# name, what it announced or "-") through the proxy, measures it, stops it
# and adds its row.
run_viewer() {
  local delay=$1 name=$2 log=$3 xvnc_from used announced
  shift 3
  xvnc_from=$(wc -l <"$work/xvnc.log")
  "$@" >"$log" 2>&1 &
  viewer_pid=$!
  pids+=("$viewer_pid")
  measure "$viewer_pid" "$delay" "$name"
  stop_viewer "$viewer_pid"
  wait_xvnc_closed "$xvnc_from" || notes+=("$name at $delay ms: Xvnc logged no end of the connection")
  used=$(xvnc_used_encodings "$xvnc_from")
  announced=$(announced_encodings "$log")
  rows+=("$delay|$name|$used|$latency_cell|$fps_cell")
  notes+=("$name at $delay ms: Xvnc sent ${used} (rectangles per encoding)${announced:+; the viewer announced $announced}")
}

for delay in $delays; do
  python3 "$tools/delayproxy.py" --target-port "$xvnc_port" --delay-ms "$delay" \
    --port-file "$work/proxy-$delay.port" >"$work/proxy-$delay.log" 2>&1 &
  proxy_pid=$!
  pids+=("$proxy_pid")
  for _ in $(seq 100); do [ -s "$work/proxy-$delay.port" ] && break; sleep 0.1; done
  proxy_port=$(cat "$work/proxy-$delay.port")

  for i in "${!velk_names[@]}"; do
    name=velk-${velk_names[$i]}
    # shellcheck disable=SC2046,SC2086
    DISPLAY=$local_display run_viewer "$delay" "$name" "$work/${delay}ms-$name.log" \
      "$viewer" --config "$work/$name.ini" --view-only --verbose $(velk_encoding_flags) ${velk_flags[$i]} \
      "127.0.0.1::$proxy_port"
  done
  if [ "$tigervnc" = 1 ]; then
    mkdir -p "$work/home"
    # shellcheck disable=SC2046
    HOME="$work/home" DISPLAY=$local_display run_viewer "$delay" tigervnc "$work/${delay}ms-tigervnc.log" \
      xtigervncviewer -SecurityTypes None -Shared -ViewOnly -RemoteResize=0 -AlertOnFatalError=0 \
      -ReconnectOnError=0 -geometry +0+0 $(tiger_encoding_flags) "127.0.0.1::$proxy_port"
  fi
  kill -TERM "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
done

if [ -n "$keep" ]; then
  cp "$work"/*.samples "$work"/*.probe "$work"/*.err "$work"/*.log "$keep"/ 2>/dev/null || true
fi

echo
echo "From a change on the remote desktop (Xvnc $size) to the viewer's screen: latency median / p90 in ms"
echo "over $changes changes x $runs run(s); frames/s: colours shown per second while a new one is painted"
echo "every 5 ms (${burst_seconds} s, median of $runs run(s)). Asked for encoding: $encoding. Viewer: $viewer"
echo
printf '| %-13s | %-14s | %-22s | %8s | %-24s |\n' "one-way delay" viewer "median / p90 latency" "frames/s" "Xvnc sent (rectangles)"
printf '|%s|%s|%s|%s|%s|\n' "---------------" "----------------" "------------------------" "----------" \
  "--------------------------"
for row in "${rows[@]}"; do
  IFS='|' read -r d n e l f <<<"$row"
  printf '| %-13s | %-14s | %-22s | %8s | %-24s |\n' "$d ms" "$n" "$l" "$f" "$e"
done
if [ ${#notes[@]} -gt 0 ]; then
  echo
  for line in "${notes[@]}"; do echo "  $line"; done
fi

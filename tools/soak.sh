#!/usr/bin/env bash
# Whether the viewer's resident memory, threads and open file descriptors stay
# flat over a long session at 50 FPS with a reconnect every minute.
#
# One Xvnc desktop on 127.0.0.1 (VNC password; anonymous VeNCrypt, TLSVnc, on
# offer too) keeps changing: tools/workload.sh's workload (an xterm scrolls
# text, a picture in ImageMagick's display moves back and forth;
# tools/workload-desktop.sh) and a background that changes colour every 2 s.
# Three viewers (velkvnc --fps 50, reconnecting on) watch it at once for the
# whole run, each on its own Xvfb without a window manager and each through
# its own port of a small relay (tools/soak/cutproxy.py). Their settings
# files turn on, in section MoreSettings:
#   zrle   ZRLE=1
#   tight  Tight=1, TightJpegQuality=6
#   tls    Encryption=2 (require: VeNCrypt TLSVnc), the basic encodings
#          (Hextile, RRE, CopyRect)
# and Reconnect=1. Every --reconnect-every seconds the relay cuts all its
# connections and the viewers must come back by themselves; the relay
# counts the connections. Every --sample-every seconds (before the cut when
# both fall on the same second) VmRSS and Threads of /proc/PID/status and
# the entries of /proc/PID/fd of each viewer are sampled.
#
# The viewers run at the same time rather than one config after another so
# that each gets the whole run (30 minutes, 29 reconnects, not 10 and 9) on
# the same desktop at the same moments; the price is that three 50 FPS
# viewers share the CPU, which slows their frames, not what is measured.
#
# Prints the curve (one row per minute) and per config the minutes, the
# reconnects against the cuts, start, end and maximum of resident memory,
# threads and descriptors with their growth per minute, and a verdict
# (tools/soak/report.py). Start is taken over the first --window seconds
# after --warmup, end over the last --window seconds: the mean for resident
# memory, the lowest value for threads and descriptors (Qt's pool threads
# come with a reconnect and go 30 s later). Then the threads and
# descriptors, by name and kind, that came or went after the warm-up.
# Exit status 1 when a config is not flat, a viewer died or missed a
# reconnect.
#
#   bash tools/soak.sh [--minutes 30] [--reconnect-every 60] [--sample-every 10]
#                      [--warmup S] [--window 180] [--configs "zrle tight tls"]
#                      [--size 1280x800] [--rss-tolerance-kb 4096]
#                      [--viewer PATH] [--keep DIR]
#
# --warmup defaults to five reconnect intervals but at least 180 s, or a
# third of a shorter run; --window shrinks to half of what follows the
# warm-up when the run is short. Without --viewer the Release build is made
# first (as tools/idle.sh does).
# --keep DIR keeps the samples (samples.csv), the report, the relay's and
# the viewers' logs, the thread and descriptor inventories and the settings
# files there.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

minutes=30
reconnect_every=60
sample_every=10
warmup=""
window=180
configs="zrle tight tls"
size=1280x800
rss_tolerance_kb=4096
viewer=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --reconnect-every) reconnect_every="$2"; shift 2 ;;
    --sample-every) sample_every="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --window) window="$2"; shift 2 ;;
    --configs) configs="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --rss-tolerance-kb) rss_tolerance_kb="$2"; shift 2 ;;
    --viewer) viewer="$2"; [ "${viewer#/}" = "$viewer" ] && viewer="$caller_dir/$viewer"; shift 2 ;;
    --keep) keep="$2"; [ "${keep#/}" = "$keep" ] && keep="$caller_dir/$keep"; shift 2 ;;
    -h|--help) sed -n '2,50p' "$0"; exit 0 ;;
    *) echo "soak: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
whole() {
  case "$2" in ''|*[!0-9]*|0) echo "soak: $1 must be a positive whole number" >&2; exit 2 ;; esac
}
whole --minutes "$minutes"
whole --reconnect-every "$reconnect_every"
whole --sample-every "$sample_every"
whole --window "$window"
whole --rss-tolerance-kb "$rss_tolerance_kb"
case "$size" in [0-9]*x[0-9]*) ;; *) echo "soak: --size must be WxH" >&2; exit 2 ;; esac
for c in $configs; do
  case "$c" in zrle|tight|tls) ;; *) echo "soak: no config '$c' (zrle, tight, tls)" >&2; exit 2 ;; esac
done
[ -n "${configs// /}" ] || { echo "soak: --configs names no config" >&2; exit 2; }
duration=$((minutes * 60))
# The first reconnects raise resident memory in steps of about a frame
# (threads of a new connection allocating in malloc arenas of their own)
# until the arenas hold enough; the warm-up lets a few of them happen.
if [ -z "$warmup" ]; then
  warmup=$((5 * reconnect_every))
  [ "$warmup" -lt 180 ] && warmup=180
  [ $((duration / 3)) -lt "$warmup" ] && warmup=$((duration / 3))
fi
case "$warmup" in ''|*[!0-9]*) echo "soak: --warmup must be a whole number of seconds" >&2; exit 2 ;; esac
[ "$warmup" -lt "$duration" ] || { echo "soak: --warmup must be shorter than the run" >&2; exit 2; }
[ $(((duration - warmup) / 2)) -lt "$window" ] && window=$(((duration - warmup) / 2))
[ "$window" -ge "$sample_every" ] || window=$sample_every

bash tools/setup.sh

. "$(dirname "$0")/measure-common.sh"
resolve_viewer

. "$(dirname "$0")/children.sh"
. "$(dirname "$0")/workload-desktop.sh"
umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-soak.XXXXXX")
make_keep
tools=$(readlink -f tools/soak)
# The viewers' known hosts and whatever else they keep go here, not home.
export XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache"

# --- the desktop ---
password=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n' | cut -c1-8)
vncpasswd -f <<<"$password" >"$work/passwd"
port=$(free_port)
Xvnc -displayfd 3 -geometry "$size" -depth 24 -interface 127.0.0.1 -localhost -rfbport "$port" \
  -SecurityTypes VncAuth,TLSVnc -rfbauth "$work/passwd" -desktop soak -nolisten tcp \
  3>"$work/display" >"$work/xvnc.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "soak: Xvnc did not start" >&2; cat "$work/xvnc.log" >&2; exit 1; }
display=":$(tr -dc '0-9' <"$work/display")"

start_workload
# The whole background changes colour every 2 s as well.
DISPLAY=$display bash -c '
  while :; do
    for c in "#35506e" "#6e3550" "#506e35" "#4a4a4a"; do
      xsetroot -solid "$c" || exit 0
      sleep 2
    done
  done' >>"$work/workload.log" 2>&1 &
pids+=($!)

# --- the relay, one port per config ---
names=()
for c in $configs; do names+=("$c=0"); done
python3 "$tools/cutproxy.py" --target "127.0.0.1:$port" --status "$work/relay.status" "${names[@]}" \
  >"$work/relay.log" 2>&1 &
relay_pid=$!
pids+=("$relay_pid")
for _ in $(seq 100); do
  grep -q ' ready ' "$work/relay.log" 2>/dev/null && break
  sleep 0.1
done
grep -q ' ready ' "$work/relay.log" || { echo "soak: the relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }

# One field (accepted, open, cut_live, down, port) of a config's status line.
relay_field() {
  awk -v name="$1" -v key="$2" '$1 == name {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' "$work/relay.status"
}

# --- the viewers ---
declare -A viewer_pid
for c in $configs; do
  {
    echo "[MoreSettings]"
    echo "Reconnect=1"
    case "$c" in
      zrle) echo "ZRLE=1" ;;
      tight) echo "Tight=1"; echo "TightJpegQuality=6" ;;
      tls) echo "Encryption=2" ;;
    esac
  } >"$work/$c.ini"
  start_xvfb "xvfb-$c" 1920x1200
  DISPLAY=$xvfb_display "$viewer" --config "$work/$c.ini" --fps 50 --verbose --passwd "$work/passwd" \
    "127.0.0.1::$(relay_field "$c" port)" >"$work/viewer-$c.log" 2>&1 &
  viewer_pid[$c]=$!
  pids+=($!)
done

# Every viewer connected before the clock starts.
for c in $configs; do
  for _ in $(seq 300); do
    [ "$(relay_field "$c" open)" = 1 ] && [ "$(relay_field "$c" down)" -gt 100000 ] && break
    kill -0 "${viewer_pid[$c]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$(relay_field "$c" open)" != 1 ]; then
    echo "soak: the $c viewer did not connect:" >&2
    cat "$work/viewer-$c.log" >&2
    exit 1
  fi
done

csv="$work/samples.csv"
echo "t_s,config,rss_kb,threads,pooled,fds,connections,open,down_kb" >"$csv"
sample() {
  local t="$1" c pid rss threads pooled fds
  for c in $configs; do
    pid=${viewer_pid[$c]}
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    threads=""
    pooled=""
    fds=""
    if [ -n "$rss" ]; then
      threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      # Qt's pool threads: they come with use and go after 30 s idle.
      pooled=$(cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -c -x 'Thread (pooled)' || true)
      fds=$(ls -U "/proc/$pid/fd" 2>/dev/null | wc -l)
    fi
    echo "$t,$c,$rss,$threads,$pooled,$fds,$(relay_field "$c" accepted),$(relay_field "$c" open),$(($(relay_field "$c" down) / 1024))" >>"$csv"
  done
}

# What a viewer's threads and descriptors are, by name and kind: thread names
# (comm) and descriptor targets with their numbers dropped, counted.
inventory() {
  local pid="$1" f
  {
    for f in /proc/"$pid"/task/*/comm; do echo "thread $(cat "$f" 2>/dev/null || true)"; done
    for f in /proc/"$pid"/fd/*; do echo "fd $(readlink "$f" 2>/dev/null | sed 's/[0-9][0-9]*/N/g')"; done
  } | sort | uniq -c
}

now_us() { echo "${EPOCHREALTIME/./}"; }
echo "soak: $minutes min, configs: $configs; a cut every $reconnect_every s, a sample every $sample_every s" >&2
echo "soak: viewer $viewer, desktop $size on Xvnc $display, relay ports:$(for c in $configs; do printf ' %s=%s' "$c" "$(relay_field "$c" port)"; done)" >&2
start=$(now_us)
for ((t = 0; t <= duration; t++)); do
  wait_us=$((start + t * 1000000 - $(now_us)))
  [ "$wait_us" -gt 0 ] && sleep "$(printf '%d.%06d' $((wait_us / 1000000)) $((wait_us % 1000000)))"
  if [ $((t % sample_every)) -eq 0 ] || [ "$t" -eq "$duration" ]; then
    sample "$t"
  fi
  # The inventories the end is compared with: when the warm-up is over.
  if [ "$t" -eq "$warmup" ] || [ "$t" -eq "$duration" ]; then
    for c in $configs; do
      inventory "${viewer_pid[$c]}" >"$work/inventory-$c-$([ "$t" -eq "$duration" ] && echo end || echo warm).txt"
    done
  fi
  if [ "$t" -gt 0 ] && [ "$t" -lt "$duration" ] && [ $((t % reconnect_every)) -eq 0 ]; then
    kill -USR1 "$relay_pid"
  fi
  if [ $((t % 60)) -eq 0 ] && [ "$t" -gt 0 ]; then
    echo "soak: minute $((t / 60))/$minutes:$(awk -F, -v t="$t" '$1 == t {
      printf " %s %s KB %s thr %s fds %s conn;", $2, ($3 == "" ? "gone" : $3), $4, $6, $7 }' "$csv")" >&2
  fi
done

# What each viewer negotiated the first time, from its log.
echo
for c in $configs; do
  for what in "Security types offered" "VeNCrypt subtype" "Encodings announced"; do
    line=$(grep -m1 -F "$what" "$work/viewer-$c.log" | sed 's/^.*\] - //' || true)
    if [ -n "$line" ]; then printf '%-6s %s\n' "$c:" "$line"; fi
  done
done
echo

set +e
python3 "$tools/report.py" --csv "$csv" --status "$work/relay.status" --duration "$duration" \
  --warmup "$warmup" --window "$window" --rss-tolerance-kb "$rss_tolerance_kb" | tee "$work/report.txt"
verdict=${PIPESTATUS[0]}
set -e

# Threads and descriptors that came or went after the warm-up.
echo
for c in $configs; do
  changes=$(diff "$work/inventory-$c-warm.txt" "$work/inventory-$c-end.txt" | sed -n 's/^\([<>]\) *\([0-9]*\) /\1 \2 /p' | tr '\n' ';' || true)
  if [ -z "$changes" ]; then
    echo "  $c: the same threads and descriptors at the end as after the warm-up"
  else
    echo "  $c: after the warm-up (<) and at the end (>), count and name: $changes"
  fi
done

if [ -n "$keep" ]; then
  cp "$work"/inventory-*.txt "$keep/"
  cp "$csv" "$work/report.txt" "$work/relay.log" "$work/relay.status" "$work/xvnc.log" "$work/workload.log" "$keep/"
  for c in $configs; do cp "$work/viewer-$c.log" "$work/$c.ini" "$keep/"; done
  echo
  echo "Kept in $keep: samples.csv, report.txt, relay.log, relay.status, xvnc.log, workload.log, viewer-*.log, inventory-*.txt, *.ini"
fi
exit "$verdict"

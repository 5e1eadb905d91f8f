#!/usr/bin/env bash
# A small local desktop to point the viewer at: its own X server (Xvfb) on a
# free display, a background and a few X programs (xterm, xclock, xeyes), and
# x11vnc serving it on 127.0.0.1 only.
#
#   bash tools/demo-desktop.sh [--port P] [--password PW | --random-password]
#                              [--geometry WxH] [--name NAME]
#
# Defaults: port 5900, no password, 1024x768, desktop name "Velk Demo Desktop".
# --random-password makes a one-time password of 8 letters and digits. When
# the desktop is ready the script prints one line
#   ready display=:N port=P                     (no password, or --password)
#   ready display=:N port=P password=XXXXXXXX   (--random-password)
# and then runs until it is interrupted or terminated; it stops everything it
# started on the way out, however it ends.
#
# Only holders of the X server's cookie can open the display. Run as root,
# the X programs (and so the xterm's shell) run as the user "nobody", with a
# home of their own that is removed at the end.
set -euo pipefail

port=5900
password=""
random_password=0
geometry=1024x768
name="Velk Demo Desktop"
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --password) password="$2"; shift 2 ;;
    --random-password) random_password=1; shift ;;
    --geometry) geometry="$2"; shift 2 ;;
    --name) name="$2"; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "demo-desktop: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "demo-desktop: the port must be a number, not '$port'" >&2; exit 2 ;; esac
case "$geometry" in [0-9]*x[0-9]*) ;; *) echo "demo-desktop: the geometry must look like 1024x768" >&2; exit 2 ;; esac
if [ "$random_password" -eq 1 ] && [ -n "$password" ]; then
  echo "demo-desktop: --password and --random-password exclude each other" >&2
  exit 2
fi

for tool in Xvfb x11vnc xterm xauth; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo-desktop: '$tool' is not installed (bash tools/setup.sh installs it)" >&2
    exit 1
  fi
done

# Every file of the script is its own user's alone.
umask 077
. "$(dirname "$0")/children.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-demo.XXXXXX")
user_dir=""
stop_demo() {
  stop_children
  [ -n "$user_dir" ] && [ "$user_dir" != "$work" ] && rm -rf "$user_dir"
  return 0
}
trap stop_demo EXIT

# Letters and digits only; VNC passwords end after 8 characters anyway. The
# bytes are taken below 248 (4 x 62), so every character is equally likely.
if [ "$random_password" -eq 1 ]; then
  chars=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789
  while [ "${#password}" -lt 8 ]; do
    for byte in $(od -An -N32 -tu1 /dev/urandom); do
      if [ "$byte" -lt 248 ] && [ "${#password}" -lt 8 ]; then
        password+=${chars:byte%62:1}
      fi
    done
  done
fi

# The X server's cookie. The server takes every cookie in its -auth file,
# whatever display the entry names, so the file is written before the
# display number is known. Secrets go to xauth on its standard input, never
# on a command line.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$work/server.auth"
printf 'add :0 . %s\n' "$cookie" | xauth -q -f "$work/server.auth" source -

# Xvfb chooses a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -auth "$work/server.auth" -screen 0 "${geometry}x24" -nolisten tcp -noreset \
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
export XAUTHORITY="$work/xauthority"
: >"$XAUTHORITY"
printf 'add %s . %s\n' "$DISPLAY" "$cookie" | xauth -q -f "$XAUTHORITY" source -

# The programs on the desktop. As root they run as "nobody" with a clean
# environment, a home of their own and their own copy of the cookie: the
# xterm's shell is then nobody's, not root's. Otherwise they run as the
# current user with the script's cookie file.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  if ! user_uid=$(id -u "$user" 2>/dev/null) || ! user_gid=$(id -g "$user" 2>/dev/null); then
    echo "demo-desktop: there is no user '$user' to run the X programs as" >&2
    exit 1
  fi
  # In /tmp, which that user can reach whatever TMPDIR says.
  user_dir=$(mktemp -d /tmp/velk-demo-home.XXXXXX)
  chown "$user_uid:$user_gid" "$user_dir"
  as_user=(setpriv --reuid="$user_uid" --regid="$user_gid" --clear-groups --
           env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$user_dir" SHELL=/bin/bash
           USER="$user" LOGNAME="$user" LANG="${LANG:-C.UTF-8}"
           DISPLAY="$DISPLAY" XAUTHORITY="$user_dir/.Xauthority")
  # The same entry, in a file the user writes and owns.
  (cd "$user_dir" && "${as_user[@]}" tee "$user_dir/.Xauthority" <"$XAUTHORITY" >/dev/null)
else
  user_dir=$work
fi

# A calm gradient background where ImageMagick is at hand, else a plain colour.
# The picture reaches display on its standard input, so the directory it is
# in may stay the script's own.
width=${geometry%x*}
height=${geometry#*x}
if command -v convert >/dev/null 2>&1 && command -v display >/dev/null 2>&1 &&
   convert -size "${width}x${height}" gradient:'#2b5876'-'#4e4376' "$work/background.png" 2>/dev/null; then
  # (display reports failure even when it has set the picture.)
  (cd "$user_dir" && "${as_user[@]}" display -window root png:- <"$work/background.png" >/dev/null 2>&1) || true
elif command -v xsetroot >/dev/null 2>&1; then
  (cd "$user_dir" && "${as_user[@]}" xsetroot -solid '#35506e') || true
fi

# Started straight from the script (no subshell between), so the pid kept is
# the program's own and stopping it stops the program.
cd "$user_dir"
"${as_user[@]}" xterm -geometry 80x24+40+40 -fa 'DejaVu Sans Mono' -fs 10 -bg '#1d2430' -fg '#d8dee9' \
  -title "xterm" >"$work/xterm.log" 2>&1 &
pids+=($!)
if command -v xclock >/dev/null 2>&1; then
  "${as_user[@]}" xclock -geometry 170x170+$((width - 230))+40 -update 1 >/dev/null 2>&1 &
  pids+=($!)
fi
if command -v xeyes >/dev/null 2>&1; then
  "${as_user[@]}" xeyes -geometry 160x110+$((width - 225))+250 >/dev/null 2>&1 &
  pids+=($!)
fi
cd "$work"

vnc_args=(-display "$DISPLAY" -auth "$XAUTHORITY" -localhost -listen 127.0.0.1 -rfbport "$port"
          -forever -shared -desktop "$name" -quiet -noxdamage)
if [ -n "$password" ]; then
  # x11vnc reads the first line and removes the file ("rm:").
  printf '%s\n' "$password" >"$work/passwd"
  vnc_args+=(-passwdfile "rm:$work/passwd")
else
  vnc_args+=(-nopw)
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

if [ "$random_password" -eq 1 ]; then
  echo "ready display=$DISPLAY port=$port password=$password"
else
  echo "ready display=$DISPLAY port=$port"
fi
# Runs until interrupted; the EXIT trap stops everything.
wait "$vnc_pid" || true
echo "demo-desktop: x11vnc has ended" >&2

#!/usr/bin/env bash
# Installs what is missing, builds the viewer (Release) and starts it.
#
# When nothing listens on 127.0.0.1:5900 yet, a small demo desktop is started
# there first (tools/demo-desktop.sh: its own Xvfb with a few X programs,
# served by x11vnc with a one-time random password, which is printed), and
# the viewer starts connected to it, the password handed over on its standard
# input; the desktop is stopped again when the viewer ends. When something
# already listens there, the viewer starts with no connection.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  echo "velkvnc: no display (DISPLAY is not set): run this in a desktop session, or in a virtual one with 'xvfb-run -a bash tools/run.sh'." >&2
  exit 1
fi

bash tools/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velkvnc

demo_pid=""
demo_log=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    kill -TERM "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
  fi
  [ -n "$demo_log" ] && rm -f "$demo_log"
  return 0
}
trap stop_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password=""
if ! (exec 3<>/dev/tcp/127.0.0.1/5900) 2>/dev/null; then
  # mktemp makes the log readable by us alone: the password is in it.
  demo_log=$(mktemp "${TMPDIR:-/tmp}/velk-demo-log.XXXXXX")
  bash tools/demo-desktop.sh --port 5900 --random-password >"$demo_log" 2>&1 &
  demo_pid=$!
  for _ in $(seq 300); do
    grep -q '^ready ' "$demo_log" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  password=$(sed -n 's/^ready .* password=\([A-Za-z0-9]*\)$/\1/p' "$demo_log")
  if [ -n "$password" ]; then
    echo "A demo desktop is running on 127.0.0.1, port 5900; its one-time password is $password."
  else
    echo "velkvnc: the demo desktop did not start; the viewer starts without it:" >&2
    cat "$demo_log" >&2
    stop_demo
  fi
fi

status=0
if [ -n "$password" ]; then
  printf '%s\n' "$password" | "$build/velkvnc" --password-stdin 127.0.0.1::5900 || status=$?
else
  "$build/velkvnc" || status=$?
fi
exit "$status"

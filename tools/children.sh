# Sourced by the scripts that start X programs in the background. They add
# each child's pid to "pids" and keep their files in "work"; when the script
# ends, for whatever reason, every child is stopped (SIGTERM, then SIGKILL
# after a grace period: children_grace_ticks tenths of a second, 3 s by
# default) and "work" is removed.
pids=()
work=""

stop_children() {
  local pid alive
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  # One grace period for all of them (in tenths of a second); a child that is
  # itself such a script needs longer than its own children get.
  for _ in $(seq "${children_grace_ticks:-30}"); do
    alive=0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1 && break
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap stop_children EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts an Xvfb of the given size (WIDTHxHEIGHT) on a free display, as a
# child of the script; sets xvfb_pid and xvfb_display.
start_xvfb() {
  local name="$1" size="$2" display=""
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/$name.display" \
    >"$work/$name.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for _ in $(seq 100); do
    display=$(tr -dc '0-9' <"$work/$name.display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "$(basename "$0" .sh): Xvfb ($name) did not start" >&2
    exit 1
  fi
  xvfb_display=":$display"
}

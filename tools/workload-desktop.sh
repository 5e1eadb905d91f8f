# Sourced, after tools/children.sh, by the scripts that need a remote desktop
# that keeps changing (tools/workload.sh, tools/soak.sh).
#
# start_workload starts on the X display $display, until it is stopped: text
# scrolling in an xterm, a picture with photo-like and flat parts (the same
# every run, made from ImageMagick's logo: into $work/picture.png) shown with
# ImageMagick's display, and that window moved back and forth with xdotool.
# Its processes go to pids, their output to $work/workload.log; it returns
# once the windows have had 2 s to appear. Needs xterm, xdotool and
# ImageMagick (display, and convert or magick).

start_workload() {
  if [ ! -s "$work/picture.png" ]; then
    if command -v convert >/dev/null 2>&1; then
      convert logo: -resize 480x360 "$work/picture.png"
    else
      magick logo: -resize 480x360 "$work/picture.png"
    fi
  fi
  DISPLAY=$display xterm -geometry 100x40+0+0 -e bash -c \
    'i=0; while :; do i=$((i + 1)); printf "%06d  the quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ %s\n" "$i" "$(printf "%*s" $((i % 40)) "" | tr " " "=")"; sleep 0.02; done' >>"$work/workload.log" 2>&1 &
  pids+=($!)
  DISPLAY=$display display -geometry +700+80 -title workload-picture "$work/picture.png" >>"$work/workload.log" 2>&1 &
  pids+=($!)
  DISPLAY=$display bash -c '
    wid=$(xdotool search --sync --name workload-picture | head -n 1)
    while :; do
      for x in $(seq 700 8 900) $(seq 900 -8 700); do
        xdotool windowmove "$wid" "$x" $((80 + (x - 700) / 2)); sleep 0.05
      done
    done' >>"$work/workload.log" 2>&1 &
  pids+=($!)
  # Let the windows appear before the first frame is taken.
  sleep 2
}

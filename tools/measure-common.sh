# Sourced by the measuring scripts that run whole viewers (tools/latency.sh,
# tools/compare-window.sh, tools/soak.sh): installing their measuring aids, loopback ports,
# medians and the Release build. Run from the repository's root.

# need_pkg TEST PACKAGE: true when the shell test holds, after installing
# PACKAGE with apt-get if it did not. Measuring aids only, not needs of the
# viewer.
need_pkg() {
  local test="$1" pkg="$2"
  eval "$test" && return 0
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$pkg" >/dev/null 2>&1 ||
    DEBIAN_FRONTEND=noninteractive sudo -n apt-get install -y "$pkg" >/dev/null 2>&1 || true
  eval "$test"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_port PORT: true once something listens on 127.0.0.1:PORT (10 s at most).
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The median of the numbers on stdin (spaces or lines); nothing when none.
median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# build_release TARGET: builds TARGET in Release as tools/idle.sh does and
# prints its path; the build's own output goes to stderr.
build_release() {
  local build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "$1" >&2
  echo "$build/$1"
}

# resolve_viewer: the viewer to measure, $viewer, or the Release build when
# none was given; made absolute. Exits when it is not a program.
resolve_viewer() {
  [ -n "$viewer" ] || viewer=$(build_release velkvnc)
  [ -x "$viewer" ] || { echo "$(basename "$0" .sh): no viewer at '$viewer'" >&2; exit 1; }
  viewer=$(readlink -f "$viewer")
}

# make_keep: the --keep folder, $keep, made and absolute (nothing when none).
make_keep() {
  [ -n "$keep" ] || return 0
  mkdir -p "$keep"
  keep=$(readlink -f "$keep")
}

#!/usr/bin/env bash
# Builds the Debian package velkvnc (Release build of the two programs in
# build/package) and prints the path of the .deb.
#
#   bash tools/package.sh          then: sudo apt install ./build/package/velkvnc_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

build=build/package
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/velkvnc_*.deb

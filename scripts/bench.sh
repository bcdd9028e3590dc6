#!/usr/bin/env bash
# Builds and runs every benchmark, then runs the signal path's reference
# comparison against scipy on the same data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
BUILD=${TAMRIX_BUILD_DIR:-build}
JOBS=${TAMRIX_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tamrix-ccache}
# Checkouts in other folders share the cache: paths below the checkout are
# hashed relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
dump=$(mktemp -d)
trap 'rm -rf "$dump"' EXIT
for b in "$BUILD"/bench/bench_*; do
  # Only the programs: the build keeps folders of the same prefix there.
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  TAMRIX_BENCH_DUMP="$dump" "$b"
done
echo "== scipy reference for the signal path"
/usr/bin/python3 bench/signal_path_scipy.py "$dump"

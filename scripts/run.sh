#!/usr/bin/env bash
# Installs what is missing, builds, lays out the program folder under the
# build folder and starts a program:
#   bash scripts/run.sh [tamrix|quellbox|huecraft|tesslate] [arguments]
# Tamrix is the default. Every program starts on the simulated station
# ("--simulate": the console with its heads, the pattern stimulator on the
# software card, the photometer and the button box); "--simulate=OFF"
# among the arguments starts it on its settings instead (Tamrix: the
# demonstration console). The arguments are passed on. Without a display
# the program runs under Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

PROGRAM=tamrix
case "${1:-}" in
  tamrix|quellbox|huecraft|tesslate) PROGRAM=$1; shift ;;
esac
if [ "$PROGRAM" != tamrix ] && [ ! -e "programs/$PROGRAM/CMakeLists.txt" ]; then
  echo "$PROGRAM is not part of this version yet." >&2
  exit 1
fi
ARGS=(--simulate "$@")

bash scripts/setup-debian.sh
BUILD=${TAMRIX_BUILD_DIR:-build}
JOBS=${TAMRIX_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tamrix-ccache}
# Checkouts in other folders share the cache: paths below the checkout are
# hashed relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS" --target "$PROGRAM"
BIN="$BUILD/bin"

# A fresh program folder gets its local settings file (with a site number
# of its own) and its database.
bash scripts/program-folder.sh "$BIN"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting $PROGRAM under Xvfb (xvfb-run, screen 1024x768)."
  export QT_QPA_PLATFORM=xcb
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$BIN/$PROGRAM" "${ARGS[@]}"
fi
exec "$BIN/$PROGRAM" "${ARGS[@]}"

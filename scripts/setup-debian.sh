#!/usr/bin/env bash
# Installs the Debian 12 packages Tamrix needs to build, run, test and
# benchmark (python3-scipy: the signal path's reference; poppler-utils: reading
# printed reports back; fonts-droid-fallback: the glyphs of Chinese, Japanese
# and Korean names on screens and printed reports; xdotool: a user's click on
# a program's window in the tests). Only packages that
# are missing are installed; a machine that has them all is left alone, so
# the list names real packages only (never a virtual one, which is never
# "installed").
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase qt6-svg-dev
  qt6-serialport-dev qt6-charts-dev qt6-multimedia-dev
  libqt6opengl6-dev
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2 libib-util
  zlib1g-dev libzip-dev libftdi1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  socat xvfb xauth xdotool fonts-liberation fonts-droid-fallback poppler-utils
  python3-scipy
)

# One query for the whole list: the installed ones, by name.
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }')"
missing=()
for p in "${PACKAGES[@]}"; do
  case "$installed" in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages Tamrix needs to build, run and test.
# Only packages that are missing are installed; a machine that has them all
# is left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase libqt6svg6-dev qt6-svg-dev
  qt6-serialport-dev qt6-charts-dev qt6-multimedia-dev
  libqt6opengl6-dev
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2 libib-util
  zlib1g-dev libzip-dev libftdi1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  socat xvfb xauth fonts-liberation
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

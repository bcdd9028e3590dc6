#!/usr/bin/env bash
# Lays out what a fresh program folder needs to start Tamrix on its defaults:
#   bash scripts/program-folder.sh <program folder>
# An empty local settings file, so the station runs on the default settings
# without asking for one, with a site number of its own ("Serial Number",
# 2 to 2047 at random, never the shipped 1): stations that exchange records
# number them apart. And the station's database TAMRIX.FDB (the default
# "Database Path") made from the empty database EMPTY.DAT in the folder;
# Tamrix opens it with the embedded engine, no server needed. Both are
# private to the user. What the folder has already stays as it is.
set -euo pipefail
BIN=$1
if [ ! -e "$BIN/TXLOCAL.INI" ]; then
  (
    umask 077
    site=$(( RANDOM % 2046 + 2 ))
    printf '[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nSerial Number=%d|IMN:0:6:0:0:2047:1\r\n' "$site" \
      > "$BIN/TXLOCAL.INI.part"
    mv "$BIN/TXLOCAL.INI.part" "$BIN/TXLOCAL.INI"
  )
fi
if [ ! -e "$BIN/TAMRIX.FDB" ]; then
  (
    umask 077
    cp "$BIN/EMPTY.DAT" "$BIN/TAMRIX.FDB.part"
    mv "$BIN/TAMRIX.FDB.part" "$BIN/TAMRIX.FDB"
  )
fi

#!/usr/bin/env bash
# Makes a fresh 64-bit wine prefix for the Windows tests: wine_prefix.sh DIR. The first boot
# of a prefix takes wine some seconds; the tests after it share this one. A missing wine
# fails the test.
set -eu
prefix=$1
command -v wine >/dev/null || { echo "FAIL: wine is not installed"; exit 1; }
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No display is needed to make it; wine's own dialogs are kept away.
env -u DISPLAY -u WAYLAND_DISPLAY wineboot --init >/dev/null 2>&1
wineserver --wait
[ -f "$prefix/system.reg" ] || { echo "FAIL: wine made no prefix in $prefix"; exit 1; }
echo "wine prefix ready: $prefix"

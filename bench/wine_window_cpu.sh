#!/usr/bin/env bash
# Processor time of showing the intro in a window: kulvo.exe under wine against the Linux
# kulvo, each in the same X server without a graphics processor (Xvfb), counted together with
# the X server's time (and for wine every process of its prefix: wineserver, the desktop, the
# services). The two sides take turns, several rounds; min and median of each are printed
# with the ratio of medians.
# Usage: wine_window_cpu.sh KULVO KULVO.EXE WINEPREFIX [SECONDS [ROUNDS]]
set -eu
kulvo=$1
exe=$2
# Wine takes the prefix only as an absolute path.
prefix=$(cd "$3" && pwd)
seconds=${4:-5}
rounds=${5:-5}
for tool in Xvfb wine wineserver xdotool; do
    command -v "$tool" >/dev/null || { echo "wine_window_cpu.sh: $tool is not installed" >&2; exit 1; }
done
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_xvfb 1280x1024x24
# The prefix's wine server outlives the programs: ended by name, not as a process below this one.
on_end wineserver -k
# Only now: the X server is no process of the prefix.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck source=bench/cpu_time.sh
. "$(dirname "$0")/cpu_time.sh"

# The processes of this wine prefix (wine marks each with the prefix in its environment).
wine_pids() {
    grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

# Waits (up to ten seconds) until no process of the prefix is left from a round before.
wine_gone() {
    for _ in $(seq 100); do
        [ -z "$(wine_pids)" ] && return 0
        sleep 0.1
    done
}

side_ns() {  # linux PID | wine -> processor time of that side so far
    local total=0 pid
    if [ "$1" = wine ]; then
        for pid in $wine; do total=$((total + $(cpu_ns "$pid"))); done
    else
        total=$(cpu_ns "$1")
    fi
    echo "$total"
}

# Runs one side for SECONDS once its window is there and a second has passed; prints what
# usage_over measured.
measure() {  # linux | wine
    local pid side usage
    if [ "$1" = wine ]; then
        wine_gone
        setsid wine "$exe" >/dev/null 2>&1 &
        pid=$!
        side=wine
    else
        setsid "$kulvo" >/dev/null 2>&1 &
        pid=$!
        side=$pid
    fi
    timeout 60 xdotool search --sync --onlyvisible --name '^Kulvo #2$' >/dev/null 2>&1 ||
        echo "wine_window_cpu.sh: no window from the $1 side" >&2
    sleep 1
    wine=$(wine_pids)  # the processes of the prefix, all started by now
    usage=$(usage_over "$seconds" "$xvfb_pid" side_ns "$side")
    if [ "$1" = wine ]; then wineserver -k 2>/dev/null || true; fi
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    echo "$usage"
}

: >"$work/wine"
: >"$work/linux"
echo "per round: program ns, X server ns, elapsed ns; program and X server, % of one core"
for round in $(seq "$rounds"); do
    measure wine >>"$work/wine"
    measure linux >>"$work/linux"
    echo "round $round: wine  $(tail -n 1 "$work/wine")"
    echo "round $round: linux $(tail -n 1 "$work/linux")"
done

read -r wmin wmed < <(min_median "$work/wine")
read -r lmin lmed < <(min_median "$work/linux")
awk -v wmin="$wmin" -v wmed="$wmed" -v lmin="$lmin" -v lmed="$lmed" -v r="$rounds" 'BEGIN {
    printf "kulvo.exe under wine + X server  min %6.2f %%   median %6.2f %% of one core\n", wmin, wmed
    printf "Linux kulvo (SDL2) + X server    min %6.2f %%   median %6.2f %% of one core\n", lmin, lmed
    printf "ratio of medians                 %.3f   (%d rounds each, taking turns)\n",
           (lmed > 0 ? wmed / lmed : 0), r
}'

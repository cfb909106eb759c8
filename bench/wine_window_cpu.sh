#!/usr/bin/env bash
# Processor time of showing the intro in a window: kulvo.exe under wine against a bare Win32
# presenter under wine (win32_baseline.exe: a changing 320 x 200 eight-bit DIB through a
# changing colour table stretched whole into a window of the same size 39.25 times a second)
# and against the Linux kulvo, each in the same X server without a graphics processor (Xvfb),
# counted together with the X server's time (and for wine every process of its prefix:
# wineserver, the desktop, the services). The three sides take turns, several rounds; min and
# median of each are printed with the ratios of medians.
# Usage: wine_window_cpu.sh KULVO KULVO.EXE WINEPREFIX [SECONDS [ROUNDS [BASELINE.EXE]]]
# (BASELINE.EXE: win32_baseline.exe beside KULVO.EXE unless named)
set -eu
kulvo=$1
exe=$2
# Wine takes the prefix only as an absolute path.
prefix=$(cd "$3" && pwd)
seconds=${4:-5}
rounds=${5:-5}
baseline=${6:-$(dirname "$exe")/win32_baseline.exe}
[ -f "$baseline" ] || { echo "wine_window_cpu.sh: no $baseline" >&2; exit 1; }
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
measure() {  # linux | wine | bare
    local pid side usage name='^Kulvo #2$'
    case $1 in
        wine | bare)
            wine_gone
            if [ "$1" = wine ]; then
                setsid wine "$exe" >/dev/null 2>&1 &
            else
                # Longer than the round: it is ended with the prefix's processes.
                setsid wine "$baseline" $((seconds + 60)) >/dev/null 2>&1 &
                name='^Kulvo #2 baseline$'
            fi
            pid=$!
            side=wine
            ;;
        *)
            setsid "$kulvo" >/dev/null 2>&1 &
            pid=$!
            side=$pid
            ;;
    esac
    timeout 60 xdotool search --sync --onlyvisible --name "$name" >/dev/null 2>&1 ||
        echo "wine_window_cpu.sh: no window from the $1 side" >&2
    sleep 1
    wine=$(wine_pids)  # the processes of the prefix, all started by now
    usage=$(usage_over "$seconds" "$xvfb_pid" side_ns "$side")
    if [ "$side" = wine ]; then wineserver -k 2>/dev/null || true; fi
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    echo "$usage"
}

: >"$work/wine"
: >"$work/bare"
: >"$work/linux"
echo "per round: program ns, X server ns, elapsed ns; program and X server, % of one core"
for round in $(seq "$rounds"); do
    for side in wine bare linux; do
        measure $side >>"$work/$side"
        printf 'round %s: %-5s %s\n' "$round" $side "$(tail -n 1 "$work/$side")"
    done
done

read -r wmin wmed < <(min_median "$work/wine")
read -r bmin bmed < <(min_median "$work/bare")
read -r lmin lmed < <(min_median "$work/linux")
awk -v wmin="$wmin" -v wmed="$wmed" -v bmin="$bmin" -v bmed="$bmed" -v lmin="$lmin" \
    -v lmed="$lmed" -v r="$rounds" 'BEGIN {
    printf "kulvo.exe under wine + X server  min %6.2f %%   median %6.2f %% of one core\n", wmin, wmed
    printf "bare Win32 presenter, the same   min %6.2f %%   median %6.2f %% of one core\n", bmin, bmed
    printf "Linux kulvo (SDL2) + X server    min %6.2f %%   median %6.2f %% of one core\n", lmin, lmed
    printf "kulvo.exe / bare Win32 presenter %.3f   ratio of medians (min over min %.3f)\n",
           (bmed > 0 ? wmed / bmed : 0), (bmin > 0 ? wmin / bmin : 0)
    printf "kulvo.exe / Linux kulvo          %.3f   (%d rounds each, taking turns)\n",
           (lmed > 0 ? wmed / lmed : 0), r
}'

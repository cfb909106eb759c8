#!/usr/bin/env bash
# Processor time of showing the intro in a real window under an X server without a graphics
# processor (Xvfb), against a bare SDL2 renderer program that only uploads and presents a
# 320 x 200 texture at the intro's rate in a window of the same size (bench/sdl_baseline), and
# against the bare surface presenter: the same program looking a changing picture up through a
# palette and enlarging it three times into the window's surface (sdl_baseline ... surface).
# Each side is counted together with the X server's time while it runs; the two sides take
# turns, several rounds, and min and median of each are printed with the ratio of medians.
# Usage: window_cpu.sh KULVO SDL_BASELINE [SECONDS [ROUNDS]]
set -eu
kulvo=$1
baseline=$2
seconds=${3:-5}
rounds=${4:-5}
command -v Xvfb >/dev/null || { echo "window_cpu.sh: Xvfb is not installed" >&2; exit 1; }
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_xvfb 1280x1024x24

# shellcheck source=bench/cpu_time.sh
. "$(dirname "$0")/cpu_time.sh"

# Runs one side for SECONDS after a second to settle; prints what usage_over measured.
measure() {
    setsid "$@" >/dev/null 2>&1 &
    local pid=$! usage
    sleep 1
    usage=$(usage_over "$seconds" "$xvfb_pid" cpu_ns $pid)
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    echo "$usage"
}

: >"$work/intro"
: >"$work/bare"
: >"$work/surface"
echo "per round: program ns, X server ns, elapsed ns; program and X server, % of one core"
for round in $(seq "$rounds"); do
    measure "$kulvo" >>"$work/intro"
    measure "$baseline" $((seconds + 3)) >>"$work/bare"
    measure "$baseline" $((seconds + 3)) surface >>"$work/surface"
    echo "round $round: intro   $(tail -n 1 "$work/intro")"
    echo "round $round: bare    $(tail -n 1 "$work/bare")"
    echo "round $round: surface $(tail -n 1 "$work/surface")"
done

read -r imin imed < <(min_median "$work/intro")
read -r bmin bmed < <(min_median "$work/bare")
read -r smin smed < <(min_median "$work/surface")
awk -v imin="$imin" -v imed="$imed" -v bmin="$bmin" -v bmed="$bmed" -v r="$rounds" \
    -v smin="$smin" -v smed="$smed" 'BEGIN {
    printf "intro + X server      min %6.2f %%   median %6.2f %% of one core\n", imin, imed
    printf "bare SDL2 + X server  min %6.2f %%   median %6.2f %% of one core\n", bmin, bmed
    printf "ratio of medians      %.3f   (goal at most 0.25; %d rounds each, taking turns)\n",
           (bmed > 0 ? imed / bmed : 0), r
    printf "bare surface + X      min %6.2f %%   median %6.2f %% of one core\n", smin, smed
    printf "ratio of medians      %.3f   (goal at most 1.0)\n", (smed > 0 ? imed / smed : 0)
}'

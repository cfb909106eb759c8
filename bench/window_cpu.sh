#!/usr/bin/env bash
# Processor time of showing the intro in a real window under an X server without a graphics
# processor (Xvfb), against a bare SDL2 renderer program that only uploads and presents a
# 320 x 200 texture at the intro's rate in a window of the same size (bench/sdl_baseline), and
# against the bare surface presenter: the same program looking a changing picture up through a
# palette and enlarging it three times into the window's surface (sdl_baseline ... surface).
# Each side is counted together with the X server's time while it runs; the sides take turns,
# several rounds, and min and median of each are printed with the ratios of mins and medians.
# KULVO_BEFORE, another build of kulvo, is measured in the same turns as a side of its own.
# Usage: window_cpu.sh KULVO SDL_BASELINE [SECONDS [ROUNDS [KULVO_BEFORE]]]
set -eu
kulvo=$1
baseline=$2
seconds=${3:-5}
rounds=${4:-5}
before=${5:-}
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
: >"$work/before"
echo "per round: program ns, X server ns, elapsed ns; program and X server, % of one core"
for round in $(seq "$rounds"); do
    measure "$kulvo" >>"$work/intro"
    measure "$baseline" $((seconds + 3)) >>"$work/bare"
    SDL_FRAMEBUFFER_ACCELERATION=0 measure "$baseline" $((seconds + 3)) surface >>"$work/surface"
    echo "round $round: intro   $(tail -n 1 "$work/intro")"
    echo "round $round: bare    $(tail -n 1 "$work/bare")"
    echo "round $round: surface $(tail -n 1 "$work/surface")"
    if [ -n "$before" ]; then
        measure "$before" >>"$work/before"
        echo "round $round: before  $(tail -n 1 "$work/before")"
    fi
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
    printf "ratio of medians      %.3f   (goal at most 0.75; of mins %.3f)\n",
           (smed > 0 ? imed / smed : 0), (smin > 0 ? imin / smin : 0)
}'
if [ -n "$before" ]; then
    read -r omin omed < <(min_median "$work/before")
    awk -v imed="$imed" -v smin="$smin" -v smed="$smed" -v omin="$omin" -v omed="$omed" 'BEGIN {
    printf "before + X server     min %6.2f %%   median %6.2f %% of one core\n", omin, omed
    printf "before / bare surface %.3f of medians, %.3f of mins; now / before %.3f of medians\n",
           (smed > 0 ? omed / smed : 0), (smin > 0 ? omin / smin : 0), (omed > 0 ? imed / omed : 0)
}'
fi

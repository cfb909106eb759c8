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
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# shellcheck source=bench/cpu_time.sh
. "$(dirname "$0")/cpu_time.sh"

# Runs one side for SECONDS after a second to settle; prints the nanoseconds of processor time
# the program and the X server used and the nanoseconds that passed, then the two shares of one
# core in per cent.
measure() {
    setsid "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 1
    local p0 x0 t0 p1 x1 t1
    t0=$(date +%s%N)
    p0=$(cpu_ns $pid)
    x0=$(cpu_ns $xvfb)
    sleep "$seconds"
    p1=$(cpu_ns $pid)
    x1=$(cpu_ns $xvfb)
    t1=$(date +%s%N)
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    local p=$((p1 - p0)) x=$((x1 - x0)) t=$((t1 - t0))
    echo "$p $x $t $(awk -v p=$p -v x=$x -v t=$t 'BEGIN { printf "%.2f %.2f", p / t * 100, x / t * 100 }')"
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

summary() {  # file label -> "min median" of program + server
    awk '{print $4 + $5}' "$1" | sort -n | awk '{v[NR] = $1}
        END {printf "%.2f %.2f\n", v[1], v[int((NR + 1) / 2)]}'
}
read -r imin imed < <(summary "$work/intro")
read -r bmin bmed < <(summary "$work/bare")
read -r smin smed < <(summary "$work/surface")
awk -v imin="$imin" -v imed="$imed" -v bmin="$bmin" -v bmed="$bmed" -v r="$rounds" \
    -v smin="$smin" -v smed="$smed" 'BEGIN {
    printf "intro + X server      min %6.2f %%   median %6.2f %% of one core\n", imin, imed
    printf "bare SDL2 + X server  min %6.2f %%   median %6.2f %% of one core\n", bmin, bmed
    printf "ratio of medians      %.3f   (goal at most 0.25; %d rounds each, taking turns)\n",
           (bmed > 0 ? imed / bmed : 0), r
    printf "bare surface + X      min %6.2f %%   median %6.2f %% of one core\n", smin, smed
    printf "ratio of medians      %.3f   (goal at most 1.0)\n", (smed > 0 ? imed / smed : 0)
}'

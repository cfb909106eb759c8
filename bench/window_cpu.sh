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
for tool in Xvfb; do
    command -v "$tool" >/dev/null || { echo "window_cpu.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

cpu_ns() {  # pid -> nanoseconds its threads have run so far
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s}'
}

# Runs one side for SECONDS after a second to settle; prints its share of one core and the
# X server's, in per cent.
measure() {
    setsid "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 1
    local p0 x0 p1 x1
    p0=$(cpu_ns $pid)
    x0=$(cpu_ns $xvfb)
    sleep "$seconds"
    p1=$(cpu_ns $pid)
    x1=$(cpu_ns $xvfb)
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v s="$seconds" \
        'BEGIN { printf "%.2f %.2f\n", p / s / 1e7, x / s / 1e7 }'
}

: >"$work/intro"
: >"$work/bare"
: >"$work/surface"
for round in $(seq "$rounds"); do
    measure "$kulvo" >>"$work/intro"
    measure "$baseline" $((seconds + 3)) >>"$work/bare"
    measure "$baseline" $((seconds + 3)) surface >>"$work/surface"
    echo "round $round: intro $(tail -n 1 "$work/intro"), bare $(tail -n 1 "$work/bare")," \
         "surface $(tail -n 1 "$work/surface") (program and X server, % of one core)"
done

summary() {  # file label -> "min median" of program + server
    awk '{print $1 + $2}' "$1" | sort -n | awk '{v[NR] = $1}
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

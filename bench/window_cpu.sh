#!/usr/bin/env bash
# Processor time of the intro in a real window (Xvfb) against a bare SDL2 program that only
# uploads and presents a 320 x 200 texture at the intro's rate in a window of the same size.
# Usage: window_cpu.sh KULVO SDL_BASELINE [SECONDS]
set -eu
kulvo=$1
baseline=$2
seconds=${3:-10}
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
ticks=$(getconf CLK_TCK)

cpu_of() {  # pid -> user+system ticks so far
    awk '{print $14 + $15}' "/proc/$1/stat"
}

setsid "$kulvo" >/dev/null 2>&1 &
pid=$!
sleep 1
start=$(cpu_of $pid)
sleep "$seconds"
intro=$(( $(cpu_of $pid) - start ))
kill -TERM $pid
wait $pid || true

"$baseline" $((seconds + 1)) &
pid=$!
sleep 1
start=$(cpu_of $pid)
sleep "$seconds"
bare=$(( $(cpu_of $pid) - start ))
wait $pid || true

awk -v i="$intro" -v b="$bare" -v t="$ticks" -v s="$seconds" 'BEGIN {
    printf "intro      %.1f %% of one core\n", 100 * i / t / s
    printf "bare SDL2  %.1f %% of one core\n", 100 * b / t / s
    printf "ratio      %.2f   (target at most 1.10)\n", (b > 0 ? i / b : 0)
}'

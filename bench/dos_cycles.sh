#!/usr/bin/env bash
# Speed on the target: KCAPTURE.EXE in DOSBox at fixed cycles settings. Finds the lowest
# setting at which the intro loses no raise of FrameReady over FRAMES frames, and what one
# frame costs in emulated cycles (from a raise to the frame loop's first look at the retrace:
# the drawing that must fit before the next raise), against the budget of 8,000 DOSBox cycles a
# millisecond for one raise period of 51 ticks (25.5 ms). DOSBox's cycles are about one
# instruction each, not a 386's clocks: bench/dos386_bench counts those.
# With FROM, frame 1 is followed by frames FROM to FROM + FRAMES - 2 of the motion (KCAPTURE.EXE
# moves the trapezoid and the mesh on before them), to measure a stretch too far into the run to
# be reached in real time; raises lost are counted over those frames. With ANGLE as well, the
# mesh turns as in frames ANGLE, ANGLE + 1, ... while the trapezoid moves as from FROM.
#   bench/dos_cycles.sh [KCAPTURE.EXE] [FRAMES] [FROM [ANGLE]]
set -euo pipefail
exe=${1:-build-dos/KCAPTURE.EXE}
frames=${2:-600}
from=${3:-}
angle=${4:-}
command -v dosbox >/dev/null || { echo "dos_cycles: dosbox is not installed" >&2; exit 1; }
[ -f "$exe" ] || { echo "dos_cycles: no $exe (build it with ./setup.sh dos)" >&2; exit 1; }
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin
mkdir "$work/c"
cp "$exe" "$work/c/KCAPTURE.EXE"
printf '@echo off\r\nKCAPTURE.EXE %s %s %s > OUT.TXT\r\n' "$frames" "$from" "$angle" \
    >"$work/c/RUN.BAT"

# run CYCLES: prints the program's report line
run() {
    rm -f "$work/c/OUT.TXT" "$work/c/FRAME.BIN" "$work/c/SCREEN.BIN"
    printf '%s\n' '[dosbox]' 'machine=svga_s3' '[cpu]' 'core=normal' 'cputype=386' \
        "cycles=fixed $1" '[mixer]' 'nosound=true' '[speaker]' 'pcspeaker=false' '[dos]' \
        'ems=false' '[autoexec]' "mount c \"$work/c\"" 'c:' 'call RUN.BAT' 'exit' \
        >"$work/dosbox.conf"
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout $((frames / 20 + 60 + ${from:-0} / 1000 * 400 / $1)) dosbox -conf dosbox.conf \
            >/dev/null 2>&1) || true
    tr -d '\r' <"$work/c/OUT.TXT" 2>/dev/null | grep 'KCAPTURE: frame' || echo "no report"
}
lost() { sed -n 's/.*raises lost \([0-9]*\).*/\1/p' <<<"$1"; }
field() { sed -n "s/.* $1 \\([0-9]*\\).*/\\1/p" <<<"$2"; }

high=100000
report=$(run $high)
echo "at $high cycles: $report"
mean=$(field mean "$report")
longest=$(field longest "$report")
[ -n "$mean" ] || { echo "dos_cycles: the intro did not report" >&2; exit 1; }
# Timer periods (1,193,182 a second) to cycles at this setting (cycles a millisecond).
cost() { echo $(($1 * high / 1193)); }
echo "one frame, raise to retrace wait: mean $(cost "$mean") cycles, longest $(cost "$longest") cycles"

# Bisect on the lowest setting (to 250 cycles) that loses nothing.
lo=1000
hi=$high
while [ $((hi - lo)) -gt 250 ]; do
    mid=$(((lo + hi) / 2))
    r=$(run $mid)
    l=$(lost "$r")
    echo "at $mid cycles: raises lost ${l:-?}"
    if [ "${l:-1}" = 0 ]; then hi=$mid; else lo=$mid; fi
done
budget=$((8000 * 51 * 596 / 1193))
echo "lowest fixed cycles with no raise lost over $frames frames: $hi"
echo "at 8000 cycles: budget per raise period $budget cycles;" \
    "the longest frame needs $(cost "$longest") ($((100 * $(cost "$longest") / budget))% of it)"

#!/usr/bin/env bash
# kulvo-capture's recording speed: frames a second written as PNG files, a GIF, a lossless
# Matroska video and an H.264 MP4, at 320 x 200 and at 1440 x 1080, the eight taking turns for
# several rounds so that all meet the same machine. Each run is the whole tool (start-up, the
# intro in virtual time, the files), so the PNG run at each size is the floor the others are
# compared with. Prints every round, then min and median per kind and the ratio of medians to
# PNG's. Usage: record_speed.sh KULVO_CAPTURE [ROUNDS [FRAMES_SMALL [FRAMES_LARGE]]]
set -eu
tool=$1
rounds=${2:-5}
small=${3:-400}
large=${4:-100}
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin

kinds="png gif mkv mp4"
sizes="320x200 1440x1080"
output() {  # kind size -> the tool's output arguments
    case $1 in
        png) echo "--out $work/frames" ;;
        gif) echo "--gif $work/a.gif" ;;
        *) echo "--video $work/a.$1" ;;
    esac
}
for round in $(seq "$rounds"); do
    for size in $sizes; do
        frames=$small
        [ "$size" = 320x200 ] || frames=$large
        scaled=""
        [ "$size" = 320x200 ] || scaled="--size $size"
        for kind in $kinds; do
            start=$(date +%s.%N)
            # shellcheck disable=SC2046,SC2086
            "$tool" --frames "$frames" $(output "$kind" "$size") $scaled --force
            end=$(date +%s.%N)
            fps=$(awk -v n="$frames" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", n / (b - a) }')
            echo "$fps" >>"$work/$kind.$size"
            printf 'round %d  %-9s %-4s %8s frames/s\n' "$round" "$size" "$kind" "$fps"
            rm -rf "$work/frames" "$work"/a.*
        done
    done
done

echo
printf '%-9s %-4s %10s %10s %14s\n' size kind "min f/s" "median f/s" "median / PNG"
for size in $sizes; do
    floor=$(sort -n "$work/png.$size" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    for kind in $kinds; do
        sort -n "$work/$kind.$size" | awk -v s="$size" -v k="$kind" -v f="$floor" '
            {v[NR] = $1}
            END {m = v[int((NR + 1) / 2)]; printf "%-9s %-4s %10.1f %10.1f %14.2f\n", s, k, v[1], m, m / f}'
    done
done

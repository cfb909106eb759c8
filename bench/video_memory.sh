#!/usr/bin/env bash
# kulvo-capture's peak memory for each kind of video against FFmpeg's own command-line tool
# encoding the same frames with the same encoder settings, the two taking turns. The frames are
# the intro's at each size, recorded once losslessly (FFV1) and piped to ffmpeg as raw BGR0 by a
# second ffmpeg, so that only the encoding side is measured there. Peak is the maximum resident
# set size of the one process (bench/peak_memory). Prints every run, then per size and kind the
# higher of the rounds for each side and their ratio.
# Usage: video_memory.sh KULVO_CAPTURE PEAK_MEMORY [ROUNDS [FRAMES [SIZES]]]
#   SIZES defaults to "1440x1080 3840x2160 7680x4320"; FRAMES (default 100) is past the point
#   where x264's look-ahead and frame threads are full, so the peak is the plateau.
set -eu
tool=$1
peak=$2
rounds=${3:-2}
frames=${4:-100}
sizes=${5:-1440x1080 3840x2160 7680x4320}
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin

rate=596591/15198  # the intro's frames a second
# shellcheck source=bench/encoder_args.sh
. "$(dirname "$0")/encoder_args.sh"
mib() { awk -v k="$(cat "$1")" 'BEGIN { printf "%.0f", k / 1024 }'; }

for size in $sizes; do
    "$tool" --frames "$frames" --size "$size" --video "$work/source.mkv"
    for round in $(seq "$rounds"); do
        for kind in mkv mp4 webm; do
            "$peak" "$work/ours" "$tool" --frames "$frames" --size "$size" \
                --video "$work/ours.$kind" --force
            # shellcheck disable=SC2046
            ffmpeg -v error -i "$work/source.mkv" -f rawvideo -pix_fmt bgr0 - |
                "$peak" "$work/theirs" ffmpeg -v error -f rawvideo -pix_fmt bgr0 -s "$size" \
                    -framerate "$rate" -i - $(encoder "$kind") -y "$work/theirs.$kind"
            printf 'round %d  %-9s %-4s  kulvo-capture %6s MiB  ffmpeg %6s MiB\n' "$round" \
                "$size" "$kind" "$(mib "$work/ours")" "$(mib "$work/theirs")"
            echo "$(cat "$work/ours") $(cat "$work/theirs")" >>"$work/$kind.$size"
            rm -f "$work/ours.$kind" "$work/theirs.$kind"
        done
    done
    rm -f "$work/source.mkv"
done

echo
printf '%-9s %-4s %19s %12s %8s\n' size kind "kulvo-capture MiB" "ffmpeg MiB" ratio
for size in $sizes; do
    for kind in mkv mp4 webm; do
        awk -v s="$size" -v k="$kind" '
            { if ($1 > a) a = $1; if ($2 > b) b = $2 }
            END { printf "%-9s %-4s %19.0f %12.0f %8.2f\n", s, k, a / 1024, b / 1024, a / b }' \
            "$work/$kind.$size"
    done
done

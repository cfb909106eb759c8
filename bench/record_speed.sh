#!/usr/bin/env bash
# kulvo-capture's recording speed: frames a second written as PNG files, a GIF, a lossless
# Matroska video and an H.264 MP4, at 320 x 200 and at 1440 x 1080, and as the floor for the two
# videos FFmpeg's own command-line tool encoding the same frames with the same encoder settings
# from raw BGR0 frames on a pipe (decoded beforehand from a lossless recording, so that only the
# encoding is timed). All of them take turns, round after round, so that all meet the same
# machine. Each run is the whole program (start-up, for kulvo-capture the intro in virtual time,
# the files). Prints every round with the processor cores the run kept busy (processor time
# over wall time), then min and median per kind, the median cores, and for the videos the ratio
# of kulvo-capture's median time to ffmpeg's.
# Usage: record_speed.sh KULVO_CAPTURE [ROUNDS [FRAMES_SMALL [FRAMES_LARGE]]]
set -eu
tool=$1
rounds=${2:-5}
small=${3:-400}
large=${4:-100}
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin

kinds="png gif mkv mp4 ffmpeg-mkv ffmpeg-mp4"
sizes="320x200 1440x1080"
rate=596591/15198  # the intro's frames a second
# shellcheck source=bench/encoder_args.sh
. "$(dirname "$0")/encoder_args.sh"
frames_of() { if [ "$1" = 320x200 ]; then echo "$small"; else echo "$large"; fi; }
scaled() { [ "$1" = 320x200 ] || echo "--size $1"; }

# shellcheck disable=SC2046  # scaled gives words, or none
run() {  # kind size frames: one run, its wall, user and system seconds into $work/time
    local TIMEFORMAT='%R %U %S'
    case $1 in
        png) { time "$tool" --frames "$3" --out "$work/frames" $(scaled "$2") --force; } 2>"$work/time" ;;
        gif) { time "$tool" --frames "$3" --gif "$work/a.gif" $(scaled "$2") --force; } 2>"$work/time" ;;
        mkv | mp4) { time "$tool" --frames "$3" --video "$work/a.$1" $(scaled "$2") --force; } 2>"$work/time" ;;
        ffmpeg-*)
            # shellcheck disable=SC2046  # the encoder's arguments are words
            { time cat "$work/raw.$2" | ffmpeg -v error -f rawvideo -pix_fmt bgr0 -s "$2" \
                -framerate "$rate" -i - $(encoder "${1#ffmpeg-}") -y "$work/b.${1#ffmpeg-}"; } \
                2>"$work/time" ;;
    esac
}

# The same frames for ffmpeg, raw.
for size in $sizes; do
    # shellcheck disable=SC2046
    "$tool" --frames "$(frames_of "$size")" --video "$work/source.mkv" $(scaled "$size") --force
    ffmpeg -v error -i "$work/source.mkv" -f rawvideo -pix_fmt bgr0 -y "$work/raw.$size"
    rm -f "$work/source.mkv"
done

for round in $(seq "$rounds"); do
    for size in $sizes; do
        frames=$(frames_of "$size")
        for kind in $kinds; do
            run "$kind" "$size" "$frames"
            read -r wall user system <"$work/time"
            line=$(awk -v n="$frames" -v r="$wall" -v u="$user" -v s="$system" \
                'BEGIN { printf "%.1f %.2f %.3f", n / r, (u + s) / r, r }')
            echo "$line" >>"$work/$kind.$size"
            read -r fps cores _ <<<"$line"
            printf 'round %d  %-9s %-10s %8s frames/s  %5s cores\n' "$round" "$size" "$kind" \
                "$fps" "$cores"
            rm -rf "$work/frames" "$work"/a.* "$work"/b.*
        done
    done
done

median() {  # file column -> the median of that column
    awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
echo
echo "on $(nproc) processors"
printf '%-9s %-10s %10s %10s %8s %16s\n' size kind "min f/s" "median f/s" cores "time / ffmpeg's"
for size in $sizes; do
    for kind in $kinds; do
        file=$work/$kind.$size
        least=$(awk '{print $1}' "$file" | sort -n | head -n 1)
        ratio=""
        case $kind in
            mkv | mp4)
                ratio=$(awk -v a="$(median "$file" 3)" -v b="$(median "$work/ffmpeg-$kind.$size" 3)" \
                    'BEGIN { printf "%.2f", a / b }')
                ;;
        esac
        printf '%-9s %-10s %10s %10s %8s %16s\n' "$size" "$kind" "$least" "$(median "$file" 1)" \
            "$(median "$file" 2)" "$ratio"
    done
done

# shellcheck shell=bash
# What kulvo-capture sets for each kind of video, as arguments of FFmpeg's command-line tool, for
# the benchmarks that compare the two on the same frames (sourced; no commands of its own).
to420="scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd,format=yuv420p"
tags="-color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -g 240"
encoder() {  # kind -> ffmpeg's arguments for what kulvo-capture sets for that kind
    case $1 in
        mkv) echo "-c:v ffv1 -level 3 -g 1 -pix_fmt bgr0" ;;
        mp4) echo "-vf $to420 -c:v libx264 -preset medium -crf 18 $tags -movflags +faststart" ;;
        webm) echo "-vf $to420 -c:v libvpx-vp9 -crf 24 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 $tags" ;;
    esac
}

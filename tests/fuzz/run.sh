#!/bin/sh
# Fuzzes the picture loader for a bounded time (seconds, 60 unless given) and fails on any
# finding. Builds its own clang build with AddressSanitizer, UBSan and libFuzzer, the fuzz
# preset, in build-fuzz/ (or $KULVO_FUZZ_BUILD). Seeds: the kept corpus and the real
# encoders' GIFs. A finding is written to tests/fuzz/findings/; copy it into
# tests/fuzz/corpus/ once fixed, where picture_fuzz_replay keeps running it as a test.
# The build's and libFuzzer's lines go to fuzz.log in the build; a run that passes says so in
# one line, one that fails shows the log.
set -eu
seconds=${1:-60}
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KULVO_FUZZ_BUILD:-$top/build-fuzz}
log=$build/fuzz.log
mkdir -p "$build" "$top/tests/fuzz/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! {
    cmake -S "$top" --preset fuzz -B "$build" &&
        cmake --build "$build" --target picture_fuzz -j"$(nproc)" &&
        "$build/tests/fuzz/picture_fuzz" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$top/tests/fuzz/findings/" \
            "$work" "$top/tests/fuzz/corpus" "$top/tests/data/gif"
} >"$log" 2>&1; then
    cat "$log"
    echo "fuzz: the picture loader's fuzzing failed (above; also in $log)" >&2
    exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: ${runs:-?} inputs of the picture loader in $seconds s, no finding ($log)"

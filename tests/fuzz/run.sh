#!/bin/sh
# Fuzzes the picture loader for a bounded time (seconds, 60 unless given) and fails on any
# finding. Builds its own clang build with AddressSanitizer, UBSan and libFuzzer, the fuzz
# preset, in build-fuzz/ (or $KULVO_FUZZ_BUILD). Seeds: the kept corpus and the real
# encoders' GIFs. A finding is written to tests/fuzz/findings/; copy it into
# tests/fuzz/corpus/ once fixed, where picture_fuzz_replay keeps running it as a test.
set -eu
seconds=${1:-60}
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KULVO_FUZZ_BUILD:-$top/build-fuzz}
cmake -S "$top" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target picture_fuzz -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$top/tests/fuzz/findings"
"$build/tests/fuzz/picture_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$top/tests/fuzz/findings/" \
    "$work" "$top/tests/fuzz/corpus" "$top/tests/data/gif"

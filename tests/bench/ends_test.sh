#!/usr/bin/env bash
# Every benchmark script ends what it started: run with a tiny duration to its end, and stopped
# by SIGTERM half way, it leaves no process (its X server, wine's, the programs it measured, at
# any depth) and no scratch folder behind.
#   ends_test.sh SOURCE_DIR BUILD_DIR
set -u
source=$1 build=$2
bench=$source/bench
scratch=$(mktemp -d)
tag=kulvo-bench-ends-$$
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# NAME | the arguments of a short run to its end | of a long run | seconds before SIGTERM
cases=(
    "dos_cycles.sh|$build/dos/KCAPTURE.EXE 3|$build/dos/KCAPTURE.EXE 600|4"
    "realtime_turns.sh|$build/bench/realtime_bench $build/bench/realtime_bench 1 1|$build/bench/realtime_bench $build/bench/realtime_bench 20 3|3"
    "record_speed.sh|$build/kulvo-capture 1 2 2|$build/kulvo-capture 3 2000 400|3"
    "start_time.sh|$build/kulvo $build/bench/start_time 1|$build/kulvo $build/bench/start_time 20|3"
    "window_cpu.sh|$build/kulvo $build/bench/sdl_baseline 1 1|$build/kulvo $build/bench/sdl_baseline 20 3|4"
    "video_memory.sh|$build/kulvo-capture $build/bench/peak_memory 1 2 64x48|$build/kulvo-capture $build/bench/peak_memory 3 2000 1440x1080|3"
    "page_cpu.sh|$build/web/page 1 1|$build/web/page 20 3|4"
    "wine_window_cpu.sh|$build/kulvo $build/windows/kulvo.exe $build/windows-wine 1 1|$build/kulvo $build/windows/kulvo.exe $build/windows-wine 20 3|8"
)
# The sourced helpers are no benchmarks; every other script must be in the table.
for script in "$bench"/*.sh; do
    name=$(basename "$script")
    case $name in cpu_time.sh | ends.sh | encoder_args.sh) continue ;; esac
    printf '%s\n' "${cases[@]}" | grep -q "^$name|" || fail "$name is not in this test's table"
done

# The processes that carry this run's tag in their environment (every process a script starts
# inherits it, wine's server included).
tagged() {
    grep -lzxF "KULVO_BENCH_TAG=$tag" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
# What is left in the temporary folder. Wine keeps its server's folder there (wine-XXXXXX, the
# same for every run of one user), as it keeps /tmp/.wine-UID: wine's own, not the script's.
left_files() {
    local f
    for f in "$scratch/tmp"/* "$scratch/tmp"/.[!.]*; do
        [ -e "$f" ] || continue
        case ${f##*/} in wine-*) ;; *) echo "${f##*/}" ;; esac
    done
}
leftovers() {  # leftovers WHAT: fails for what is left once the script has had ten seconds
    local left
    for _ in $(seq 100); do
        left=$(tagged)
        [ -z "$left" ] && [ -z "$(left_files)" ] && return 0
        sleep 0.1
    done
    for pid in $left; do
        fail "$1: left process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
        kill -KILL "$pid" 2>/dev/null
    done
    [ -n "$(left_files)" ] && fail "$1: left in the temporary folder: $(left_files)"
    rm -rf "${scratch:?}/tmp"/*
}

mkdir -p "$scratch/tmp"
for c in "${cases[@]}"; do
    IFS='|' read -r name short long delay <<<"$c"
    # shellcheck disable=SC2086  # the arguments are words
    env KULVO_BENCH_TAG="$tag" TMPDIR="$scratch/tmp" bash "$bench/$name" $short \
        >"$scratch/out" 2>&1 </dev/null
    code=$?
    [ "$code" = 0 ] || { fail "$name ran to its end with code $code"; tail -n 5 "$scratch/out"; }
    leftovers "$name to its end"

    # shellcheck disable=SC2086
    env KULVO_BENCH_TAG="$tag" TMPDIR="$scratch/tmp" bash "$bench/$name" $long \
        >"$scratch/out" 2>&1 </dev/null &
    pid=$!
    sleep "$delay"
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid"
        wait "$pid"
        code=$?
        [ "$code" = 143 ] || fail "$name stopped by SIGTERM ended with code $code"
        leftovers "$name stopped by SIGTERM"
    else
        wait "$pid"
        fail "$name had ended before the ${delay} s at which it was to be stopped"
    fi
    echo "$name: ends what it started, at its end and stopped by SIGTERM"
done
[ "$failures" -eq 0 ] || exit 1
echo "every benchmark script ends what it started"

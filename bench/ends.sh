# shellcheck shell=bash
# Sourced by every benchmark script first: whatever way the script ends (its last line, a
# failure under set -e, SIGTERM, SIGHUP, Ctrl+C), every process it started, at any depth and in
# any session of its own, is ended, then its scratch folder removed.
#   bench_begin           sets the exit trap (the script's scratch folder is $work, if any)
#   on_end COMMAND...     one more step for the end (run before the processes are ended)
# The steps may fail; the rest still run.
bench_steps=()

on_end() {
    bench_steps+=("$*")
}

# Every process below PID, children before their children.
bench_descendants() {  # bench_descendants PID
    local stat rest pid ppid
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
        rest=$(cat "$stat" 2>/dev/null) || continue
        pid=${rest%% *}
        rest=${rest##*) }
        read -r _ ppid _ <<<"$rest"
        children[$ppid]+=" $pid"
    done
    local queue=("$1") next=()
    while [ ${#queue[@]} -gt 0 ]; do
        next=()
        for pid in "${queue[@]}"; do
            for child in ${children[$pid]:-}; do
                echo "$child"
                next+=("$child")
            done
        done
        queue=("${next[@]}")
    done
}

bench_end() {
    local status=$? step pids pid
    trap - EXIT
    set +e
    for step in "${bench_steps[@]}"; do eval "$step" >/dev/null 2>&1; done
    pids=$(bench_descendants $$)
    # shellcheck disable=SC2086  # a list of numbers
    [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
    for _ in $(seq 50); do
        for pid in $pids; do kill -0 "$pid" 2>/dev/null && break; pid=; done
        [ -z "${pid:-}" ] && break
        sleep 0.1
    done
    # shellcheck disable=SC2086
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    wait 2>/dev/null
    [ -n "${work:-}" ] && rm -rf "$work"
    exit "$status"
}

bench_begin() {
    # SIGTERM and SIGHUP keep their default: the shell ends at once, even while it waits for a
    # program, and runs the exit trap on the way.
    trap bench_end EXIT
}

# shellcheck shell=bash
# Sourced by the benchmark scripts: the processor time a running process has used, counted in
# bash's 64-bit integers (awk's printf "%d" stops at 2^31 - 1 in mawk, 2.1 s of processor time).

cpu_ns() {  # pid -> nanoseconds its threads have run so far
    local total=0 run f
    for f in /proc/"$1"/task/*/schedstat; do
        # A thread may have ended between the listing and the read.
        { read -r run _ <"$f"; } 2>/dev/null && total=$((total + run))
    done
    echo "$total"
}

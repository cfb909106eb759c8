# shellcheck shell=bash
# Sourced by the benchmark scripts: the processor time a running process has used, counted in
# bash's 64-bit integers (awk's printf "%d" stops at 2^31 - 1 in mawk, 2.1 s of processor time);
# a side's and the X server's share of it over some seconds, and min and median over rounds.

cpu_ns() {  # pid -> nanoseconds its threads have run so far
    local total=0 run f
    for f in /proc/"$1"/task/*/schedstat; do
        # A thread may have ended between the listing and the read.
        { read -r run _ <"$f"; } 2>/dev/null && total=$((total + run))
    done
    echo "$total"
}

# SECONDS XPID COMMAND... -> over SECONDS, the nanoseconds of processor time a side used
# (COMMAND prints its count so far), the X server's (process XPID) and the nanoseconds that
# passed, then the two shares of one core in per cent.
usage_over() {
    local seconds=$1 server=$2 p0 x0 t0 p1 x1 t1
    shift 2
    t0=$(date +%s%N)
    p0=$("$@")
    x0=$(cpu_ns "$server")
    sleep "$seconds"
    p1=$("$@")
    x1=$(cpu_ns "$server")
    t1=$(date +%s%N)
    local p=$((p1 - p0)) x=$((x1 - x0)) t=$((t1 - t0))
    echo "$p $x $t $(awk -v p=$p -v x=$x -v t=$t 'BEGIN { printf "%.2f %.2f", p / t * 100, x / t * 100 }')"
}

min_median() {  # file of usage_over lines -> "min median" of program + server
    awk '{print $4 + $5}' "$1" | sort -n | awk '{v[NR] = $1}
        END {printf "%.2f %.2f\n", v[1], v[int((NR + 1) / 2)]}'
}

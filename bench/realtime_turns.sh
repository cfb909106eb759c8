#!/usr/bin/env bash
# Two builds of realtime_bench side by side: the intro in headless real time, the two taking
# turns for several rounds, so that both meet the same machine. Prints every round, then for
# each side the min and median of its processor time (per cent of one core) and the medians
# of its frame rate, raises lost, system clock rate and wakes a second of each thread, and the
# ratio of the two medians of processor time.
# Usage: realtime_turns.sh OLD_REALTIME_BENCH NEW_REALTIME_BENCH [SECONDS [ROUNDS]]
set -eu
old=$1
new=$2
seconds=${3:-10}
rounds=${4:-5}
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin

field() {  # file label -> the first number after the label
    sed -n "s/^$2 *\([-0-9.]*\).*/\1/p" "$1" | head -n 1
}
wakes() {  # file which(program|timer) -> wakes a second of that thread
    sed -n "s/^wakes per second *program \([0-9.]*\), timer thread \([0-9.]*\).*/\1 \2/p" "$1" |
        awk -v w="$2" '{print (w == "program") ? $1 : $2}'
}

for round in $(seq "$rounds"); do
    for side in old new; do
        bench=$old
        [ "$side" = new ] && bench=$new
        out="$work/$side.$round"
        "$bench" "$seconds" >"$out"
        printf '%s round %d: cpu %s %%  fps %s  lost %s  clock %s/s  wakes program %s timer %s\n' \
            "$side" "$round" "$(field "$out" cpu)" "$(field "$out" 'frames per second')" \
            "$(field "$out" 'raises lost')" "$(field "$out" 'system clock ticks\/s')" \
            "$(wakes "$out" program)" "$(wakes "$out" timer)"
    done
done

summary() {  # side
    local side=$1
    printf '%s: cpu' "$side"
    for f in "$work/$side".*; do field "$f" cpu; done | sort -n |
        awk '{v[NR] = $1} END {printf " min %.2f %% median %.2f %%", v[1], v[int((NR + 1) / 2)]}'
    for label in 'frames per second' 'raises lost' 'system clock ticks\/s'; do
        for f in "$work/$side".*; do field "$f" "$label"; done | sort -n |
            awk -v l="${label//\\/}" '{v[NR] = $1} END {printf ", %s %s", l, v[int((NR + 1) / 2)]}'
    done
    for which in program timer; do
        for f in "$work/$side".*; do wakes "$f" $which; done | sort -n |
            awk -v w=$which '{v[NR] = $1} END {printf ", %s wakes/s %s", w, v[int((NR + 1) / 2)]}'
    done
    echo
}
summary old
summary new
median_cpu() {  # side
    for f in "$work/$1".*; do field "$f" cpu; done | sort -n |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
awk -v o="$(median_cpu old)" -v n="$(median_cpu new)" -v r="$rounds" -v s="$seconds" \
    'BEGIN {printf "ratio of medians new/old %.2f   (%d rounds of %s s each, taking turns)\n",
            (o > 0 ? n / o : 0), r, s}'

#!/usr/bin/env bash
# The benchmarks' count of processor time (bench/cpu_time.sh) against the kernel's own figure,
# for a process that has run longer than 2^31 ns (2.1 s), past which a 32-bit count stops.
#   cpu_time_test.sh CPU_TIME.SH
set -eu
# shellcheck source=bench/cpu_time.sh
. "${1:?usage: cpu_time_test.sh CPU_TIME.SH}"
bash -c 'while :; do :; done' &
spin=$!
trap 'kill -9 $spin 2>/dev/null' EXIT
tick=$(getconf CLK_TCK)
used_ms() {  # user and system time from /proc/PID/stat (fields 14 and 15, in clock ticks)
    local f
    read -r -a f <"/proc/$spin/stat"
    echo $(((f[13] + f[14]) * 1000 / tick))
}
for _ in $(seq 600); do
    [ "$(used_ms)" -ge 2600 ] && break
    sleep 0.1
done
# Stopped, it uses no more: both figures are of the same moment.
kill -STOP $spin
sleep 0.2
want=$(used_ms)
got=$(cpu_ns $spin)
echo "processor time: ${want} ms from /proc/$spin/stat, ${got} ns counted"
[ "$want" -ge 2600 ] || { echo "FAIL: the process did not get 2.6 s of processor time in a minute"; exit 1; }
# The two are kept apart by the kernel (run time against sampled ticks): a few ticks at most.
diff=$((got / 1000000 - want))
[ "${diff#-}" -le 50 ] || { echo "FAIL: counted $((got / 1000000)) ms, the kernel says $want ms"; exit 1; }
echo "PASS"

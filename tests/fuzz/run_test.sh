#!/usr/bin/env bash
# tests/fuzz/run.sh as the test command calls it, in a fuzz build of its own (BUILD_DIR): a run
# that passes prints one line and keeps libFuzzer's lines in its log; one that fails (here the
# fuzzer stopped by AddressSanitizer at its start, with allocations capped at 1 MB) shows
# them and exits non-zero.
#   run_test.sh SOURCE_DIR BUILD_DIR
set -u
source=$1 build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(KULVO_FUZZ_BUILD=$build "$source/tests/fuzz/run.sh" 2 2>&1)
code=$?
[ "$code" = 0 ] || fail "a passing run: exit code $code"
[ "$(wc -l <<<"$out")" = 1 ] && grep -q '^fuzz: [0-9]* inputs .* no finding' <<<"$out" ||
    fail "a passing run printed more than its line: $(head -c 2000 <<<"$out")"
grep -q '^Done [0-9]* runs' "$build/fuzz.log" || fail "the log holds no libFuzzer run"

out=$(ASAN_OPTIONS=max_allocation_size_mb=1:allocator_may_return_null=0 \
    KULVO_FUZZ_BUILD=$build "$source/tests/fuzz/run.sh" 2 2>&1)
code=$?
[ "$code" != 0 ] || fail "a failing run: exit code 0"
grep -q 'ERROR: AddressSanitizer' <<<"$out" || fail "a failing run did not show the log: $out"
tail -n 1 <<<"$out" | grep -q '^fuzz: .* failed' || fail "a failing run did not say so last"

[ "$failures" = 0 ] && echo "ok: one line when it passes, the log when it fails"
exit $((failures > 0))

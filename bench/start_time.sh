#!/usr/bin/env bash
# The intro's first frame on screen and its end on Esc, timed by bench/start_time under an X
# server of its own without a graphics processor (Xvfb), as a user would see them.
# Usage: start_time.sh KULVO START_TIME [ROUNDS]
set -eu
kulvo=$1
timer=$2
rounds=${3:-10}
command -v Xvfb >/dev/null || { echo "start_time.sh: Xvfb is not installed" >&2; exit 1; }
# shellcheck source=bench/ends.sh
. "$(dirname "$0")/ends.sh"
work=$(mktemp -d)
bench_begin
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_xvfb 1280x1024x24
"$timer" "$kulvo" "$rounds"

# shellcheck shell=bash
# What the end-to-end scripts share, sourced by them: a scratch folder removed on exit with the
# processes they started, failures counted, tools looked for, an X server started, the exit
# box as a UTF-8 terminal shows it, and a program's ordinary end awaited and checked.
#   e2e_begin             sets work (a new scratch folder) and failures; the exit trap kills
#                         xvfb_pid and server_pid when set and removes work (KEEP_WORK=1 keeps
#                         it and says where)
#   fail MESSAGE          one FAIL line; the script ends with exit $((failures > 0))
#   need TOOL...          fails the test at once for a tool that is not installed
#   start_xvfb WxHxD      an X server of that screen size; sets xvfb_pid and DISPLAY
#   stop_xvfb             ends it
#   write_exit_box FILE   the exit box with the default contact address
#   wait_end PID WHAT [SECONDS [NAME]]
#                         waits (ten seconds, for kulvo, unless told) for the process to end;
#                         sets code, or fails and kills it and returns 1
#   check_box_end HOW ERR the ordinary end: code 0, $work/out the same as $work/box, and on
#                         standard error ($work/err) exactly ERR (empty for nothing)
xvfb_pid=
server_pid=

e2e_cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

e2e_begin() {
    work=$(mktemp -d)
    failures=0
    trap e2e_cleanup EXIT
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
    done
}

start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp 5>"$work/display" >/dev/null 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

stop_xvfb() {
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}

write_exit_box() {
    local upper lower
    upper=$(printf '▀%.0s' $(seq 51))
    lower=$(printf '▄%.0s' $(seq 51))
    {
        echo
        echo "   █${upper}█"
        echo "   █  ■ Elektronicky obcasnik: Kulvo #2 / Unor--1996 ■ █"
        echo "   █  | Kontakt: PalmokBBS:ID-Kulvo(kulvo2@bbs.test) | █"
        echo "   █${lower}█"
        echo "                                      █>code:DaLun<█"
    } >"$1"
}

wait_end() {
    local pid=$1 what=$2 seconds=${3:-10} name=${4:-kulvo}
    code=
    for _ in $(seq $((seconds * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; return 0; fi
        sleep 0.1
    done
    fail "$what: $name did not end"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

check_box_end() {
    local how=$1 expect_err=$2
    [ "$code" = 0 ] || fail "$how: exit code $code"
    cmp -s "$work/out" "$work/box" || { fail "$how: exit box differs"; diff "$work/box" "$work/out"; }
    if [ -z "$expect_err" ]; then
        [ -s "$work/err" ] && { fail "$how: wrote to standard error"; cat "$work/err"; }
    else
        [ "$(cat "$work/err")" = "$expect_err" ] || { fail "$how: standard error"; cat "$work/err"; }
    fi
}

#!/usr/bin/env bash
# The intro as a user meets it: the real kulvo in a real X server (Xvfb). It must open its
# window, run, and end with the exit box and exit code 0 on Esc, on the window's close
# button, on SIGINT and on SIGTERM; without a display it must say so and fail.
# Usage: window_e2e.sh KULVO CLOSE_WINDOW
set -u
kulvo=$1
close_window=$2
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# The expected box, as a UTF-8 terminal shows it.
upper=$(printf '▀%.0s' $(seq 51))
lower=$(printf '▄%.0s' $(seq 51))
{
    echo
    echo "   █${upper}█"
    echo "   █  ■ Elektronicky obcasnik: Kulvo #2 / Unor--1996 ■ █"
    echo "   █  | Kontakt: PalmokBBS:ID-Kulvo(kulvo2@bbs.test) | █"
    echo "   █${lower}█"
    echo "                                      █>code:DaLun<█"
} >"$work/box"

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# Starts kulvo, waits for its window, ends it one way and checks how it ended. Every way ends
# with the exit box and code 0, but for a window destroyed behind the program's back (as when
# the display goes away): that must end at once with a message and code 1, never hang.
run_case() {
    local how=$1
    # setsid: no controlling terminal, so the exit box comes out on standard output.
    LANG=C.UTF-8 LC_ALL=C.UTF-8 setsid "$kulvo" >"$work/out" 2>"$work/err" &
    local pid=$!
    local window
    window=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Kulvo #2$' 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        fail "$how: no window appeared"
        kill -KILL "$pid" 2>/dev/null
        return
    fi
    local geometry
    geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
    [ "$geometry" = "960x720" ] || fail "$how: window is $geometry, not 960x720"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$how: kulvo ended by itself"
    case $how in
        esc)
            xdotool windowfocus --sync "$window" 2>/dev/null
            xdotool key Escape ;;
        close) "$close_window" "$window" ;;
        sigint) kill -INT "$pid" ;;
        sigterm) kill -TERM "$pid" ;;
        destroyed) xdotool windowclose "$window" 2>/dev/null ;;
    esac
    local code=
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; break; fi
        sleep 0.1
    done
    if [ -z "$code" ]; then
        fail "$how: kulvo did not end"
        kill -KILL "$pid" 2>/dev/null
        return
    fi
    if [ "$how" = destroyed ]; then
        [ "$code" = 1 ] || fail "$how: exit code $code"
        [ "$(tail -n 1 "$work/err")" = "kulvo: the display went away" ] ||
            { fail "$how: message"; cat "$work/err"; }
    else
        [ "$code" = 0 ] || fail "$how: exit code $code"
        cmp -s "$work/out" "$work/box" || { fail "$how: exit box differs"; diff "$work/box" "$work/out"; }
        [ -s "$work/err" ] && { fail "$how: wrote to standard error"; cat "$work/err"; }
    fi
    echo "ok: $how"
}

for how in esc close sigint sigterm destroyed; do run_case "$how"; done

env -u DISPLAY -u WAYLAND_DISPLAY "$kulvo" >"$work/out" 2>"$work/err"
code=$?
[ "$code" != 0 ] || fail "no display: exit code 0"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^kulvo: no display available' "$work/err" ||
    { fail "no display: message"; cat "$work/err"; }
[ -s "$work/out" ] && fail "no display: wrote to standard output"
echo "ok: no display"

exit $((failures > 0))

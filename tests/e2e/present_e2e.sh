#!/usr/bin/env bash
# What the window shows, in a real X server without a graphics processor (Xvfb): where the
# 4:3 area is a whole multiple of 320 x 200 each way (1600 x 1200: 5 by 6) every pixel of the
# mode is an even block with no blending, at 960 x 720 the columns are even threes, and a
# window that is not 4:3 shows the picture between black bars, also after Alt+Enter to
# fullscreen and back; under a forced OpenGL renderer as well. After many frames of which only
# parts changed, the window shows exactly the whole last frame (present_check).
# Usage: present_e2e.sh KULVO WINDOW_PIXELS PRESENT_CHECK
set -u
kulvo=$1
pixels=$2
check=$3
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
e2e_begin
need Xvfb xdotool
start_xvfb 1920x1440x24

# check_at WINDOW W H CHECK...: the window resized to W x H, then window_pixels' check.
check_at() {
    local window=$1 w=$2 h=$3
    shift 3
    xdotool windowmove "$window" 0 0 windowsize "$window" "$w" "$h"
    local shown=
    for _ in $(seq 50); do
        shown=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
        [ "$shown" = "${w}x${h}" ] && break
        sleep 0.1
    done
    check_shown "$window" "at ${w}x${h}" "$@"
}

# check_shown WINDOW WHAT CHECK...: window_pixels' check on what the window shows now.
check_shown() {
    local window=$1 what=$2
    shift 2
    # A frame or two at the new size; on a loaded machine (OpenGL on the processor) that can
    # take a while, so look again for up to 5 s before calling it wrong.
    for _ in $(seq 25); do
        sleep 0.2
        "$pixels" "$window" "$@" >/dev/null 2>&1 && return
    done
    "$pixels" "$window" "$@" || fail "$label: $what: $*"
}

for label in surface opengl; do
    if [ "$label" = opengl ]; then export SDL_RENDER_DRIVER=opengl; else unset SDL_RENDER_DRIVER; fi
    want="on the surface"
    [ "$label" = opengl ] && want="on the renderer"
    if "$check" >"$work/check" 2>&1; then
        grep -q "$want" "$work/check" || { fail "$label: present_check was not $want"; cat "$work/check"; }
    else
        fail "$label: partial presents differ from whole ones"
        cat "$work/check"
    fi
    setsid "$kulvo" >/dev/null 2>"$work/err" &
    pid=$!
    window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        fail "$label: no window appeared"
        kill -KILL "$pid" 2>/dev/null
        continue
    fi
    sleep 0.5
    check_at "$window" 1600 1200 blocks 5 6
    check_at "$window" 960 720 blocks 3 1
    check_at "$window" 1000 600 bars 100 0    # 800 x 600 in the middle
    check_at "$window" 800 800 bars 0 100     # 800 x 600 in the middle
    # Alt+Enter there and back with no window manager: the window is back at its size, and
    # the picture is laid out for that size again, not for the screen's.
    check_at "$window" 1600 1200 blocks 5 6
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key alt+Return
    sleep 0.5
    xdotool key alt+Return
    check_shown "$window" "back from fullscreen at 1600x1200" blocks 5 6
    kill -TERM "$pid"
    wait "$pid" || fail "$label: exit code $?"
    [ -s "$work/err" ] && { fail "$label: wrote to standard error"; cat "$work/err"; }
    echo "ok: $label"
done
exit $((failures > 0))

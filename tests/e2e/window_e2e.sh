#!/usr/bin/env bash
# The intro as a user meets it: the real kulvo in a real X server (Xvfb). It must open its
# window, run, and end with the exit box and exit code 0 on Esc (a plain quick tap, several
# times over), on the window's close button, on SIGINT, SIGTERM (also sent twice at once) and
# SIGHUP, and when the window is destroyed from outside; started with standard output closed
# it must not hang; F12 saves a screenshot (the picture as the window shows it and the frame
# beside it); Ctrl+F5 records what it shows into a video; the first window, and one asked for larger than
# the screen, fit it; the options do what they say; Alt+Enter with no window manager makes
# the window the screen's size with the whole picture in view, and back; without a display,
# or when the display dies while it starts, it must say so in one line and fail.
# Usage: window_e2e.sh KULVO CLOSE_WINDOW WINDOW_PIXELS SHOT_CHECK KULVO_CAPTURE
set -u
kulvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # it is also started from elsewhere
close_window=$2
pixels=$3
shot_check=$4
capture=$5
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
e2e_begin
need Xvfb xdotool od ffmpeg ffprobe

# The expected box, as a UTF-8 terminal shows it.
write_exit_box "$work/box"

# Starts kulvo (extra arguments are passed on) and waits for its window; sets pid and window.
# setsid: no controlling terminal, so the exit box comes out on standard output. SIGINT is set
# back to its default: a script's background job would otherwise start with it ignored.
# It runs in directory $run_dir when that is set.
start_kulvo() {
    (cd "${run_dir:-.}" && LANG=C.UTF-8 LC_ALL=C.UTF-8 exec env --default-signal=INT setsid \
        "$kulvo" "$@" >"$work/out" 2>"$work/err") &
    pid=$!
    window=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Kulvo #2$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

geometry_of() { xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'; }

# Whether directory $1 holds one screenshot and nothing else: sets picture and raw (the frame
# beside it), and shot_line, the line kulvo says for it.
shot_pair() {
    local raws=("$1"/kulvo-*-raw.png)
    raw=${raws[0]}
    picture=${raw%-raw.png}.png
    shot_line="kulvo: screenshot saved as $picture, the 320x200 frame as $(basename "$raw")"
    [ "${#raws[@]}" = 1 ] && [ -f "$raw" ] && [ -f "$picture" ] &&
        [ "$(find "$1" -type f | wc -l)" = 2 ]
}

# Starts kulvo, lets it run, ends it one way and checks how it ended.
run_case() {
    local how=$1
    start_kulvo || { fail "$how: no window appeared"; return; }
    local geometry
    geometry=$(geometry_of "$window")
    [ "$geometry" = "960x720" ] || fail "$how: window is $geometry, not 960x720"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$how: kulvo ended by itself"
    case $how in
        esc*)
            # A plain tap: press and release in one go, as a quick finger or a script gives it.
            xdotool windowfocus --sync "$window" 2>/dev/null
            xdotool key Escape ;;
        close) "$close_window" "$window" ;;
        sigint) kill -INT "$pid" ;;
        sigterm) kill -TERM "$pid" ;;
        sigterm2) kill -TERM "$pid"; kill -TERM "$pid" ;;  # as timeout(1) sends it
        sighup) kill -HUP "$pid" ;;
        destroyed) xdotool windowclose "$window" 2>/dev/null ;;
    esac
    wait_end "$pid" "$how" || return
    if [ "$how" = destroyed ]; then
        check_box_end "$how" "kulvo: the window was closed"
    else
        check_box_end "$how" ""
    fi
    echo "ok: $how"
}

start_xvfb 1280x1024x24

for how in esc1 esc2 esc3 esc4 esc5 close sigint sigterm sigterm2 sighup destroyed; do run_case "$how"; done

# A SIGINT ignored when kulvo starts (nohup, a background job) stays ignored.
LANG=C.UTF-8 LC_ALL=C.UTF-8 env --ignore-signal=INT setsid "$kulvo" >"$work/out" 2>"$work/err" &
pid=$!
if timeout 10 xdotool search --sync --onlyvisible --pid "$pid" --name '^Kulvo #2$' >/dev/null 2>&1; then
    kill -INT "$pid"
    sleep 1
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid"
        wait_end "$pid" "ignored sigint" && check_box_end "ignored sigint" ""
        echo "ok: ignored sigint"
    else
        fail "ignored sigint: SIGINT ended kulvo"
    fi
else
    fail "ignored sigint: no window appeared"
    kill -KILL "$pid" 2>/dev/null
fi

# Standard output closed and no terminal: the display connection must not take its place.
LANG=C.UTF-8 LC_ALL=C.UTF-8 env --default-signal=INT setsid "$kulvo" >&- 2>"$work/err" &
pid=$!
window=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Kulvo #2$' 2>/dev/null | head -n 1)
if [ -n "$window" ]; then
    sleep 0.5
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Escape
    if wait_end "$pid" "stdout closed"; then
        [ "$code" = 0 ] || fail "stdout closed: exit code $code"
        [ -s "$work/err" ] && { fail "stdout closed: wrote to standard error"; cat "$work/err"; }
        echo "ok: stdout closed"
    fi
else
    fail "stdout closed: no window appeared"
    kill -KILL "$pid" 2>/dev/null
fi

# F12 saves the picture on screen into the current directory and says where: the sharp
# scaler's picture at the window's size (960 x 720) and the frame beside it; the key is the
# host's own, and Esc afterwards ends the intro as usual.
mkdir "$work/shots"
if run_dir=$work/shots start_kulvo; then
    sleep 1
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key F12
    sleep 0.5
    xdotool key Escape
    if wait_end "$pid" "screenshot"; then
        if shot_pair "$work/shots"; then
            check_box_end "screenshot" "$shot_line"
            hex=$(od -An -tx1 -v "$raw" | tr -d ' \n')
            # Signature, then IHDR: 320 x 200, 8 bits, indexed colour.
            [[ $hex == 89504e470d0a1a0a0000000d4948445200000140000000c80803* ]] ||
                fail "screenshot: the frame is not a 320x200 indexed PNG"
            [[ $hex == *504c5445* ]] || fail "screenshot: no colour table"
            # pHYs: 6 pixels per unit across, 5 down, unit unknown: pixels 5 wide to 6 tall.
            [[ $hex == *7048597300000006000000050* ]] || fail "screenshot: no 5:6 pHYs chunk"
            # The picture: 960 x 720, 8 bits, RGB, the scaler's output of the frame.
            hex=$(od -An -tx1 -v -N 26 "$picture" | tr -d ' \n')
            [[ $hex == 89504e470d0a1a0a0000000d49484452000003c0000002d00802 ]] ||
                fail "screenshot: the picture is not a 960x720 RGB PNG"
            "$shot_check" picture "$picture" "$raw" || fail "screenshot: not the scaler's picture"
            echo "ok: screenshot"
        else
            fail "screenshot: expected one screenshot, found: $(ls "$work/shots")"
        fi
    fi
else
    fail "screenshot: no window appeared"
fi

# Ctrl+F5 records what the window shows into the videos directory, made for it, and says where;
# Ctrl+F5 again ends it. Every frame of the video is one of kulvo-capture's, in their order.
# Neither key reaches the intro: Esc still ends it as usual.
if XDG_VIDEOS_DIR=$work/videos run_dir=$work start_kulvo; then
    sleep 1
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key ctrl+F5
    sleep 2
    xdotool key ctrl+F5
    sleep 0.5
    xdotool key Escape
    if wait_end "$pid" "recording"; then
        videos=("$work"/videos/kulvo-*.mkv)
        if [ "${#videos[@]}" = 1 ] && [ -f "${videos[0]}" ]; then
            said=$(sed -n 2p "$work/err")
            check_box_end "recording" "kulvo: recording the window into $work/videos (Ctrl+F5 ends it)
$said"
            [[ $said =~ ^kulvo:\ recording\ saved\ as\ ${videos[0]}\ \(([0-9]+)\ frames\)$ ]] ||
                fail "recording: said '$said'"
            frames=${BASH_REMATCH[1]:-0}
            # About two seconds of the intro's 39 frames a second.
            [ "$frames" -ge 40 ] || fail "recording: only $frames frames"
            [ "$(stat -c %a "$work/videos")" = 700 ] || fail "recording: the videos directory's mode"
            [ "$(ffprobe -v error -select_streams v:0 -show_entries \
                stream=codec_name,width,height,sample_aspect_ratio -of csv=p=0 "${videos[0]}")" = \
                "ffv1,320,200,5:6" ] || fail "recording: not a 320x200 FFV1 video with 5:6 pixels"
            ffmpeg -v error -i "${videos[0]}" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 \
                "$work/recording.rgb"
            "$capture" --frames 400 --out "$work/captured" >/dev/null 2>&1 ||
                fail "recording: kulvo-capture failed"
            "$shot_check" frames "$work/recording.rgb" "$work/captured" 400 ||
                fail "recording: not the intro's frames"
            echo "ok: recording"
        else
            fail "recording: expected one video, found: $(ls -R "$work/videos" 2>&1)"
            cat "$work/err"
        fi
    fi
else
    fail "recording: no window appeared"
fi

# A recording still running when the intro ends is finished and kept.
if XDG_VIDEOS_DIR=$work/videos-end run_dir=$work start_kulvo; then
    sleep 0.5
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key ctrl+F5
    sleep 1
    xdotool key Escape
    if wait_end "$pid" "recording at the end"; then
        videos=("$work"/videos-end/kulvo-*.mkv)
        said=$(sed -n 2p "$work/err")
        check_box_end "recording at the end" \
            "kulvo: recording the window into $work/videos-end (Ctrl+F5 ends it)
$said"
        [[ $said =~ ^kulvo:\ recording\ saved\ as\ ${videos[0]}\ \([0-9]+\ frames\)$ ]] &&
            [ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
                stream=nb_read_frames -of csv=p=0 "${videos[0]}")" -ge 20 ] ||
            fail "recording at the end: said '$said', found $(ls "$work/videos-end")"
        echo "ok: recording at the end"
    fi
else
    fail "recording at the end: no window appeared"
fi

# A current directory that cannot take it (/proc refuses new files even to root): the picture
# goes to the XDG pictures directory instead.
mkdir "$work/pictures"
if XDG_PICTURES_DIR=$work/pictures run_dir=/proc start_kulvo; then
    sleep 0.5
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Print
    sleep 0.5
    kill -TERM "$pid"
    if wait_end "$pid" "screenshot elsewhere"; then
        if shot_pair "$work/pictures"; then
            check_box_end "screenshot elsewhere" "$shot_line"
            echo "ok: screenshot elsewhere"
        else
            fail "screenshot elsewhere: expected one screenshot, found: $(ls "$work/pictures")"
            cat "$work/err"
        fi
    fi
else
    fail "screenshot elsewhere: no window appeared"
fi

# The same with no pictures directory yet: ~/Pictures is made (mode 0700) and takes it.
mkdir "$work/home"
if HOME=$work/home XDG_PICTURES_DIR='' XDG_CONFIG_HOME='' run_dir=/proc start_kulvo; then
    sleep 0.5
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key F12
    sleep 0.5
    kill -TERM "$pid"
    if wait_end "$pid" "screenshot in a new ~/Pictures"; then
        if shot_pair "$work/home/Pictures"; then
            check_box_end "screenshot in a new ~/Pictures" "$shot_line"
            [ "$(stat -c %a "$work/home/Pictures")" = 700 ] ||
                fail "screenshot in a new ~/Pictures: made with mode $(stat -c %a "$work/home/Pictures")"
            echo "ok: screenshot in a new ~/Pictures"
        else
            fail "screenshot in a new ~/Pictures: expected one screenshot, found: $(ls -R "$work/home")"
            cat "$work/err"
        fi
    fi
else
    fail "screenshot in a new ~/Pictures: no window appeared"
fi

# The options.
"$kulvo" --help >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 0 ] && grep -q '^Usage: kulvo' "$work/out" && [ ! -s "$work/err" ] ||
    fail "--help: code $code"
"$kulvo" --version >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 0 ] && grep -qx 'kulvo [0-9][0-9.]*' "$work/out" && [ ! -s "$work/err" ] ||
    fail "--version: code $code, $(cat "$work/out")"
for bad in --bogus "--window 100x100" "--window wide" "--scale blurry" "--scale" extra; do
    # shellcheck disable=SC2086  # the words are separate arguments
    "$kulvo" $bad >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = 2 ] || fail "$bad: exit code $code, not 2"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q '^kulvo: ' "$work/err" ||
        { fail "$bad: message"; cat "$work/err"; }
    [ -s "$work/out" ] && fail "$bad: wrote to standard output"
done
echo "ok: bad options"
for option in "--window 640x480:640x480" "--window=800x500:800x500" "--fullscreen:1280x1024" \
    "--scale integer:960x720" "--scale=sharp:960x720"; do
    args=${option%:*}
    want=${option##*:}
    # shellcheck disable=SC2086
    if start_kulvo $args; then
        sleep 0.5
        geometry=$(geometry_of "$window")
        local_failures=$failures
        [ "$geometry" = "$want" ] || fail "$args: window is $geometry, not $want"
        kill -TERM "$pid"
        wait_end "$pid" "$args" && check_box_end "$args" ""
        [ "$failures" = "$local_failures" ] && echo "ok: $args"
    else
        fail "$args: no window appeared"
    fi
done

# A window larger than the desktop: the largest of its shape that fits with room for a frame,
# wholly on the screen, and one line saying so.
if start_kulvo --window 4000x3000; then
    sleep 0.5
    geometry=$(geometry_of "$window")
    position=$(xdotool getwindowgeometry "$window" | awk '/Position/ {print $2}')
    x=${position%,*}
    y=${position#*,}
    local_failures=$failures
    [ "$geometry" = "1152x864" ] || fail "--window 4000x3000: window is $geometry, not 1152x864"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + 1152)) -le 1280 ] && [ $((y + 864)) -le 1024 ] ||
        fail "--window 4000x3000: window at $position is not wholly on the screen"
    kill -TERM "$pid"
    wait_end "$pid" "--window 4000x3000" && check_box_end "--window 4000x3000" \
        "kulvo: 4000x3000 does not fit the desktop with its frame; using 1152x864"
    [ "$failures" = "$local_failures" ] && echo "ok: --window 4000x3000"
else
    fail "--window 4000x3000: no window appeared"
fi

# Under an address-space limit: the intro, or one line and code 1, never a crash.
for limit in 30000 60000 200000 800000 1600000; do
    (ulimit -v "$limit" && LANG=C.UTF-8 LC_ALL=C.UTF-8 exec env --default-signal=INT setsid \
        "$kulvo" >"$work/out" 2>"$work/err") &
    pid=$!
    # Its window up (or the program ended on its own) before the signal, however loaded the
    # machine is: a signal before the program takes it ends any process.
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        xdotool search --onlyvisible --pid "$pid" --name '^Kulvo #2$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 0.5
    kill -TERM "$pid" 2>/dev/null
    wait_end "$pid" "ulimit -v $limit" || continue
    if [ "$code" = 0 ]; then
        check_box_end "ulimit -v $limit" ""
    elif [ "$code" = 203 ]; then
        grep -q '^Runtime error 203 at [0-9A-F]\{4\}:[0-9A-F]\{4\}\.$' "$work/out" ||
            fail "ulimit -v $limit: code 203 without its report"
    elif [ "$code" != 1 ] || [ "$(wc -l <"$work/err")" != 1 ] || ! grep -q '^kulvo: ' "$work/err"; then
        fail "ulimit -v $limit: exit code $code"
        cat "$work/err"
    fi
done
echo "ok: address-space limits"

stop_xvfb

# A small screen: the first window is the largest comfortable 4:3 size, wholly on it.
start_xvfb 800x600x24
if start_kulvo; then
    sleep 0.5
    geometry=$(geometry_of "$window")
    position=$(xdotool getwindowgeometry "$window" | awk '/Position/ {print $2}')
    [ "$geometry" = "720x540" ] || fail "small screen: window is $geometry, not 720x540"
    x=${position%,*}
    y=${position#*,}
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + 720)) -le 800 ] && [ $((y + 540)) -le 600 ] ||
        fail "small screen: window at $position is not wholly on the screen"
    kill -TERM "$pid"
    wait_end "$pid" "small screen" && check_box_end "small screen" ""
    echo "ok: small screen"
else
    fail "small screen: no window appeared"
fi
stop_xvfb

# Alt+Enter where no window manager acts on a fullscreen request: the window itself takes the
# whole screen and shows the whole 4:3 picture laid out for it (at 1600 x 1200 every pixel of
# the mode an even 5 x 6 block, at 1920 x 1080 between black bars), not a part of it cropped
# by a window that kept its size; Alt+Enter again puts it back where and as it was.
# place_of WINDOW: its "X,Y WxH"; placed WINDOW WANT: waits up to 5 s for that to be WANT.
place_of() { xdotool getwindowgeometry "$1" | awk '/Position/ {p = $2} /Geometry/ {print p, $2}'; }
placed() {
    local place=
    for _ in $(seq 50); do
        place=$(place_of "$1")
        [ "$place" = "$2" ] && return 0
        sleep 0.1
    done
    echo "$place"
    return 1
}
# shows WINDOW CHECK...: window_pixels' check holds within 5 s (a frame or two at the new size).
shows() {
    local window=$1
    shift
    for _ in $(seq 25); do
        sleep 0.2
        "$pixels" "$window" "$@" >/dev/null 2>&1 && return 0
    done
    "$pixels" "$window" "$@"
}
while read -r screen check; do
    [ -n "$screen" ] || continue
    start_xvfb "${screen}x24"
    what="Alt+Enter on a $screen screen"
    if start_kulvo; then
        sleep 0.5
        before=$(place_of "$window")
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key alt+Return
        got=$(placed "$window" "0,0 $screen") || fail "$what: window at $got, not 0,0 $screen"
        # shellcheck disable=SC2086
        shows "$window" $check || fail "$what: not the whole picture laid out for the screen"
        xdotool key alt+Return
        got=$(placed "$window" "$before") || fail "$what and back: window at $got, not $before"
        shows "$window" blocks 3 1 || fail "$what and back: not laid out for ${before#* } again"
        xdotool key Escape
        wait_end "$pid" "$what" && check_box_end "$what" ""
    else
        fail "$what: no window appeared"
    fi
    stop_xvfb
done <<'EOF'
1600x1200 blocks 5 6
1920x1080 bars 240 0
EOF
echo "ok: Alt+Enter without a window manager"

# The display dying while kulvo starts: one line and code 1 (or the intro already running
# ends the same way), never a crash or a hang. Several threads may find out at once (SDL has
# two connections to the server), and still one line comes out: rounds over, as that race is
# rare; then with the intro running, its window up and frames flowing, where the line is
# always the lost display's.
for delay in 0.045 0.07 0.09 0.11 0.15 0.045 0.07 0.09 0.11 0.15 0.045 0.07 0.09 0.11 0.15 \
    running running running running running; do
    start_xvfb 1280x1024x24
    if [ "$delay" = running ]; then
        start_kulvo || { fail "display killed while running: no window appeared"; continue; }
        sleep 0.5
    else
        LANG=C.UTF-8 LC_ALL=C.UTF-8 setsid "$kulvo" >"$work/out" 2>"$work/err" &
        pid=$!
        sleep "$delay"
    fi
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    what="display killed after ${delay}s"
    [ "$delay" = running ] && what="display killed while running"
    wait_end "$pid" "$what" || continue
    [ "$code" = 1 ] || fail "$what: exit code $code"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q '^kulvo: ' "$work/err" ||
        { fail "$what: message"; cat "$work/err"; }
    [ "$delay" != running ] || [ "$(cat "$work/err")" = "kulvo: the display went away" ] ||
        { fail "$what: message"; cat "$work/err"; }
done
echo "ok: display killed while starting and running"

env -u DISPLAY -u WAYLAND_DISPLAY "$kulvo" >"$work/out" 2>"$work/err"
code=$?
[ "$code" != 0 ] || fail "no display: exit code 0"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^kulvo: no display available' "$work/err" ||
    { fail "no display: message"; cat "$work/err"; }
[ -s "$work/out" ] && fail "no display: wrote to standard output"
# A display that is named but not there: the message names it.
env -u WAYLAND_DISPLAY DISPLAY=:9876 "$kulvo" >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 1 ] || fail "absent display: exit code $code"
[ "$(cat "$work/err")" = 'kulvo: no display available (cannot open X display ":9876")' ] ||
    { fail "absent display: message"; cat "$work/err"; }
echo "ok: no display"

exit $((failures > 0))

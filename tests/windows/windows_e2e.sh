#!/usr/bin/env bash
# The Windows programs as a Windows user meets them, run by wine in a prefix of the build tree.
#   windows_e2e.sh capture PREFIX KULVO_CAPTURE.EXE KULVO_CAPTURE PNG_SAME
#       kulvo-capture.exe records the frames the Linux kulvo-capture does: frames 1, 2 and 51
#       with the same colour indices and colour tables, and the same animated GIF
#   windows_e2e.sh files PREFIX KULVO_CAPTURE.EXE
#       the names kulvo-capture.exe writes: the devices' names (CON, aux.gif ...) refused as not
#       regular files, paths over 260 characters written, a symbolic link written through to
#       the file it names (the link kept), links to devices, pipes, folders and to nothing
#       refused; each refusal one line, exit code 1, nothing made or changed
#   windows_e2e.sh interrupt PREFIX KULVO_CAPTURE.EXE
#       Ctrl+C in a terminal (tmux) ends a long recording with code 130 and leaves no
#       temporary file and no GIF
#   windows_e2e.sh window PREFIX KULVO.EXE CLOSE_WINDOW WINDOW_COLOURS
#       in Xvfb kulvo.exe opens its window, 960 x 720, showing the title; Esc ends it with code 0
#       and the exit box on its standard output, and so does closing the window
#   windows_e2e.sh shots PREFIX KULVO.EXE SHOT_CHECK
#       in Xvfb F12 saves the sharp scaler's picture at the window's size (960 x 720) and the
#       320 x 200 frame beside it in the current folder and says where; Ctrl+F5 says in one
#       line that this build records nothing; neither key reaches the intro (Esc ends it as usual)
#   windows_e2e.sh saver PREFIX KULVO.SCR WINDOW_COLOURS WINDOW_PIXELS SOURCE_DIR
#       kulvo.scr /s covers the screen, the intro 4:3 on it with black above and below; a
#       pointer moved a pixel or two leaves it running, a move, a key or a click ends it with
#       code 0 and nothing printed; /p HWND makes a child filling a window of a small Win32
#       program and ends when that window is destroyed; /c and no argument show a message box that closes
#       on Enter; a bad argument is one line and code 2
#   windows_e2e.sh options PREFIX KULVO.EXE KULVO_CAPTURE.EXE
#       kulvo.exe refuses --terminal, which it cannot show, in one line with code 2 and no
#       window, and leaves it out of --help; kulvo-capture.exe, built without FFmpeg, answers
#       --video in one line with code 2 and writes nothing
#   windows_e2e.sh zip PREFIX ZIP WINDOW_COLOURS SOURCE_DIR
#       the zip holds the programs, README.txt and LICENSE.txt in one folder, the two texts
#       those of the source tree with Windows' line ends; unpacked, its kulvo.exe runs and ends
#       on Esc, its kulvo.com offers --terminal, and its kulvo-capture.exe records the title
#   windows_e2e.sh console PREFIX KULVO.COM CONSOLE_CHECK.EXE PANE_PIXELS
#       in a console (wine's, in a tmux pane): the console's key records as the key decoder's
#       bytes, its size and both ways of its resizes (console_check.exe); kulvo.com --terminal
#       and plain kulvo.com without a display send flame yellow and the shape's red in 24-bit
#       colours to the pane, and Esc and Ctrl+C end it with code 0, the exit box on the normal
#       screen, the cursor shown and the console's modes as before; --help lists --terminal
#   windows_e2e.sh dlls OBJDUMP PROGRAM...
#       each program imports only DLLs that come with Windows
# Each case fails (never skips) when wine, Xvfb, xdotool or tmux is missing.
set -u
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
e2e_begin
mode=$1
shift

# Wine quiet, and without the downloads it would offer for .NET and Internet Explorer. Each
# case has the prefix to itself (the tests hold a lock on it) with a wine server of its own:
# one left from a case without a display would keep its desktop without one too.
use_prefix() {
    need wine wineserver
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL: no wine prefix at $WINEPREFIX"; exit 1; }
    wineserver -k 2>/dev/null
    # Until the processes of a case before have gone (wine marks each with its prefix).
    for _ in $(seq 100); do
        grep -qlzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || break
        sleep 0.1
    done
    trap 'wineserver -k 2>/dev/null; e2e_cleanup' EXIT
}

# Starts the kulvo.exe in $1 under wine and waits for its window; sets pid and window.
start_kulvo() {
    (cd "$work" && exec wine "$1" >"$work/out" 2>"$work/err") &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kulvo #2$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

# Runs kulvo.exe ($2) and ends it one way ($1: esc or close); the window must show the title
# and the end be the ordinary one.
run_window_case() {
    local how=$1 exe=$2 close_window=${3:-} colours_tool=$4
    start_kulvo "$exe" || { fail "$how: no window appeared"; cat "$work/err"; return; }
    sleep 1.5
    local geometry colours
    geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
    [ "$geometry" = 960x720 ] || fail "$how: the window is $geometry, not 960x720"
    # The title picture has dozens of colours; a window left blank or black has one.
    colours=$("$colours_tool" "$window")
    [ "${colours:-0}" -ge 16 ] || fail "$how: the window shows ${colours:-no} colours, not the title"
    kill -0 "$pid" 2>/dev/null || fail "$how: kulvo.exe ended by itself"
    case $how in
        esc)
            xdotool windowfocus --sync "$window" 2>/dev/null
            xdotool key Escape ;;
        close) "$close_window" "$window" ;;
    esac
    wait_end "$pid" "$how" 20 kulvo.exe || return
    check_box_end "$how" ""
    echo "ok: $how"
}

# Every file under the folder $1 with its kind, size and link, one a line: what a refused
# command must leave as it was.
listing() {
    (cd "$1" && find . -printf '%p %y %s %l\n' | sort)
}

# Runs kulvo-capture.exe ($exe) in the folder $dir with the arguments after the case's name
# ($1) and the line it must say ($2), and expects a refusal: exit code 1, that one line on
# standard error and every file as it was.
refused() {
    local what=$1 line=$2
    shift 2
    local before code
    before=$(listing "$dir")
    (cd "$dir" && wine "$exe" --frames 2 "$@" >/dev/null 2>"$work/err")
    code=$?
    [ "$code" = 1 ] || fail "$what: exit code $code, not 1"
    # Windows ends the line with CR LF.
    [ "$(tr -d '\r' <"$work/err")" = "kulvo-capture: $line" ] ||
        fail "$what: said '$(cat "$work/err")', not '$line'"
    [ "$(listing "$dir")" = "$before" ] || fail "$what: files changed"
}

# Runs kulvo-capture.exe in $dir with the arguments after the case's name ($1) and the GIF
# that must be written ($2, from $dir), and expects no temporary file left anywhere.
written() {
    local what=$1 gif=$2
    shift 2
    (cd "$dir" && wine "$exe" --frames 2 "$@" >/dev/null 2>"$work/err")
    local code=$?
    [ "$code" = 0 ] || { fail "$what: exit code $code"; cat "$work/err"; }
    [ "$(head -c 6 "$dir/$gif" 2>/dev/null)" = GIF89a ] || fail "$what: $gif is no GIF"
    [ -z "$(find "$dir" -name '*.tmp')" ] || fail "$what: a temporary file was left"
}

case $mode in
    files)
        use_prefix "$1"
        exe=$2 dir=$work/files
        mkdir -p "$dir/sub"
        # A device's name in any case, with an extension or none, in any folder; --force
        # changes nothing.
        for name in CON PRN COM1 aux.gif AUX.Gif sub/nul.gif lpt9.png CONOUT\$ 'con .gif'; do
            refused "--gif $name" "$name is not a regular file" --gif "$name"
        done
        refused "--gif COM1 --force" "COM1 is not a regular file" --gif COM1 --force

        # A folder path of 5 x 61 characters: files deeper than 260 characters are written,
        # by a relative path and by an absolute one, and so are frames.
        long=$(printf 'd%.0s' $(seq 60))
        long=$long/$long/$long/$long/$long
        mkdir -p "$dir/$long"
        written "a relative path" "$long/a.gif" --gif "$long/a.gif"
        written "an absolute path" "$long/b.gif" --gif "Z:$dir/$long/b.gif"
        written "--force onto a long path, frames too" "$long/a.gif" --gif "$long/a.gif" \
            --out "$long/frames" --force
        [ -s "$dir/$long/frames/frame-0002.png" ] || fail "no frames in the long path"
        # A name longer than a folder takes is said to be one.
        name=$(printf 'n%.0s' $(seq 300)).gif
        refused "a 300-character name" "cannot write $name: File name too long" --gif "$name"

        # A link to a regular file is written through: the file it names gets the GIF, the
        # link stays, in a chain and into another folder too.
        echo old >"$dir/ex.gif"
        echo old >"$dir/sub/other.gif"
        ln -s ex.gif "$dir/link.gif"
        ln -s link.gif "$dir/chain.gif"
        ln -s sub/other.gif "$dir/away.gif"
        refused "a link to a file, without --force" "link.gif already exists (--force overwrites)" \
            --gif link.gif
        for link in link.gif chain.gif away.gif; do
            echo old >"$dir/ex.gif"
            target=$(readlink "$dir/$link")
            written "--gif $link --force" "$link" --gif "$link" --force
            [ "$(readlink "$dir/$link")" = "$target" ] || fail "$link: the link was replaced"
        done
        [ "$(head -c 6 "$dir/sub/other.gif")" = GIF89a ] || fail "away.gif: sub/other.gif not written"
        # Links to what is no regular file, and (under wine, which cannot read where it
        # leads) to nothing, are refused and stay.
        mkfifo "$dir/fifo"
        ln -s /dev/null "$dir/null.gif"
        ln -s sub "$dir/folder.gif"
        ln -s fifo "$dir/pipe.gif"
        ln -s nothing.gif "$dir/dangling.gif"
        for link in null.gif folder.gif pipe.gif; do
            refused "--gif $link --force" "$link is not a regular file" --gif "$link" --force
        done
        refused "a link to nothing" \
            "cannot write dangling.gif: a link to a file that is not there (name that file instead)" \
            --gif dangling.gif --force
        [ "$failures" = 0 ] && echo "ok: device names, long paths and links"
        ;;
    interrupt)
        use_prefix "$1"
        need tmux
        exe=$2 socket=kulvo-wine-$$
        trap 'tmux -L "$socket" kill-server 2>/dev/null; wineserver -k 2>/dev/null; e2e_cleanup' EXIT
        tmux -L "$socket" -f /dev/null new-session -d -s capture -x 100 -y 20 \
            "cd '$work' && wine '$exe' --frames 100000 --gif x.gif --out frames; echo \$? >status; sleep 600"
        # Until the GIF's temporary file is there and a few frames have been written.
        for _ in $(seq 300); do
            [ -n "$(find "$work" -maxdepth 1 -name '.x.gif.*.tmp')" ] &&
                [ -s "$work/frames/frame-0005.png" ] && break
            sleep 0.1
        done
        [ -n "$(find "$work" -maxdepth 1 -name '.x.gif.*.tmp')" ] || fail "the recording did not start"
        tmux -L "$socket" send-keys -t capture C-c
        for _ in $(seq 200); do [ -s "$work/status" ] && break; sleep 0.1; done
        [ "$(cat "$work/status" 2>/dev/null)" = 130 ] ||
            fail "Ctrl+C: exit code '$(cat "$work/status" 2>/dev/null)', not 130"
        left=$(find "$work" -name '*.tmp')
        if [ -n "$left" ] || [ -e "$work/x.gif" ]; then fail "Ctrl+C left files: $left $(ls "$work")"; fi
        [ "$failures" = 0 ] && echo "ok: Ctrl+C ends with 130 and no temporary file"
        ;;
    capture)
        use_prefix "$1"
        exe=$2 linux=$3 png_same=$4
        cd "$work" || exit 1
        "$linux" --frames 51 --out linux --gif linux.gif >/dev/null || fail "the Linux kulvo-capture failed"
        wine "$exe" --frames 51 --out windows --gif windows.gif >out 2>err
        code=$?
        [ "$code" = 0 ] || { fail "kulvo-capture.exe: exit code $code"; cat err; }
        [ -s err ] && { fail "kulvo-capture.exe wrote to standard error"; cat err; }
        [ "$(find windows -name 'frame-*.png' | wc -l)" = 51 ] ||
            fail "kulvo-capture.exe wrote $(find windows -name 'frame-*.png' | wc -l) frames, not 51"
        for k in 0001 0002 0051; do
            "$png_same" "linux/frame-$k.png" "windows/frame-$k.png" || fail "frame $k differs"
        done
        # One GIF writer on both: the same bytes.
        cmp -s linux.gif windows.gif || fail "the animated GIFs differ"
        # Nothing but the frames: no temporary file left over.
        [ "$(find windows -type f | wc -l)" = 51 ] || fail "other files beside the frames"
        [ "$failures" = 0 ] && echo "ok: frames 1, 2 and 51 and the GIF as on Linux"
        ;;
    window)
        use_prefix "$1"
        need Xvfb xdotool
        exe=$2 close_window=$3 colours_tool=$4
        write_exit_box "$work/box"
        start_xvfb 1280x1024x24
        run_window_case esc "$exe" "" "$colours_tool"
        run_window_case close "$exe" "$close_window" "$colours_tool"
        ;;
    shots)
        use_prefix "$1"
        need Xvfb xdotool
        exe=$2 shot_check=$3
        write_exit_box "$work/box"
        start_xvfb 1280x1024x24
        if start_kulvo "$exe"; then
            sleep 1.5
            xdotool windowfocus --sync "$window" 2>/dev/null
            xdotool key F12
            sleep 1
            xdotool key ctrl+F5
            sleep 0.5
            xdotool key Escape
            if wait_end "$pid" "shots" 20 kulvo.exe; then
                raws=("$work"/kulvo-*-raw.png)
                raw=${raws[0]}
                picture=${raw%-raw.png}.png
                if [ "${#raws[@]}" = 1 ] && [ -f "$raw" ] && [ -f "$picture" ]; then
                    # Windows ends the lines with CR LF, and names the folder its own way.
                    said=$(tr -d '\r' <"$work/err")
                    [[ $said == "kulvo: screenshot saved as "*"$(basename "$picture"), the 320x200 frame as $(basename "$raw")
kulvo: no recording: this kulvo was built without FFmpeg's libraries" ]] ||
                        fail "shots: said '$said'"
                    : >"$work/err"
                    check_box_end "shots" ""
                    "$shot_check" picture "$picture" "$raw" || fail "shots: not the scaler's picture"
                    [ "$(od -An -tu1 -j 16 -N 8 "$picture" | tr -s ' ')" = " 0 0 3 192 0 0 2 208" ] ||
                        fail "shots: the picture is not 960x720"
                else
                    fail "shots: expected a picture and its frame, found: $(ls "$work")"
                fi
            fi
        else
            fail "shots: no window appeared"
            cat "$work/err"
        fi
        [ "$failures" = 0 ] && echo "ok: screenshots and Ctrl+F5"
        ;;
    saver)
        use_prefix "$1"
        need Xvfb xdotool x86_64-w64-mingw32-gcc
        scr=$2 colours_tool=$3 pixels_tool=$4 source=$5
        start_xvfb 1280x1024x24
        # Each way of coming back to the desktop, after a pointer moved by less than the slack.
        for how in "mousemove_relative 40 30" "key a" "click 1"; do
            (cd "$work" && exec wine "$scr" /S >"$work/out" 2>"$work/err") &
            pid=$!
            window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kulvo #2$' 2>/dev/null | head -n 1)
            [ -n "$window" ] || { fail "/s: no window appeared"; kill -KILL "$pid"; wait "$pid"; continue; }
            sleep 1.5
            geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
            [ "$geometry" = 1280x1024 ] || fail "/s: the window is $geometry, not the screen's 1280x1024"
            # 1280 x 960 of picture between 32 rows of black above and below.
            "$pixels_tool" "$window" bars 0 32 || fail "/s: not the picture 4:3 between black bars"
            colours=$("$colours_tool" "$window")
            [ "${colours:-0}" -ge 16 ] || fail "/s: the screen shows ${colours:-no} colours, not the title"
            xdotool mousemove_relative 2 1
            sleep 1
            kill -0 "$pid" 2>/dev/null || fail "/s: a move of two pixels ended it"
            # shellcheck disable=SC2086
            xdotool $how
            wait_end "$pid" "/s, $how" 10 kulvo.scr || continue
            [ "$code" = 0 ] || fail "/s, $how: exit code $code"
            [ -s "$work/out" ] || [ -s "$work/err" ] &&
                { fail "/s, $how: printed something"; cat "$work/out" "$work/err"; }
        done

        # The preview: a window of another program, destroyed after a few seconds.
        x86_64-w64-mingw32-gcc -O2 -Wall -mwindows -o "$work/preview_host.exe" \
            "$source/tests/windows/preview_host.c" -lgdi32 || fail "preview_host.c does not build"
        # Wine 8 shows nothing a process draws into a child of another process's window (the
        # host's surface stays one colour), so what is checked is the child itself: made,
        # shown, filling the preview, and gone with it.
        (cd "$work" && exec wine "$work/preview_host.exe" "$scr" 5 >"$work/host" 2>&1) &
        host=$!
        wait_end "$host" "/p" 40 preview_host.exe
        tr -d '\r' <"$work/host" >"$work/host.txt"
        grep -q '^child 1 400x300 ' "$work/host.txt" ||
            { fail "/p: no visible child filling the preview:"; cat "$work/host.txt"; }
        grep -qx 'ended 0' "$work/host.txt" ||
            { fail "/p: the saver did not end with its window:"; cat "$work/host.txt"; }

        # The settings: a box over nothing, closed by Enter.
        for args in /c ""; do
            # shellcheck disable=SC2086
            (cd "$work" && exec wine "$scr" $args >"$work/out" 2>"$work/err") &
            pid=$!
            box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kulvo #2$' 2>/dev/null | head -n 1)
            [ -n "$box" ] || fail "'$args': no message box"
            sleep 0.5
            xdotool windowfocus --sync "$box" 2>/dev/null
            xdotool key Return
            wait_end "$pid" "'$args': Enter" 10 kulvo.scr || continue
            [ "$code" = 0 ] || fail "'$args': exit code $code"
        done

        (cd "$work" && wine "$scr" /x >"$work/out" 2>"$work/err")
        code=$?
        [ "$code" = 2 ] || fail "/x: exit code $code, not 2"
        [ "$(wc -l <"$work/err")" = 1 ] && grep -q "^kulvo: unknown argument '/x'" "$work/err" ||
            { fail "/x: not one line saying so:"; cat "$work/err"; }
        [ "$failures" = 0 ] && echo "ok: /s ended by a move, a key and a click; /p; /c"
        ;;
    options)
        use_prefix "$1"
        need Xvfb
        exe=$2 capture=$3
        # A display where a window could open: kulvo.exe that took --terminal would run on in
        # it until the timeout.
        start_xvfb 1280x1024x24
        cd "$work" || exit 1
        for args in "--terminal" "--terminal --fullscreen"; do
            # shellcheck disable=SC2086
            timeout 20 wine "$exe" $args >out 2>err
            code=$?
            [ "$code" = 2 ] || fail "$args: exit code $code, not 2"
            [ "$(wc -l <err)" = 1 ] && grep -q '^kulvo: --terminal ' err ||
                { fail "$args: not one line naming --terminal on standard error:"; cat err; }
            [ -s out ] && { fail "$args: wrote to standard output:"; cat out; }
        done
        wine "$exe" --help >out 2>err || fail "--help: exit code $?"
        grep -q -- '--window' out || { fail "--help lists no --window:"; cat out; }
        grep -qi terminal out && { fail "--help speaks of the terminal:"; cat out; }
        wine "$capture" --frames 1 --video a.mp4 >out 2>err
        code=$?
        [ "$code" = 2 ] || fail "kulvo-capture.exe --video: exit code $code, not 2"
        [ "$(wc -l <err)" = 1 ] && grep -q '^kulvo-capture: --video: .*without FFmpeg' err ||
            { fail "kulvo-capture.exe --video: not one line saying why:"; cat err; }
        [ -e a.mp4 ] && fail "kulvo-capture.exe --video wrote a.mp4"
        [ "$failures" = 0 ] && echo "ok: --terminal refused in one line, not in --help; no --video"
        ;;
    zip)
        use_prefix "$1"
        need Xvfb xdotool unzip
        zip=$2 colours_tool=$3 source=$4
        folder=$(basename "$zip" .zip)
        unzip -q "$zip" -d "$work/unpacked" || fail "the zip does not unpack"
        listing=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
        want="./$folder/LICENSE.txt ./$folder/README.txt ./$folder/kulvo-capture.exe ./$folder/kulvo.com ./$folder/kulvo.exe ./$folder/kulvo.scr "
        [ "$listing" = "$want" ] || fail "the zip holds: $listing"
        # The licence itself and the guide, each line ending in CR LF.
        for text in LICENSE.txt:LICENSE README.txt:packaging/windows/README.txt; do
            sed 's/$/\r/' "$source/${text#*:}" >"$work/want"
            cmp -s "$work/want" "$work/unpacked/$folder/${text%%:*}" ||
                fail "${text%%:*} is not ${text#*:} with Windows' line ends"
        done
        write_exit_box "$work/box"
        start_xvfb 1280x1024x24
        run_window_case esc "$work/unpacked/$folder/kulvo.exe" "" "$colours_tool"
        (cd "$work" && wine "$work/unpacked/$folder/kulvo-capture.exe" --frames 1 --out frames \
            >/dev/null 2>&1) || fail "the unpacked kulvo-capture.exe failed"
        [ -s "$work/frames/frame-0001.png" ] || fail "the unpacked kulvo-capture.exe recorded nothing"
        (cd "$work" && wine "$work/unpacked/$folder/kulvo.com" --help >"$work/help" 2>&1)
        grep -q -- '--terminal' "$work/help" || fail "the unpacked kulvo.com has no --terminal"
        ;;
    console)
        use_prefix "$1"
        need tmux
        com=$2 check=$3 pane_pixels=$4 socket=kulvo-console-$$
        trap 'tmux -L "$socket" kill-server 2>/dev/null; wineserver -k 2>/dev/null; e2e_cleanup' EXIT
        write_exit_box "$work/box"
        # A session that stays: the server lives on between the runs' panes.
        tmux -u -L "$socket" -f /dev/null new-session -d -s keep "sleep 600"
        # Runs the command in a new pane of columns x rows without a display (console_check.exe
        # run notes the console's modes around it), in a UTF-8 locale whatever the caller's (wine
        # takes the console's character set from it); "done" is there once it has ended.
        in_pane() {
            local size=$1
            shift
            rm -f "$work/done" "$work/result" "$work/err"
            tmux -L "$socket" kill-session -t console 2>/dev/null
            tmux -u -L "$socket" -f /dev/null new-session -d -s console -x "${size%x*}" \
                -y "${size#*x}" "cd '$work' && env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 $* 2>'$work/err'; touch '$work/done'; exec sleep 600"
        }
        wait_done() {
            for _ in $(seq 600); do [ -e "$work/done" ] && return 0; sleep 0.1; done
            fail "$1: did not end"
            return 1
        }
        for what in keys "size 100 30"; do
            in_pane 100x30 wine "$check" "$what"
            wait_done "$what" || continue
            grep -q '^ok: ' "$work/err" && ! grep -q FAIL "$work/err" ||
                { fail "console_check $what:"; cat "$work/err"; }
        done
        # Looks up to 40 s (wine starts slowly on a loaded machine) for flame yellow and the
        # shape's red, each in 24-bit colour and none in 256.
        watch_pane() {
            local yellow_seen=0 red_seen=0 summary
            for _ in $(seq 160); do
                sleep 0.25
                [ -e "$work/done" ] && break
                tmux -L "$socket" capture-pane -p -e -t console >"$work/capture"
                summary=$("$pane_pixels" <"$work/capture")
                read -r _ _ _ _ _ sgr256 _ yellow _ red _ <<<"$summary"
                [ "$sgr256" = 0 ] || { fail "$1: 256 colours in the pane: $summary"; return; }
                [ "$yellow" -gt 0 ] && yellow_seen=1
                [ "$red" -gt 0 ] && red_seen=1
                [ "$yellow_seen$red_seen" = 11 ] && return
            done
            fail "$1: yellow seen $yellow_seen, red $red_seen (last: $summary)"
            cat "$work/err"
        }
        # Ends the run with a key and checks the end: code 0, modes as before, the box on the
        # normal screen with the cursor shown.
        end_with() {
            local what=$1 key=$2
            tmux -L "$socket" send-keys -t console "$key"
            wait_done "$what" || return
            local code before after
            # Windows ends the lines with CR LF.
            code=$(tr -d '\r' <"$work/result" | sed -n 's/^code //p')
            before=$(tr -d '\r' <"$work/result" | sed -n 's/^before //p')
            after=$(tr -d '\r' <"$work/result" | sed -n 's/^after //p')
            [ "$code" = 0 ] || fail "$what: exit code '$code', not 0"
            [ -n "$before" ] && [ "$before" = "$after" ] ||
                fail "$what: the console's modes (input, output) were $before, after $after"
            [ "$(tmux -L "$socket" display -p -t console '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
                fail "$what: not back on the normal screen with the cursor shown"
            tmux -L "$socket" capture-pane -p -t console | sed 's/ *$//' >"$work/text"
            [[ "$(cat "$work/text")" == *"$(sed 's/ *$//' "$work/box")"* ]] ||
                { fail "$what: no exit box"; cat "$work/text"; }
        }
        in_pane 80x25 wine "$check" run "$work/result" "$com" --terminal
        watch_pane "--terminal"
        end_with "--terminal, Esc" Escape
        [ -s "$work/err" ] && { fail "--terminal: said $(cat "$work/err")"; }
        in_pane 80x25 wine "$check" run "$work/result" "$com" --terminal
        watch_pane "--terminal"
        end_with "--terminal, Ctrl+C" C-c
        # No display for a window: one line, then the terminal.
        in_pane 80x25 wine "$check" run "$work/result" "$com"
        watch_pane "no display"
        end_with "no display, Esc" Escape
        [ "$(wc -l <"$work/err")" = 1 ] &&
            tr -d '\r' <"$work/err" | grep -q ": showing the intro in the terminal$" ||
            fail "no display: said '$(cat "$work/err")'"
        (cd "$work" && wine "$com" --help >out 2>&1) || fail "kulvo.com --help: exit code $?"
        grep -q -- '--terminal' "$work/out" && grep -q -- '--window' "$work/out" ||
            { fail "kulvo.com --help lists not both screens:"; cat "$work/out"; }
        [ "$failures" = 0 ] && echo "ok: the console's keys and resizes; kulvo.com in the console"
        ;;
    dlls)
        objdump=$1
        shift
        need "$objdump"
        # What every Windows has: the kernel, the window system, GDI, the C run-time, the shell.
        system='^(KERNEL32|USER32|GDI32|msvcrt|SHELL32|ole32|ADVAPI32)\.dll$'
        for program in "$@"; do
            dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
            [ -n "$dlls" ] || fail "$program: no imports found"
            others=$(grep -viE "$system" <<<"$dlls")
            [ -z "$others" ] || fail "$(basename "$program") needs DLLs Windows lacks: $others"
            echo "$(basename "$program"): $(tr '\n' ' ' <<<"$dlls")"
        done
        ;;
    *)
        exit 2
        ;;
esac
exit $((failures > 0))

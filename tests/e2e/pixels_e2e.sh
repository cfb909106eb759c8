#!/usr/bin/env bash
# The picture in pixels in real terminals, and half blocks where there are none. Each case runs
# the real kulvo --terminal under script(1), which keeps what it wrote (read back by
# pane_pixels --stream, the tests' model of a terminal), notes the terminal's settings before
# and after and the exit code, and ends it with Esc.
#   xterm:  Debian's xterm -ti vt340 under Xvfb: a frame held still by term_show must show, in a
#           screenshot of the window, exactly the sharp scaler's placement of it; kulvo draws in
#           sixel images (and nothing in the last row), Esc gives the exit box and 0.
#   kitty:  kitty under Xvfb with Mesa's software OpenGL: kulvo draws the kitty protocol's
#           image, which the screenshot shows; Esc gives the exit box and 0.
#   silent: a pty that never answers: half blocks after the short wait (0.4 s; 1.5 s allowed
#           from the questions to the first half block), no pixels.
#   tmux:   tmux answers without either: half blocks, as soon.
# Usage: pixels_e2e.sh CASE KULVO PANE_PIXELS TERM_SHOW
set -u
case_name=$1
kulvo=$2
pane_pixels=$3
term_show=$4
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
e2e_begin
need script

# The script one run of kulvo goes through (its option, --terminal unless given): settings
# before and after, the code, all it wrote.
cat >"$work/run.sh" <<EOF
#!/bin/sh
# The terminal up and answering before kulvo asks it anything: a terminal just started on a
# loaded machine can take longer to answer its first question than kulvo's short wait, as a
# user's terminal, long open, does not. Up to 10 s for the answer to primary device attributes.
settings=\$(stty -g)
stty -echo -icanon min 0 time 100
printf '\033[c'
dd bs=64 count=1 >/dev/null 2>&1
stty min 0 time 2
dd bs=256 count=1 >/dev/null 2>&1
stty "\$settings"
stty -g >"$work/before"
env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 COLORTERM=truecolor script -qfec "$kulvo \${1:---terminal}" -T "$work/timing" "$work/typescript" 2>"$work/stderr"
echo \$? >"$work/code.tmp"
stty -g >"$work/after"
mv "$work/code.tmp" "$work/code"
sleep 600
EOF
chmod +x "$work/run.sh"

wait_for() {
    for _ in $(seq 150); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# The window of a terminal started with the title given, raised and focused for keys.
find_window() {
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

press() {
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key "$2"
}

# After Esc: code 0, the exit box at the end of what kulvo wrote, the settings as before.
check_end() {
    local what=$1
    wait_for "$work/code" || { fail "$what: did not end after Esc"; return; }
    [ "$(cat "$work/code")" = 0 ] || fail "$what: exit code $(cat "$work/code")"
    grep -q "Elektronicky obcasnik: Kulvo #2" "$work/typescript" ||
        fail "$what: no exit box after the picture"
    cmp -s "$work/before" "$work/after" || fail "$what: the terminal's settings changed"
    [ -s "$work/stderr" ] && { fail "$what: standard error"; cat "$work/stderr"; }
}

# Seconds from kulvo's questions to its first half block, from script's timing of what it
# wrote ("delay bytes" a chunk): the short wait for answers, not more.
check_wait() {
    local what=$1 header first
    header=$(head -n 1 "$work/typescript" | wc -c)
    first=$(grep -abo $'\xe2\x96' "$work/typescript" | head -n 1 | cut -d: -f1)
    [ -n "$first" ] || { fail "$what: no half block"; return; }
    awk -v at=$((first - header)) -v what="$what" '
        { if (NR > 1) waited += $1; bytes += $2; if (bytes > at) exit }
        END { if (waited > 1.5) { print "FAIL: " what ": the first half block after " waited " s"; exit 1 } }
    ' "$work/timing" || failures=$((failures + 1))
}

# The summary of what kulvo wrote on the alternate screen, as variables.
read_stream() {
    read -r _ error _ images _ kitty _ yellow _ red _ blocks \
        < <("$pane_pixels" --stream "$@" <"$work/typescript")
}

case $case_name in
xterm)
    need Xvfb xdotool xterm import compare
    start_xvfb 1280x1024x24
    # A frame held still: the screenshot against the scaler's placement of it. Frame 600 shows
    # the title picture, the flames and the shape.
    xterm -ti vt340 -b 0 -geometry 80x24+0+0 -T "held-$$" \
        -e sh -c "\"$term_show\" 600 \"$work/expected.png\" 2>\"$work/show\"; echo \$? >\"$work/show.code\"" \
        2>/dev/null &
    window=$(find_window "held-$$")
    if ! wait_for "$work/expected.png"; then
        fail "xterm: term_show drew nothing ($(cat "$work/show" 2>/dev/null))"
    else
        sleep 1
        import -window "$window" "$work/shot.png"
        size=$(identify -format '%wx%h' "$work/expected.png")
        convert "$work/shot.png" -crop "$size+0+0" +repage "$work/shot_area.png"
        # Sixel colours are percentages: within 2 % of the scaler's.
        differ=$(compare -metric AE -fuzz 2% "$work/expected.png" "$work/shot_area.png" null: 2>&1)
        [ "$differ" = 0 ] || fail "xterm: $differ pixels of $size differ from the scaler's"
        press "$window" space
        wait_for "$work/show.code" && [ "$(cat "$work/show.code")" = 0 ] ||
            fail "xterm: term_show: $(cat "$work/show" 2>/dev/null)"
    fi
    # The real kulvo: sixel images of the intro, Esc.
    xterm -ti vt340 -b 0 -geometry 80x24+0+0 -T "kulvo-$$" -e "$work/run.sh" 2>/dev/null &
    window=$(find_window "kulvo-$$")
    sleep 4
    import -window "$window" "$work/kulvo.png"
    press "$window" Escape
    check_end xterm
    read_stream 80 24 6 13
    [ "$error" = none ] || fail "xterm: $error"
    [ "$images" -gt 100 ] || fail "xterm: $images sixel images"
    [ "$yellow" -gt 0 ] && [ "$red" -gt 0 ] || fail "xterm: yellow $yellow, red $red in the images"
    [ "$blocks" = 0 ] || fail "xterm: $blocks half blocks beside the images"
    # What the window showed: the picture's colours inside its place (41, 0, 398 x 299 at
    # 6 x 13 cells), black around it and in the last row.
    inside=$(convert "$work/kulvo.png" -crop 398x299+41+0 +repage -format '%[fx:maxima.r]' info:)
    outside=$(convert "$work/kulvo.png" -crop 480x13+0+299 +repage -format '%[fx:maxima.r]' info:)
    [ "$inside" != 0 ] || fail "xterm: the picture's place is black"
    [ "$outside" = 0 ] || fail "xterm: the last row is not black ($outside)"
    # Half blocks when asked for, though the terminal shows sixel; and in xterm without
    # -ti vt340, whose attributes lack 4.
    n=0
    for run in "-ti vt340:--terminal=blocks" "-ti xterm:--terminal"; do
        rm -f "$work/code"
        n=$((n + 1))
        # shellcheck disable=SC2086 # the terminal's options, two words
        xterm ${run%%:*} -b 0 -geometry 80x24+0+0 -T "blocks-$n-$$" -e "$work/run.sh" "${run#*:}" \
            2>/dev/null &
        window=$(find_window "blocks-$n-$$")
        sleep 3
        press "$window" Escape
        check_end "xterm ${run%%:*} ${run#*:}"
        read_stream 80 24 6 13
        [ "$error" = none ] || fail "xterm $run: $error"
        [ "$images" = 0 ] || fail "xterm $run: $images sixel images"
        [ "$blocks" -gt 1000 ] || fail "xterm $run: $blocks half blocks"
    done
    ;;
kitty)
    need Xvfb xdotool kitty import
    start_xvfb 1280x1024x24
    LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=800 \
        -o initial_window_height=500 -T "kulvo-$$" "$work/run.sh" >"$work/kitty.log" 2>&1 &
    window=$(find_window "kulvo-$$")
    [ -n "$window" ] || { fail "kitty: no window"; cat "$work/kitty.log"; }
    sleep 5
    import -window "$window" "$work/kulvo.png"
    press "$window" Escape
    check_end kitty
    read_stream 200 100 0 0
    [ "$error" = none ] || fail "kitty: $error"
    [ "$kitty" = 320x200 ] || fail "kitty: the image is $kitty"
    [ "$yellow" -gt 0 ] && [ "$red" -gt 0 ] || fail "kitty: yellow $yellow, red $red in the image"
    [ "$blocks" = 0 ] || fail "kitty: $blocks half blocks beside the image"
    # The window showed the shape's red.
    # (The shape's colour pulses: dark red counts.)
    redness=$(convert "$work/kulvo.png" -fx 'r>0.25 && r>2*g && r>2*b' -format '%[fx:mean]' info:)
    awk -v r="$redness" 'BEGIN { exit !(r > 0.005) }' || fail "kitty: the window shows little red ($redness)"
    ;;
silent)
    # script's own pty, its input a pipe that never answers.
    mkfifo "$work/keys"
    (sleep 4; printf '\033'; sleep 600) >"$work/keys" &
    keys_pid=$!
    env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 COLORTERM=truecolor TERM=xterm-256color \
        script -qfec "stty cols 80 rows 25; $kulvo --terminal" -T "$work/timing" "$work/typescript" \
        <"$work/keys" >/dev/null 2>"$work/stderr"
    echo $? >"$work/code"
    kill "$keys_pid" 2>/dev/null
    [ "$(cat "$work/code")" = 0 ] || fail "silent: exit code $(cat "$work/code")"
    grep -q "Elektronicky obcasnik: Kulvo #2" "$work/typescript" || fail "silent: no exit box"
    read_stream 80 25 0 0
    [ "$error" = none ] || fail "silent: $error"
    [ "$images" = 0 ] && [ "$kitty" = 0x0 ] || fail "silent: pixels ($images, $kitty)"
    [ "$blocks" -gt 1000 ] || fail "silent: $blocks half blocks"
    check_wait silent
    ;;
tmux)
    need tmux
    socket="kulvo-pixels-$$"
    tmux -u -L "$socket" -f /dev/null new-session -d -s intro -x 80 -y 25 "$work/run.sh"
    sleep 3
    tmux -L "$socket" send-keys -t intro Escape
    check_end tmux
    trap 'tmux -L "$socket" kill-server 2>/dev/null; e2e_cleanup' EXIT
    read_stream 80 25 0 0
    [ "$error" = none ] || fail "tmux: $error"
    [ "$images" = 0 ] && [ "$kitty" = 0x0 ] || fail "tmux: pixels ($images, $kitty)"
    [ "$blocks" -gt 1000 ] || fail "tmux: $blocks half blocks"
    check_wait tmux
    # Forced to a way tmux says it cannot draw: one line, code 1, nothing drawn.
    for way in sixel:"sixel images" kitty:"the kitty graphics protocol"; do
        rm -f "$work/code"
        tmux -u -L "$socket" -f /dev/null new-session -d -s "refuse-${way%%:*}" -x 80 -y 25 \
            "$work/run.sh --terminal=${way%%:*}"
        wait_for "$work/code" || fail "tmux --terminal=${way%%:*}: did not end"
        [ "$(cat "$work/code" 2>/dev/null)" = 1 ] || fail "tmux --terminal=${way%%:*}: code not 1"
        grep -q "kulvo: --terminal=${way%%:*}: the terminal says it does not show ${way#*:}" \
            "$work/typescript" || fail "tmux --terminal=${way%%:*}: no line saying why"
        grep -q $'\x1b\[?1049h' "$work/typescript" && fail "tmux --terminal=${way%%:*}: it drew"
        cmp -s "$work/before" "$work/after" || fail "tmux --terminal=${way%%:*}: settings changed"
    done
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
[ "$failures" = 0 ] && echo "PASS: pixels $case_name"
exit $((failures > 0))

#!/usr/bin/env bash
# The intro in a real terminal, as a user meets it: the real kulvo in a tmux pane (and once
# through a real SSH connection on the loopback address), what the pane shows read back with
# capture-pane and pane_pixels. Each case ends the intro as a user does and checks the exit
# box on the normal screen, the exit code and that the terminal's settings are as before.
# Usage: terminal_e2e.sh CASE KULVO PANE_PIXELS
#   CASE: tmux, keys, no_display, resize, palette, colours, ascii, stop, refuse or ssh
set -u
case_name=$1
kulvo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
pane_pixels=$3
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
e2e_begin
socket="kulvo-e2e-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; e2e_cleanup' EXIT
need tmux pgrep
write_exit_box "$work/box"
# A session that stays for the whole test: the server lives on between the runs' sessions
# (started again at once, a server ending with its last session could refuse the new one).
tmux -u -L "$socket" -f /dev/null new-session -d -s keep "sleep 600"

# Runs kulvo (with the arguments and environment given) in a new pane of columns x rows,
# inside a small script that notes the terminal's settings before and after, and the code.
# tmux sets no COLORTERM: the 24-bit cases give it themselves.
start() {
    local size=$1
    shift
    cat >"$work/run.sh" <<EOF
#!/bin/sh
stty -g >"$work/before"
env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 $* 2>"$work/stderr"
echo \$? >"$work/code.tmp"
stty -g >"$work/after"
mv "$work/code.tmp" "$work/code"
exec sleep 600
EOF
    chmod +x "$work/run.sh"
    rm -f "$work/code" "$work/before" "$work/after"
    tmux -L "$socket" kill-session -t intro 2>/dev/null
    tmux -u -L "$socket" -f /dev/null new-session -d -s intro -x "${size%x*}" -y "${size#*x}" \
        "$work/run.sh"
}

# What the pane shows now: the summary line of pane_pixels, as variables.
look() {
    tmux -L "$socket" capture-pane -p -e -t intro >"$work/capture"
    read -r _ _ _ sgr24 _ sgr256 _ yellow _ red _ left top width height _ sgr8 _ sgr16 \
        < <("$pane_pixels" <"$work/capture")
}

# Looks for up to 20 s until the pane has shown flame yellow and the shape's red (not
# necessarily at once); checks every look against the picture's place (x from, x to, rows).
seen_yellow=0
seen_red=0
watch_colours() {
    local what=$1 x0=$2 x1=$3 rows=$4
    seen_yellow=0
    seen_red=0
    for _ in $(seq 80); do
        sleep 0.25
        [ -e "$work/code" ] && { fail "$what: ended by itself"; cat "$work/stderr"; return; }
        look
        [ "$width" -gt 0 ] || continue
        if [ "$left" -lt "$x0" ] || [ $((left + width - 1)) -gt "$x1" ] ||
            [ $((top + height)) -gt $((2 * rows)) ]; then
            fail "$what: picture at columns $left+$width, half rows $top+$height"
            return
        fi
        [ "$yellow" -gt 0 ] && seen_yellow=1
        [ "$red" -gt 0 ] && seen_red=1
        [ "$seen_yellow" = 1 ] && [ "$seen_red" = 1 ] && return
    done
    fail "$what: yellow seen $seen_yellow, red seen $seen_red (last: $sgr24 24-bit, $sgr256 256)"
}

# Waits up to 30 s (a loaded machine) for the run to end; then checks the code, the box (as in
# $work/box unless another file is given) and the settings.
expect_end() {
    local what=$1 want=$2 box=${3:-$work/box}
    for _ in $(seq 300); do [ -e "$work/code" ] && break; sleep 0.1; done
    if [ ! -e "$work/code" ]; then
        fail "$what: did not end"
        return
    fi
    [ "$(cat "$work/code")" = "$want" ] || fail "$what: exit code $(cat "$work/code"), not $want"
    cmp -s "$work/before" "$work/after" ||
        fail "$what: stty -g was $(cat "$work/before"), after $(cat "$work/after")"
    # The whole box, line after line, on the normal screen (after whatever was there); tmux
    # may draw the program's last bytes a moment after it has ended, on a loaded machine.
    local wanted shown=0
    wanted=$(sed 's/ *$//' "$box")
    for _ in $(seq 50); do
        tmux -L "$socket" capture-pane -p -t intro | sed 's/ *$//' >"$work/text"
        [[ "$(cat "$work/text")" == *"$wanted"* ]] && { shown=1; break; }
        sleep 0.1
    done
    [ "$shown" = 1 ] || { fail "$what: no exit box"; cat "$work/text"; }
}

truecolor="COLORTERM=truecolor $kulvo --terminal"

# The pane's screen and cursor: "1 0" while the intro shows (alternate screen, cursor hidden),
# "0 1" as the shell has it.
screen_and_cursor() {
    tmux -L "$socket" display -p -t intro '#{alternate_on} #{cursor_flag}'
}

# Waits up to 5 s for the pane to show WANT (as screen_and_cursor says it).
wait_screen() {
    local what=$1 want=$2
    for _ in $(seq 50); do [ "$(screen_and_cursor)" = "$want" ] && return; sleep 0.1; done
    fail "$what: screen and cursor $(screen_and_cursor), not $want"
}

# Waits up to 5 s for PID to be stopped (WANT T: state T in /proc/PID/stat) or not (running).
wait_state() {
    local what=$1 pid=$2 want=$3 now=
    for _ in $(seq 50); do
        now=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)
        if [ "$want" = T ]; then [ "$now" = T ] && return; else [ "$now" != T ] && return; fi
        sleep 0.1
    done
    fail "$what: process state $now"
}

# An interactive shell (bash, with job control) in a new 80 x 25 pane, for commands typed.
start_shell() {
    rm -f "$work/code" "$work/before" "$work/middle" "$work/after"
    tmux -L "$socket" kill-session -t intro 2>/dev/null
    tmux -u -L "$socket" -f /dev/null new-session -d -s intro -x 80 -y 25 \
        "env -u DISPLAY -u WAYLAND_DISPLAY HISTFILE= LANG=C.UTF-8 PS1='$ ' bash --norc -i"
    for _ in $(seq 50); do
        tmux -L "$socket" capture-pane -p -t intro | grep -q '^\$' && return
        sleep 0.1
    done
}

# kulvo's process in the pane (on its terminal, whatever started it there).
intro_pid() {
    local tty
    tty=$(tmux -L "$socket" display -p -t intro '#{pane_tty}')
    pgrep -x -t "${tty#/dev/}" kulvo
}

case $case_name in
tmux)
    # 66 of 80 columns, columns 7 to 72; 160 of 200, columns 20 to 179.
    for size in 80x25:7:72 200x60:20:179; do
        cells=${size%%:*}
        bounds=${size#*:}
        start "$cells" "$truecolor"
        watch_colours "$cells" "${bounds%:*}" "${bounds#*:}" "${cells#*x}"
        [ "$sgr24" -gt 0 ] && [ "$sgr256" = 0 ] || fail "$cells: colours $sgr24 24-bit, $sgr256 256"
        tmux -L "$socket" send-keys -t intro Escape
        expect_end "$cells Esc" 0
        [ -s "$work/stderr" ] && fail "$cells: said $(cat "$work/stderr")"
    done
    ;;
keys)
    # The arrows and other keys do not end it; Ctrl+C, SIGTERM and SIGHUP do, as Esc does.
    start 80x25 "$truecolor"
    watch_colours "keys" 7 72 25
    tmux -L "$socket" send-keys -t intro Up Left Space a Enter F1
    sleep 2
    [ -e "$work/code" ] && fail "an arrow key or another key ended it"
    tmux -L "$socket" send-keys -t intro C-c
    expect_end "Ctrl+C" 0
    for signal in TERM HUP; do
        start 80x25 "$truecolor"
        watch_colours "SIG$signal" 7 72 25
        pid=$(intro_pid)
        [ -n "$pid" ] && kill -"$signal" "$pid"
        expect_end "SIG$signal" 0
    done
    # The terminal itself gone (the pane closed): it ends at once.
    start 80x25 "$truecolor"
    watch_colours "lost terminal" 7 72 25
    pid=$(intro_pid)
    tmux -L "$socket" kill-session -t intro
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { fail "lost terminal: still running"; kill "$pid"; }
    ;;
no_display)
    # Plain kulvo without a display, or with one that cannot be reached, runs in the terminal
    # after one line saying so.
    for display in "" "DISPLAY=:87"; do
        start 80x25 "COLORTERM=truecolor $display $kulvo"
        watch_colours "no display $display" 7 72 25
        tmux -L "$socket" send-keys -t intro Escape
        expect_end "no display $display" 0
        [ "$(wc -l <"$work/stderr")" = 1 ] &&
            grep -q "no display available.*showing the intro in the terminal" "$work/stderr" ||
            fail "no display $display: said '$(cat "$work/stderr")'"
    done
    ;;
resize)
    # Made smaller the picture fits the new size; made larger again it fills it.
    start 200x60 "$truecolor"
    watch_colours "200x60" 20 179 60
    tmux -L "$socket" resize-window -t intro -x 80 -y 25
    sleep 0.5
    watch_colours "200x60 to 80x25" 7 72 25
    tmux -L "$socket" resize-window -t intro -x 200 -y 60
    sleep 0.5
    wide=0
    for _ in $(seq 40); do
        sleep 0.25
        look
        [ $((left + width)) -gt 100 ] && [ $((top + height)) -gt 60 ] && { wide=1; break; }
    done
    [ "$wide" = 1 ] || fail "80x25 to 200x60: the picture stayed small ($left+$width, $top+$height)"
    tmux -L "$socket" send-keys -t intro Escape
    expect_end "resize" 0
    ;;
palette)
    # Without COLORTERM: the 256 colours, yellow and red among their nearest.
    start 80x25 "COLORTERM= $kulvo --terminal"
    watch_colours "256 colours" 7 72 25
    [ "$sgr256" -gt 0 ] && [ "$sgr24" = 0 ] || fail "256: colours $sgr24 24-bit, $sgr256 256"
    tmux -L "$socket" send-keys -t intro Escape
    expect_end "256 colours" 0
    ;;
colours)
    # The colours the terminal's terminfo description gives (COLORTERM first): the 8 basic
    # colours (30-37, 40-47), the 16 (their bright forms 90-97, 100-107 too), the 256, and 256
    # for a TERM without a description. Columns: TERM, COLORTERM, then which of the pane's
    # counts of 8-colour, 16-colour, 256-colour and 24-bit codes are some (+) or none (0).
    while read -r name colorterm want; do
        start 80x25 "TERM=$name COLORTERM=${colorterm#-} $kulvo --terminal"
        watch_colours "TERM=$name" 7 72 25
        got=
        for n in "$sgr8" "$sgr16" "$sgr256" "$sgr24"; do
            if [ "$n" -gt 0 ]; then got="$got+"; else got="${got}0"; fi
        done
        [ "$got" = "$want" ] || fail "TERM=$name COLORTERM=$colorterm: colour codes $got," \
            "not $want ($sgr8 8, $sgr16 16, $sgr256 256, $sgr24 24-bit)"
        tmux -L "$socket" send-keys -t intro Escape
        expect_end "TERM=$name" 0
        [ -s "$work/stderr" ] && fail "TERM=$name: said $(cat "$work/stderr")"
    done <<'CASES'
xterm - +000
linux - +000
screen - +000
xterm-16color - ++00
xterm-256color - 00+0
kulvo-no-such-terminal - 00+0
xterm truecolor 000+
CASES
    ;;
ascii)
    # A locale whose character set is not UTF-8: the picture in coloured spaces, one pixel a
    # cell, nothing but ASCII on the screen, and the box in its ASCII look-alikes.
    LC_ALL=C.UTF-8 sed 's/█/#/g; s/[▀▄]/=/g; s/■/*/g' "$work/box" >"$work/ascii_box"
    for locale in LANG=C LC_ALL=C; do
        start 80x25 "$locale $truecolor"
        watch_colours "$locale" 7 72 25
        # The last look while it ran: no byte outside printable ASCII but Esc and line ends.
        LC_ALL=C grep -q '[^ -~]' <(tr -d '\033' <"$work/capture") &&
            fail "$locale: bytes outside ASCII on the screen"
        # One pixel a cell: both halves of a cell alike, so the picture takes whole rows.
        [ $((top % 2)) = 0 ] && [ $((height % 2)) = 0 ] ||
            fail "$locale: the picture takes half rows ($top+$height)"
        tmux -L "$socket" send-keys -t intro Escape
        expect_end "$locale" 0 "$work/ascii_box"
    done
    ;;
stop)
    # In an interactive shell with job control: Ctrl+Z, or SIGTSTP from outside, stops the job
    # (the whole job: kulvo started from a script too) with the shell's screen, cursor and
    # settings back; SIGCONT from outside leaves it stopped
    # (in the background now, it may not take the terminal from the shell); after fg the intro
    # goes on, at the pane's size by then, ended by Esc (a key that arrives alone only in raw
    # mode).
    for how in Ctrl+Z script SIGTSTP; do
        start_shell
        command="COLORTERM=truecolor $kulvo --terminal 2>$work/stderr"
        # A script that waits for kulvo rather than becoming it.
        [ "$how" = script ] && command="sh -c '$command; exit \$?'"
        tmux -L "$socket" send-keys -t intro "stty -g >$work/before; $command" Enter
        watch_colours "$how" 7 72 25
        pid=$(intro_pid)
        if [ "$how" = SIGTSTP ]; then
            kill -TSTP "$pid"
        else
            tmux -L "$socket" send-keys -t intro C-z
        fi
        wait_state "$how" "$pid" T
        wait_screen "$how" "0 1"
        for _ in $(seq 50); do
            tmux -L "$socket" capture-pane -p -t intro | grep -q "Stopped" && break
            sleep 0.1
        done
        tmux -L "$socket" capture-pane -p -t intro | grep -q "Stopped" ||
            fail "$how: the shell did not say the job stopped"
        if [ "$how" = SIGTSTP ]; then
            kill -CONT "$pid"
            sleep 1
            [ "$(screen_and_cursor)" = "0 1" ] || fail "SIGCONT in the background: took the screen"
            wait_state "SIGCONT in the background" "$pid" T
            tmux -L "$socket" resize-window -t intro -x 200 -y 60
        fi
        # One argument: one that ends in a semicolon would end tmux's command.
        line="stty -g >$work/middle; fg; echo \$? >$work/code.tmp; stty -g >$work/after"
        tmux -L "$socket" send-keys -t intro "$line; mv $work/code.tmp $work/code" Enter
        wait_screen "$how, fg" "1 0"
        if [ "$how" = SIGTSTP ]; then
            watch_colours "$how, resized, fg" 20 179 60
            look
            [ "$((left + width))" -gt 100 ] ||
                fail "$how, resized, fg: the picture stayed small ($left+$width)"
        else
            watch_colours "$how, fg" 7 72 25
        fi
        cmp -s "$work/before" "$work/middle" ||
            fail "$how: stty -g was $(cat "$work/before"), while stopped $(cat "$work/middle")"
        tmux -L "$socket" send-keys -t intro Escape
        expect_end "$how, fg, Esc" 0
        [ -s "$work/stderr" ] && fail "$how: said $(cat "$work/stderr")"
    done

    # Without job control (kulvo alone in the pane: an orphaned process group, which the
    # system does not stop for SIGTSTP) the intro goes on; Esc still ends it.
    start 80x25 "$truecolor"
    watch_colours "SIGTSTP, no job control" 7 72 25
    kill -TSTP "$(intro_pid)"
    sleep 0.5
    wait_screen "SIGTSTP, no job control" "1 0"
    watch_colours "SIGTSTP, no job control" 7 72 25
    tmux -L "$socket" send-keys -t intro Escape
    expect_end "SIGTSTP without job control, Esc" 0

    # SIGSTOP, which cannot be caught, and the terminal's settings put back meanwhile as a
    # shell does: continued, raw mode and the picture come back.
    start 80x25 "$truecolor"
    watch_colours "SIGSTOP" 7 72 25
    pid=$(intro_pid)
    tty=$(tmux -L "$socket" display -p -t intro '#{pane_tty}')
    kill -STOP "$pid"
    wait_state "SIGSTOP" "$pid" T
    stty -F "$tty" "$(cat "$work/before")"
    kill -CONT "$pid"
    wait_state "SIGCONT after SIGSTOP" "$pid" running
    for _ in $(seq 50); do stty -F "$tty" -a | grep -q -- '-icanon' && break; sleep 0.1; done
    stty -F "$tty" -a | grep -q -- '-icanon' || fail "after SIGSTOP: not in raw mode again"
    watch_colours "continued after SIGSTOP" 7 72 25
    tmux -L "$socket" send-keys -t intro Escape
    expect_end "SIGSTOP, SIGCONT, Esc" 0
    ;;
refuse)
    # A terminal without colours, or none at all: one line and code 1.
    start 80x25 "TERM=dumb $kulvo --terminal"
    expect_end_refused() {
        for _ in $(seq 100); do [ -e "$work/code" ] && break; sleep 0.1; done
        [ "$(cat "$work/code" 2>/dev/null)" = 1 ] || fail "$1: code $(cat "$work/code" 2>/dev/null)"
        [ "$(wc -l <"$work/stderr")" = 1 ] && grep -q "$2" "$work/stderr" ||
            fail "$1: said '$(cat "$work/stderr")'"
        cmp -s "$work/before" "$work/after" || fail "$1: terminal settings changed"
    }
    expect_end_refused "TERM=dumb --terminal" "colour terminal"
    start 80x25 "TERM=vt100 $kulvo"
    expect_end_refused "TERM=vt100 without a display" "no display available.*colour terminal"
    # Which of standard input and output is not a terminal, said exactly.
    start 80x25 "$kulvo --terminal >$work/out"
    expect_end_refused "--terminal >file" "^kulvo: --terminal: standard output is not a terminal$"
    start 80x25 "$kulvo --terminal </dev/null"
    expect_end_refused "--terminal <file" "^kulvo: --terminal: standard input is not a terminal$"
    env -u DISPLAY -u WAYLAND_DISPLAY "$kulvo" --terminal </dev/null >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = 1 ] && [ "$(cat "$work/err")" = \
        "kulvo: --terminal: standard input and output are not a terminal" ] ||
        fail "--terminal without a terminal: code $code, said '$(cat "$work/err")'"
    env -u DISPLAY -u WAYLAND_DISPLAY "$kulvo" </dev/null >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = 1 ] && [ "$(cat "$work/err")" = \
        "kulvo: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)" ] ||
        fail "no display, no terminal: code $code, said '$(cat "$work/err")'"
    ;;
ssh)
    # Through a real SSH connection to this machine: sshd on the loopback address with its own
    # configuration, host key and a key made for the test.
    [ "$(id -u)" = 0 ] || { echo "SKIP: the SSH case runs as root"; exit 77; }
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    [ -x "$sshd" ] || { echo "FAIL: sshd (openssh-server) is not installed"; exit 1; }
    mkdir -p /run/sshd  # sshd's privilege separation directory, as its service makes it
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
    cp "$work/user_key.pub" "$work/authorized_keys"
    port=
    for try in $(seq 10); do
        p=$((20000 + (RANDOM + try) % 20000))
        cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $p
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $work/sshd.pid
AcceptEnv COLORTERM LANG
EOF
        "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
        server_pid=$!
        for _ in $(seq 30); do
            grep -q "Server listening" "$work/sshd.log" && { port=$p; break 2; }
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$server_pid" 2>/dev/null
        server_pid=
    done
    [ -n "$port" ] || { echo "FAIL: sshd did not start"; cat "$work/sshd.log"; exit 1; }
    # Plain kulvo on the far side, where there is no display: the terminal, over the link.
    start 80x25 "COLORTERM=truecolor ssh -tt -i $work/user_key -p $port -o BatchMode=yes" \
        "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null" \
        "-o SendEnv=COLORTERM -o SendEnv=LANG -o LogLevel=ERROR root@127.0.0.1 $kulvo"
    watch_colours "ssh" 7 72 25
    tmux -L "$socket" send-keys -t intro Escape
    expect_end "ssh" 0
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

[ "$failures" = 0 ] && echo "PASS: terminal $case_name"
exit $((failures > 0))

#!/usr/bin/env bash
# kulvo as an XScreenSaver module, in a real X server (Xvfb): --window-id into a window made
# by the test (saver_check: held frames at three sizes against the intro's own, then SIGTERM),
# a bad window, and then Debian's own xscreensaver, run as an unprivileged user (it launches
# no module as root) with a settings file choosing kulvo: -activate starts it and the root
# window shows the intro's frame, held and checked; -deactivate ends it with status 0, no exit
# box or other text on any output, no kulvo left.
# Usage: saver_e2e.sh KULVO SAVER_CHECK
set -u
kulvo=$1
check=$2
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
e2e_begin
need Xvfb xscreensaver xscreensaver-command
saver_pid=
end_saver() {
    [ -n "$saver_pid" ] && kill "$saver_pid" 2>/dev/null
    e2e_cleanup
}
trap end_saver EXIT
# 1280 x 1024 is not 4:3: the picture is between black bars at the top and the bottom.
start_xvfb 1280x1024x24

if ! "$check" window "$kulvo" "$work/out" "$work/err"; then
    fail "--window-id"
    cat "$work/out" "$work/err"
fi

# A window that is not there, and a bad XSCREENSAVER_WINDOW: one line each, status 1.
for case in "--window-id 0x1fffffff|there is no X window 0x1fffffff" \
    "--root XSCREENSAVER_WINDOW=window|XSCREENSAVER_WINDOW is not a window id: 'window'"; do
    args=${case%%|*}
    want="kulvo: ${case#*|}"
    option=${args%% *}
    value=${args#* }
    if [ "$option" = --root ]; then
        env "$value" "$kulvo" --root >"$work/out" 2>"$work/err"
    else
        "$kulvo" "$option" "$value" >"$work/out" 2>"$work/err"
    fi
    code=$?
    [ "$code" = 1 ] || fail "$args: exit code $code"
    [ "$(cat "$work/err")" = "$want" ] || { fail "$args: standard error"; cat "$work/err"; }
    [ -s "$work/out" ] && fail "$args: wrote to standard output"
done

# ---- Under XScreenSaver -------------------------------------------------------------------------

# As root the daemon launches no module: then as nobody, in a home of the test's own.
as_user=()
if [ "$(id -u)" = 0 ]; then
    need setpriv
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod 0711 "$work"
fi
saver=$work/saver
mkdir -p "$saver/home" "$saver/bin"
# The program as the user runs it: where the tree lies in a home of its own (/root/...), the
# user cannot reach it there, so a copy beside the wrapper (the program is whole in itself).
module=$kulvo
if [ "${#as_user[@]}" -gt 0 ]; then
    module=$saver/bin/kulvo-program
    cp "$kulvo" "$module"
fi
# The module as XScreenSaver starts it (kulvo --root, found on PATH), through a wrapper that
# passes its SIGTERM on and keeps kulvo's outputs and exit status for the test to look at.
cat >"$saver/bin/kulvo" <<EOF
#!/usr/bin/env bash
trap 'kill -TERM "\$child"; termed=1' TERM
"$module" "\$@" >"$saver/out" 2>"$saver/err" &
child=\$!
echo "\$child" >"$saver/pid"
wait "\$child"
status=\$?
[ -n "\${termed:-}" ] && { wait "\$child"; status=\$?; }
echo "\$status" >"$saver/status.new"
mv "$saver/status.new" "$saver/status"
EOF
chmod 0755 "$saver/bin/kulvo"
# The settings file: kulvo the one module, never blanking or locking by itself.
cat >"$saver/home/.xscreensaver" <<'EOF'
mode:		one
selected:	0
timeout:	1:00:00
lock:		False
splash:		False
fade:		False
unfade:		False
programs:	kulvo --root \n
EOF
chmod -R a+rwX "$saver"

run_as() {
    "${as_user[@]}" env HOME="$saver/home" PATH="$saver/bin:$PATH" DISPLAY="$DISPLAY" "$@"
}

run_as xscreensaver -no-splash -verbose >"$work/xscreensaver.log" 2>&1 &
saver_pid=$!
for _ in $(seq 100); do
    run_as xscreensaver-command -time >/dev/null 2>&1 && break
    sleep 0.1
done
run_as xscreensaver-command -activate >/dev/null 2>&1 || fail "xscreensaver-command -activate"
pid=
for _ in $(seq 100); do
    [ -s "$saver/pid" ] && pid=$(cat "$saver/pid") && kill -0 "$pid" 2>/dev/null && break
    pid=
    sleep 0.1
done
if [ -z "$pid" ]; then
    fail "-activate: kulvo did not start"
    cat "$work/xscreensaver.log"
else
    # The wrapper's child is a shell for a moment before it becomes the program.
    started=
    for _ in $(seq 50); do
        grep -q "^$module --root$" <(tr '\0' ' ' <"/proc/$pid/cmdline" | sed 's/ $//') &&
            { started=1; break; }
        sleep 0.1
    done
    [ -n "$started" ] || fail "-activate: kulvo not started as kulvo --root"
    tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^XSCREENSAVER_WINDOW=0x' ||
        fail "-activate: no XSCREENSAVER_WINDOW"
    sleep 3  # its first frames
    "$check" root "$pid" || fail "-activate: the root window does not show the intro"
    run_as xscreensaver-command -deactivate >/dev/null 2>&1 || fail "xscreensaver-command -deactivate"
    for _ in $(seq 50); do
        [ -s "$saver/status" ] && break
        sleep 0.1
    done
    if [ ! -s "$saver/status" ]; then
        fail "-deactivate: kulvo did not end"
    else
        [ "$(cat "$saver/status")" = 0 ] || fail "-deactivate: exit status $(cat "$saver/status")"
    fi
    kill -0 "$pid" 2>/dev/null && fail "-deactivate: kulvo is still there"
    for output in "$saver/out" "$saver/err"; do
        [ -s "$output" ] && { fail "-deactivate: kulvo wrote $(basename "$output")"; cat "$output"; }
    done
    grep -qF "Kulvo #2 / Unor" "$work/xscreensaver.log" && fail "-deactivate: an exit box"
fi
exit $((failures > 0))

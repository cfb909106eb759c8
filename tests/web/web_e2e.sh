#!/usr/bin/env bash
# The web page as a user's browser meets it: served on the loopback address by the page's own
# server and opened in headless Chromium (CHROMIUM, or chromium on PATH).
#   web_e2e.sh frames    PAGE CAPTURE CHECK   ?capture=N for frames 1, 2, 51 and 600 equals
#                                             kulvo-capture's frames, byte for byte
#   web_e2e.sh realtime  PAGE TITLE.gif CHECK a real-time run shows the title and the shape
#   web_e2e.sh esc       PAGE ESC.html        Esc gives the exit box and exit code 0
#   web_e2e.sh nopicture PAGE BARE.wasm CHECK a program file without the picture still runs
# A missing browser or node fails the test.
set -u
how=$1
page=$2
here=$(cd "$(dirname "$0")" && pwd)
serve_js="$here/../../platform/web/serve.js"
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] && [ -x "$chromium" ] || { echo "FAIL: chromium is not installed (or set CHROMIUM)"; exit 1; }
node=$(command -v node || command -v nodejs || true)
[ -n "$node" ] || { echo "FAIL: node is not installed"; exit 1; }
[ -f "$page/kulvo.html" ] && [ -f "$page/kulvo.wasm" ] || { echo "FAIL: no page in $page"; exit 1; }

# The folder served: the page's files, and whatever a case puts beside them.
site="$work/site"
mkdir -p "$site"
cp "$page/kulvo.html" "$page/kulvo.js" "$page/kulvo.wasm" "$site/"

serve() {
    "$node" "$serve_js" "$site" 0 >"$work/address" 2>"$work/serve.log" &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.1; done
    [ -s "$work/address" ] || { echo "FAIL: the server did not start"; cat "$work/serve.log"; exit 1; }
    base=$(sed 's|/kulvo.html$||' "$work/address")
}

# browser NAME ARGS...: one headless run with a fresh profile; the sandbox is left out only
# for root, which Chromium's sandbox refuses.
runs=0
browser() {
    runs=$((runs + 1))
    local sandbox=()
    [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
    timeout 120 "$chromium" --headless --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/profile-$runs" "${sandbox[@]}" "$@" 2>>"$work/chromium.log"
}

case $how in
    frames)
        capture=$3 check=$4
        "$capture" --frames 600 --out "$work/reference" >/dev/null || fail "kulvo-capture failed"
        serve
        for n in 1 2 51 600; do
            browser --virtual-time-budget=60000 --dump-dom "$base/kulvo.html?capture=$n" >"$work/dump-$n.html"
            "$check" frame "$work/dump-$n.html" "$(printf '%s/frame-%04d.png' "$work/reference" "$n")" ||
                fail "frame $n"
        done
        ;;
    realtime)
        title=$3 check=$4
        serve
        browser --window-size=1280,720 --virtual-time-budget=3000 --screenshot="$work/shot.png" \
            "$base/kulvo.html" >/dev/null
        [ -s "$work/shot.png" ] || fail "no screenshot"
        [ -s "$work/shot.png" ] && { "$check" picture "$work/shot.png" "$title" || fail "screenshot"; }
        ;;
    esc)
        cp "$3" "$site/esc.html"
        serve
        browser --virtual-time-budget=10000 --dump-dom "$base/esc.html" >"$work/dump.html"
        # The text screen as the page holds it, entities undone.
        sed -n '/<pre id="result">/,/<\/pre>/p' "$work/dump.html" |
            sed 's/<pre id="result">//; s|</pre>.*||; s/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g' >"$work/screen"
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
        diff "$work/box" "$work/screen" >"$work/diff" || { fail "the text screen is not the exit box"; cat "$work/diff"; }
        code=$(sed -n 's|.*<output id="code">\([^<]*\)</output>.*|\1|p' "$work/dump.html")
        [ "$code" = 0 ] || fail "exit code '$code', not 0"
        ;;
    nopicture)
        bare=$3 check=$4
        cp "$bare" "$site/kulvo.wasm"
        serve
        for n in 10 100; do
            browser --virtual-time-budget=30000 --dump-dom "$base/kulvo.html?capture=$n" >"$work/dump-$n.html"
        done
        "$check" nopicture "$work/dump-10.html" "$work/dump-100.html" || fail "no-picture run"
        ;;
    *)
        echo "usage: $0 frames|realtime|esc|nopicture PAGE ..." >&2
        exit 2
        ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- chromium's log (last lines)"
    grep -v -e dbus -e 'Fontconfig' "$work/chromium.log" | tail -n 20
    exit 1
fi
echo "web $how: ok"

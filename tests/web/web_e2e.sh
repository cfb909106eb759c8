#!/usr/bin/env bash
# The web page as a user's browser meets it: served on the loopback address by the page's own
# server and opened in headless Chromium (CHROMIUM, or chromium on PATH).
#   web_e2e.sh frames    PAGE CAPTURE CHECK   ?capture=N for frames 1, 2, 51 and 600 equals
#                                             kulvo-capture's frames, byte for byte
#   web_e2e.sh show      PAGE CAPTURE CHECK RESIZE.html
#                                             ?show=N at 1024 x 768 and 1280 x 720 equals
#                                             kulvo-capture's frame N through the sharp scaler,
#                                             also when the page grew there from 400 x 300
#   web_e2e.sh realtime  PAGE TITLE.gif CHECK a real-time run shows the title and the shape
#   web_e2e.sh esc       PAGE ESC.html CHECK  Esc gives the exit box (without seams) and exit
#                                             code 0; a key, then a click, run the intro again;
#                                             F5 is left to the browser
#   web_e2e.sh tap       PAGE ESC.html        Esc pressed and released in the same moment ends
#                                             the run every time, twelve runs over
#   web_e2e.sh changes   PAGE CHANGES.js      each frame puts only what changed onto the canvas;
#                                             the whole picture first, after a new size and
#                                             back from a hidden tab
# KEEP_WORK=1 keeps the scratch folder (screenshots, DOM dumps) and says where.
#   web_e2e.sh nopicture PAGE BARE.wasm CHECK a program file without the picture still runs
# A missing browser or node fails the test.
set -u
how=$1
page=$2
here=$(cd "$(dirname "$0")" && pwd)
serve_js="$here/../../platform/web/serve.js"
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"
e2e_begin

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

# output ID: the text of the output element ID in the DOM dump.
output() { sed -n "s|.*<output id=\"$1\">\([^<]*\)</output>.*|\1|p" "$work/dump.html"; }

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
    show)
        capture=$3 check=$4
        cp "$5" "$site/resize.html"
        n=600
        "$capture" --frames $n --out "$work/reference" >/dev/null || fail "kulvo-capture failed"
        serve
        for size in 1024x768 1280x720; do
            browser --window-size="${size/x/,}" --virtual-time-budget=60000 \
                --screenshot="$work/shot-$size.png" "$base/kulvo.html?show=$n" >/dev/null
            "$check" shown "$work/shot-$size.png" "$(printf '%s/frame-%04d.png' "$work/reference" $n)" ||
                fail "frame $n shown at $size"
        done
        browser --window-size=1280,720 --virtual-time-budget=60000 \
            --screenshot="$work/resized.png" "$base/resize.html?show=$n" >/dev/null
        "$check" shown "$work/resized.png" "$(printf '%s/frame-%04d.png' "$work/reference" $n)" ||
            fail "frame $n not drawn anew when the page grew"
        ;;
    realtime)
        title=$3 check=$4
        serve
        # Whole multiples both ways (5 across, 6 down) in a 4:3 area with bars beside it: the
        # sharp scaler blends nothing there, so every colour inside is one the intro shows.
        browser --window-size=1920,1200 --virtual-time-budget=3000 --screenshot="$work/shot.png" \
            "$base/kulvo.html" >/dev/null
        [ -s "$work/shot.png" ] || fail "no screenshot"
        [ -s "$work/shot.png" ] && { "$check" picture "$work/shot.png" "$title" || fail "screenshot"; }
        ;;
    esc)
        cp "$3" "$site/esc.html"
        check=$4
        serve
        # The exit box as the window shows it: its block characters meet without seams.
        for size in 1024x768 1280x720; do
            browser --window-size="${size/x/,}" --virtual-time-budget=10000 \
                --screenshot="$work/box-$size.png" "$base/esc.html?hold" >/dev/null
            "$check" blocks "$work/box-$size.png" || fail "the exit box at $size"
        done
        browser --virtual-time-budget=30000 --dump-dom "$base/esc.html" >"$work/dump.html"
        # The text screen of run 1 and 2 as the page holds it, entities undone.
        screen() {
            sed -n "/<pre id=\"$1\">/,/<\/pre>/{p; /<\/pre>/q}" "$work/dump.html" |
                sed "s/<pre id=\"$1\">//; s|</pre>.*||; s/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g"
        }
        screen result >"$work/screen"
        screen result2 >"$work/screen2"
        write_exit_box "$work/box"
        diff "$work/box" "$work/screen" >"$work/diff" || { fail "the text screen is not the exit box"; cat "$work/diff"; }
        code=$(output code)
        [ "$code" = 0 ] || fail "exit code '$code', not 0"
        [ "$(output f5)" = left ] || fail "the page takes F5 from the browser"
        # A key ran it again: a new instance, its frames counted from the start and going on.
        again=$(output again)
        echo "after a key: $again"
        field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
        [ "$(field "$again" runs)" = 2 ] || fail "a key after the exit box did not run it again"
        [ "$(field "$again" fresh)" = yes ] || fail "the second run is not a new instance"
        before=$(field "$again" before) early=$(field "$again" early) later=$(field "$again" later)
        [ -n "$early" ] && [ -n "$before" ] && [ "$early" -lt 5 ] && [ "$early" -lt "$before" ] ||
            fail "the second run did not count its frames from the start"
        [ -n "$later" ] && [ "$later" -gt $((early + 10)) ] || fail "the second run's frames do not advance"
        diff "$work/box" "$work/screen2" >"$work/diff" || { fail "the second run's exit box differs"; cat "$work/diff"; }
        code=$(output code2)
        [ "$code" = 0 ] || fail "the second run's exit code '$code', not 0"
        clicked=$(output clicked)
        echo "after a click: $clicked"
        early=$(field "$clicked" early) later=$(field "$clicked" later)
        [ "$(field "$clicked" runs)" = 3 ] || fail "a click after the exit box did not run it again"
        [ -n "$later" ] && [ -n "$early" ] && [ "$later" -gt $((early + 10)) ] ||
            fail "the third run's frames do not advance"
        ;;
    tap)
        cp "$3" "$site/esc.html"
        serve
        # Were a tap lost as often as two times in three, all twelve would end their runs about
        # once in half a million.
        n=12
        browser --virtual-time-budget=120000 --dump-dom "$base/esc.html?taps=$n" >"$work/dump.html"
        taps=$(output taps)
        echo "instant Esc: $taps"
        [ "$taps" = "taps=$n ended=$n" ] ||
            fail "an instant Esc did not always end the run: '$taps'"
        ;;
    changes)
        # The page itself with a recorder of its puts loaded first.
        cp "$3" "$site/changes.js"
        sed 's|<head>|<head><script src="changes.js"></script>|' "$page/kulvo.html" >"$site/changes.html"
        serve
        browser --window-size=1280,960 --virtual-time-budget=10000 --dump-dom "$base/changes.html" \
            >"$work/dump.html"
        changes=$(output changes)
        echo "puts: $changes"
        field() { printf '%s\n' "$changes" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
        [ "$(field first)" = whole ] || fail "the first frame was not put whole"
        [ "$(field resized)" = whole ] || fail "the picture was not put whole after a new size"
        [ "$(field visible)" = whole ] || fail "the picture was not put whole back from a hidden tab"
        # The intro changes about a seventh of the picture a frame: anything near the whole
        # picture is not what changed.
        share=$(field share) after=$(field after)
        awk -v s="$share" 'BEGIN { exit !(s ~ /^[0-9.]+$/ && s > 0 && s < 0.5) }' ||
            fail "frames 11 to 60 put $share of the picture each, not only what changed"
        awk -v s="$after" 'BEGIN { exit !(s ~ /^[0-9.]+$/ && s < 0.5) }' ||
            fail "a frame after the whole puts put $after of the picture, not only what changed"
        [ "$(field frames)" -ge 40 ] 2>/dev/null || fail "only $(field frames) of frames 11 to 60 were drawn"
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
        echo "usage: $0 frames|show|realtime|esc|tap|nopicture PAGE ..." >&2
        exit 2
        ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- chromium's log (last lines)"
    grep -v -e dbus -e 'Fontconfig' "$work/chromium.log" | tail -n 20
    exit 1
fi
echo "web $how: ok"

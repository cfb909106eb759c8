#!/usr/bin/env bash
# The web page's processor time against a bare canvas page (tests/web/bare_canvas.html: a
# changing 320 x 200 picture through a colour table, put whole 39.25 times a second and
# enlarged by CSS), in headless Chromium with a 1280 x 960 window, every process of the
# browser counted. Each page runs in a browser started afresh for it, the pages taking turns
# round after round (tests/web/measure.js --cost): every round's figure, then min and median
# of each page and its ratios to the bare page's. With OTHER_PAGE (another build of the page,
# such as the one before a change) that page takes its turns too. Then the first frame after
# the load event of the page (and the other), in turns.
# Usage: page_cpu.sh PAGE_DIR [SECONDS [ROUNDS [OTHER_PAGE_DIR]]]
#   PAGE_DIR: a folder with kulvo.html, kulvo.js and kulvo.wasm (build-web/page)
set -eu
usage="usage: page_cpu.sh PAGE_DIR [SECONDS [ROUNDS [OTHER_PAGE_DIR]]]"
page=${1:?$usage}
seconds=${2:-10}
rounds=${3:-5}
other=${4:-}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/ends.sh
. "$here/bench/ends.sh"
work=$(mktemp -d)
bench_begin

for dir in "$page" ${other:+"$other"}; do
    [ -f "$dir/kulvo.html" ] && [ -f "$dir/kulvo.js" ] && [ -f "$dir/kulvo.wasm" ] ||
        { echo "page_cpu: no page in $dir (build it: ./setup.sh web)" >&2; exit 1; }
done
command -v node >/dev/null || { echo "page_cpu: node is not installed" >&2; exit 1; }

# One server a folder (the server serves its folder's own files only): the page with the bare
# page beside it, and the other page. Started from this shell, not a subshell, so that it stays
# below it and is ended with it.
serve() {  # serve NAME DIR: the folder's address in $address
    mkdir -p "$work/$1"
    cp "$2/kulvo.html" "$2/kulvo.js" "$2/kulvo.wasm" "$work/$1/"
    cp "$here/tests/web/bare_canvas.html" "$work/$1/"
    node "$here/platform/web/serve.js" "$work/$1" 0 >"$work/$1.address" 2>"$work/$1.log" &
    for _ in $(seq 100); do [ -s "$work/$1.address" ] && break; sleep 0.1; done
    [ -s "$work/$1.address" ] || { echo "page_cpu: the server did not start" >&2; exit 1; }
    address=$(sed 's|/kulvo.html$||' "$work/$1.address")
}
serve page "$page"
base=$address
pages=("$base/kulvo.html")
if [ -n "$other" ]; then
    serve other "$other"
    pages+=("$address/kulvo.html")
fi
echo "bare page $base/bare_canvas.html; page $page at ${pages[0]}${other:+; other page $other at ${pages[1]}}"

# The browsers' profiles in the scratch folder, which goes however the script ends.
export TMPDIR=$work
node "$here/tests/web/measure.js" --cost "$seconds" "$rounds" "$base/bare_canvas.html" "${pages[@]}"
node "$here/tests/web/measure.js" --first "$rounds" "${pages[@]}"

#!/usr/bin/env bash
# The page's server (platform/web/serve.js) as a browser on this machine meets it, and as a
# hostile page in that browser or a bad command line does: real curl requests against the real
# server on the loopback address. After every request the server must still serve the page.
# A missing node or curl fails the test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
serve_js="$here/../../platform/web/serve.js"
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"
e2e_begin

node=$(command -v node || command -v nodejs || true)
[ -n "$node" ] || { echo "FAIL: node is not installed"; exit 1; }
command -v curl >/dev/null || { echo "FAIL: curl is not installed"; exit 1; }

# The folder served: a page, links to files outside it, a link to a file inside it and a FIFO
# that no one writes to.
site="$work/site"
mkdir -p "$site/sub"
echo '<!doctype html><title>page</title>' >"$site/kulvo.html"
echo 'console.log(1);' >"$site/kulvo.js"
printf '\0asm\1\0\0\0' >"$site/kulvo.wasm"
echo 'secret' >"$work/outside.txt"
ln -s ../outside.txt "$site/out.txt"
ln -s /etc/passwd "$site/passwd"
echo 'inside' >"$site/sub/inside.txt"
ln -s sub/inside.txt "$site/in.txt"
mkfifo "$site/pipe"

# start: the server on a free port, its address printed once it listens. Started again after a
# case that knocked it over, so that each case is judged on its own.
start() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    : >"$work/address"
    "$node" "$serve_js" "$site" 0 </dev/null >"$work/address" 2>>"$work/serve.log" &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.1; done
    grep -qxE 'http://127\.0\.0\.1:[0-9]+/kulvo\.html' "$work/address" ||
        { echo "FAIL: no address printed"; cat "$work/address" "$work/serve.log"; exit 1; }
    port=$(sed -E 's|.*:([0-9]+)/.*|\1|' "$work/address")
    base=http://127.0.0.1:$port
}
start

# request METHOD PATH HOST: prints the status (000 when there was no answer within 5 s) and
# leaves the headers in $work/head. HOST "-" sends curl's own, "none" sends no Host header;
# PORT in it stands for the server's port, NEXT for the one above it.
request() {
    local method=$1 target=$2 host=$3 args=(-s -m 5 --path-as-is -o /dev/null -D "$work/head")
    [ "$method" = HEAD ] && args+=(--head)
    case $host in
        -) ;;
        none) args+=(-H 'Host:') ;;
        *)
            host=${host//PORT/$port}
            args+=(-H "Host: ${host//NEXT/$((port == 65535 ? 1 : port + 1))}")
            ;;
    esac
    : >"$work/head"
    curl "${args[@]}" -w '%{http_code}' "$base$target"
}

# STATUS METHOD PATH HOST [CONTENT-TYPE]
cases='
400 GET  /%00             -
400 GET  /kulvo.html%00   -
400 HEAD /a%00b           -
400 GET  /%E0%A4%A        -
404 GET  /out.txt         -
404 GET  /passwd          -
200 GET  /in.txt          -
404 GET  /pipe            -
404 HEAD /pipe            -
421 GET  /kulvo.html      evil.example:PORT
421 GET  /kulvo.html      127.0.0.1
421 GET  /kulvo.html      localhost:NEXT
421 GET  /kulvo.html      none
200 GET  /                -                  text/html;
200 GET  /kulvo.html      localhost:PORT     text/html;
200 GET  /kulvo.js        [::1]:PORT         text/javascript;
200 HEAD /kulvo.wasm      127.0.0.1:PORT     application/wasm
'
while read -r want method target host type; do
    [ -n "$want" ] || continue
    got=$(request "$method" "$target" "$host")
    [ "$got" = "$want" ] || fail "$method $target (Host $host): status $got, not $want"
    if [ -n "${type:-}" ] && ! grep -qi "^content-type: $type" "$work/head"; then
        fail "$method $target: content type $(grep -i '^content-type' "$work/head")"
    fi
    got=$(request GET /kulvo.html -)
    [ "$got" = 200 ] || { fail "after $method $target (Host $host) the page is $got"; start; }
done <<<"$cases"
# The same without a Host header in HTTP/1.0, where node itself does not ask for one.
got=$(curl -s -m 5 -o /dev/null --http1.0 -H 'Host:' -w '%{http_code}' "$base/kulvo.html")
[ "$got" = 421 ] || fail "HTTP/1.0 without Host: status $got, not 421"
got=$(request GET /kulvo.html -)
[ "$got" = 200 ] || { fail "after HTTP/1.0 without Host the page is answered $got"; start; }
# Many FIFO requests at once, more than node's pool of file system threads.
pids=()
for _ in $(seq 8); do
    curl -s -m 5 -o /dev/null "$base/pipe" &
    pids+=($!)
done
wait "${pids[@]}"
got=$(request GET /kulvo.html -)
[ "$got" = 200 ] || { fail "after eight FIFO requests at once the page is answered $got"; start; }

# Command lines that cannot serve: one line on standard error, nothing on standard output, a
# non-zero exit (within 10 s: a server that starts anyway fails). ARGS...
echo 'not a folder' >"$work/file"
while read -r -a args; do
    [ ${#args[@]} -gt 0 ] || continue
    timeout 10 "$node" "$serve_js" "${args[@]}" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" = 0 ] || [ "$status" = 124 ] || [ -s "$work/out" ] ||
        [ "$(wc -l <"$work/err")" != 1 ]; then
        fail "serve.js ${args[*]}: exit $status, said:"
        cat "$work/out" "$work/err"
    fi
done <<EOF
$work/missing 0
$work/file 0
$site $port
$site 65536
$site port
EOF

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all cases passed"

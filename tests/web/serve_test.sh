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

# start: the server on port $listen (0: a free one), its address printed once it listens,
# in the network namespace of its own that $private asks for. Started again after a case that
# knocked it over, so that each case is judged on its own. try_start says why it could not.
listen=0
private=
ns=()
try_start() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    : >"$work/address"
    : >"$work/serve.log"
    ns=()
    if [ -n "$private" ]; then
        # unshare and sh exec, so the server is this job itself and its namespace is entered
        # by its process id.
        unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$node" "$serve_js" "$site" "$listen" \
            </dev/null >"$work/address" 2>"$work/serve.log" &
        server_pid=$!
        ns=(nsenter -t "$server_pid" -n)
    else
        "$node" "$serve_js" "$site" "$listen" </dev/null >"$work/address" 2>"$work/serve.log" &
        server_pid=$!
    fi
    for _ in $(seq 100); do
        [ -s "$work/address" ] || [ -s "$work/serve.log" ] && break
        sleep 0.1
    done
    grep -qxE 'http://127\.0\.0\.1:[0-9]+/kulvo\.html' "$work/address" || return 1
    port=$(sed -E 's|.*:([0-9]+)/.*|\1|' "$work/address")
    base=http://127.0.0.1:$port
}
start() {
    try_start || { echo "FAIL: no address printed"; cat "$work/address" "$work/serve.log"; exit 1; }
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
    "${ns[@]}" curl "${args[@]}" -w '%{http_code}' "$base$target"
}

# check_cases CASES: each line STATUS METHOD PATH HOST [CONTENT-TYPE], and the page after it.
check_cases() {
    local want method target host type got
    while read -r want method target host type; do
        [ -n "$want" ] || continue
        got=$(request "$method" "$target" "$host")
        [ "$got" = "$want" ] ||
            fail "port $port: $method $target (Host $host): status $got, not $want"
        if [ -n "${type:-}" ] && ! grep -qi "^content-type: $type" "$work/head"; then
            fail "$method $target: content type $(grep -i '^content-type' "$work/head")"
        fi
        got=$(request GET /kulvo.html -)
        [ "$got" = 200 ] || { fail "after $method $target (Host $host) the page is $got"; start; }
    done <<<"$1"
}
check_cases '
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
421 GET  /kulvo.html      127.0.0.1:80
421 GET  /kulvo.html      localhost:NEXT
400 GET  /kulvo.html      none
200 GET  /                -                  text/html;
200 GET  /kulvo.html      localhost:PORT     text/html;
200 GET  /kulvo.js        [::1]:PORT         text/javascript;
200 HEAD /kulvo.wasm      127.0.0.1:PORT     application/wasm
'
# The same without a Host header in HTTP/1.0, where node itself does not ask for one.
got=$(curl -s -m 5 -o /dev/null --http1.0 -H 'Host:' -w '%{http_code}' "$base/kulvo.html")
[ "$got" = 400 ] || fail "HTTP/1.0 without Host: status $got, not 400"
got=$(request GET /kulvo.html -)
[ "$got" = 200 ] || { fail "after HTTP/1.0 without Host the page is answered $got"; start; }

# raw PORT HEADER-LINES: the status of a GET / written byte for byte (curl sends one Host only),
# the header lines as printf text with \r\n after each.
raw() {
    local status
    exec 3<>"/dev/tcp/127.0.0.1/$1" || { echo 000; return; }
    # shellcheck disable=SC2059
    printf "GET / HTTP/1.1\r\n$2Connection: close\r\n\r\n" >&3
    read -r -t 5 _ status _ <&3
    exec 3<&-
    echo "${status:-000}"
}
# STATUS HEADER-LINES: more than one Host, however spelled, is refused even when each is ours.
while read -r want lines; do
    [ -n "$want" ] || continue
    got=$(raw "$port" "${lines//PORT/$port}")
    [ "$got" = "$want" ] || fail "request with $lines: status $got, not $want"
done <<'CASES'
200 Host: 127.0.0.1:PORT\r\n
200 HOST: LocalHost:PORT\r\n
400 Host: 127.0.0.1:PORT\r\nHost: 127.0.0.1:PORT\r\n
400 Host: 127.0.0.1:PORT\r\nhost: evil.example\r\n
400 Host: 127.0.0.1:PORT\r\nAccept: */*\r\nHoSt: 127.0.0.1:PORT\r\n
400 Accept: */*\r\n
CASES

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

# Port 80, http's default, where a browser leaves the port out of its Host. As root in a network
# namespace of its own, so that port 80 is free whatever this machine serves; else on this
# machine's port 80 when the server may listen there; else said and not tested.
listen=80
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v nsenter >/dev/null &&
    command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    private=1
fi
if try_start || { [ -n "$private" ] && private= && try_start; }; then
    check_cases '
200 GET  /                -                  text/html;
200 GET  /kulvo.js        localhost          text/javascript;
200 HEAD /kulvo.wasm      [::1]              application/wasm
200 GET  /kulvo.html      127.0.0.1:80
200 GET  /kulvo.html      LOCALHOST:80
421 GET  /kulvo.html      evil.example
421 GET  /kulvo.html      evil.example:80
421 GET  /kulvo.html      127.0.0.1:8000
421 GET  /kulvo.html      127.0.0.1:
400 GET  /kulvo.html      none
'
    echo "port 80 tested${private:+ in a network namespace of its own}"
else
    echo "port 80 not tested: $(cat "$work/serve.log")"
fi

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all cases passed"

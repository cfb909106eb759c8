#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a running intro or a finished test run:
#   ./setup.sh intro   installs what is missing, builds, runs the intro
#   ./setup.sh test    installs what is missing, builds, runs every test
#   ./setup.sh web     installs what is missing, builds the web page, serves it on 127.0.0.1
set -euo pipefail
cd "$(dirname "$0")"

RUN_PACKAGES="build-essential cmake pkg-config libsdl2-dev libgif-dev libpng-dev"
# The web page: emscripten (with its node); the browser tests also need Chromium.
WEB_PACKAGES="emscripten nodejs"
TEST_PACKAGES="$RUN_PACKAGES libgtest-dev libgmock-dev libbenchmark-dev libx11-dev xvfb xdotool
  clang libclang-rt-14-dev $WEB_PACKAGES chromium"

install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" != 0 ]; then
        command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

jobs=$(nproc)

configure() {  # configure DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() {  # build DIR [cmake options...]
    configure "$@"
    cmake --build "$1" -j "$jobs"
}

case "${1:-}" in
    intro)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES
        configure build -DBUILD_TESTING=OFF
        cmake --build build -j "$jobs" --target kulvo
        exec ./build/kulvo
        ;;
    test)
        # shellcheck disable=SC2086
        install $TEST_PACKAGES
        passed=0
        suite() {  # suite DIR [ctest options...]: runs the tests, counts the passes
            local dir=$1
            shift
            (cd "$dir" && ctest -j "$jobs" --output-on-failure "$@") | tee "$dir/ctest.log"
            local total
            total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
            passed=$((passed + ${total:-0}))
        }
        build build -DKULVO_WERROR=ON
        suite build
        # The same tests under AddressSanitizer with UBSan, and under ThreadSanitizer.
        build build-asan -DKULVO_WERROR=ON -DKULVO_SANITIZE=address
        suite build-asan -E e2e
        build build-tsan -DKULVO_WERROR=ON -DKULVO_SANITIZE=thread
        suite build-tsan -E e2e
        # A minute of coverage-guided fuzzing of the picture loader; any finding fails.
        tests/fuzz/run.sh 60
        echo "$passed passed, 0 failed"
        ;;
    web)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES $WEB_PACKAGES
        # The title picture comes from a host build's kulvo-title; the page is built with
        # emscripten into build-web/page and served from there: ./setup.sh web [PORT].
        configure build-web/host -DBUILD_TESTING=OFF
        cmake --build build-web/host -j "$jobs" --target kulvo_title_picture
        emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
            -DKULVO_TITLE_GIF="$PWD/build-web/host/title.gif" >/dev/null
        cmake --build build-web -j "$jobs"
        echo "The page: build-web/page, $(cat build-web/page/* | wc -c) bytes. Ctrl+C stops the server."
        exec node platform/web/serve.js build-web/page "${2:-8000}"
        ;;
    *)
        echo "usage: $0 intro | test | web [PORT]" >&2
        exit 2
        ;;
esac

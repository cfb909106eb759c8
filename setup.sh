#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a running intro or a finished test run:
#   ./setup.sh intro   installs what is missing, builds, runs the intro
#   ./setup.sh test    installs what is missing, builds, runs every test
#   ./setup.sh web     installs what is missing, builds the web page, serves it on 127.0.0.1
#   ./setup.sh dos     installs what is missing, builds build-dos/KULVO.EXE, runs it in DOSBox
#   ./setup.sh windows installs what is missing, cross-builds build-windows/kulvo.exe and its zip
set -euo pipefail
cd "$(dirname "$0")"

RUN_PACKAGES="build-essential cmake pkg-config libsdl2-dev zlib1g-dev libncurses-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev"
# The web page: emscripten (with its node); the browser tests also need Chromium.
WEB_PACKAGES="emscripten nodejs"
# The DOS programs: the 16-bit tool chain and the emulated PC they are run and tested on.
DOS_PACKAGES="g++-multilib nasm dosbox"
# The Windows programs: the x86-64 mingw-w64 cross compiler (posix threads), its zlib, wine to
# run them, zip for the package.
WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip unzip"
# giflib and libpng read the programs' files back in the tests; ncurses-term has the terminfo
# descriptions beyond the basic ones (xterm-16color) that the terminal tests use; Unicorn and
# Capstone run and decode KCAPTURE.EXE for the 386 benchmark and its test; xterm and kitty show
# the terminal's pixels (sixel, the kitty protocol) under Xvfb; xscreensaver runs kulvo as its
# module, xmllint reads the module's settings file.
TEST_PACKAGES="$RUN_PACKAGES $DOS_PACKAGES $WINDOWS_PACKAGES libgif-dev libpng-dev libunicorn-dev libcapstone-dev libgtest-dev libgmock-dev libbenchmark-dev libx11-dev xvfb xdotool ffmpeg imagemagick
  clang libclang-rt-14-dev clang-format clang-tidy shellcheck git
  desktop-file-utils appstream lintian file dpkg-dev man-db $WEB_PACKAGES chromium curl
  tmux openssh-server openssh-client ncurses-term iproute2 qemu-system-x86
  xterm kitty xscreensaver libxml2-utils"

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

# The trees are CMakePresets.json's: default (build/), test, asan, tsan, web, dos and windows
# (build-NAME/); the web, DOS and Windows presets take the title picture and kulvo-attach
# from build/.
configure() {  # configure PRESET
    cmake --preset "$1" >/dev/null
}

build() {  # build PRESET [cmake --build options...]
    configure "$1"
    cmake --build --preset "$@" -j "$jobs"
}

# The title picture and kulvo-attach in build/, which the web, DOS and Windows trees take.
host_tools() {
    configure default
    cmake --build --preset host-tools -j "$jobs"
}

# The tests every suite must run, read from the source tree rather than from the build: one
# group per test program (tests/NAME_test.cpp gives tests named NAME_test.*) and every test
# added by name (or by a test prefix) in a tests/ CMakeLists.txt. "${" in a name ends it (a
# name made in a loop).
expected_tests() {  # expected_tests [exclude-regex]
    local exclude=${1:-'^$'}
    {
        for f in tests/*_test.cpp; do
            printf '%s.*\n' "$(basename "$f" .cpp)"
        done
        grep -rhoE 'add_test\(NAME +[^ )]+' --include=CMakeLists.txt tests |
            sed -E 's/add_test\(NAME +//; s/\$\{.*/*/'
        grep -rhoE 'TEST_PREFIX +"[^"]+"' --include=CMakeLists.txt tests |
            grep -vF '"${name}.' | sed -E 's/TEST_PREFIX +"//; s/"$//; s/\$\{.*//; s/$/*/'
    } | grep -vE "$exclude" | sort -u
}

case "${1:-}" in
    intro)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES
        # The intro's own tree never builds tests; the test command has trees of its own.
        build default --target kulvo kulvo-capture kulvo-picture
        exec ./build/kulvo
        ;;
    test)
        # shellcheck disable=SC2086
        install $TEST_PACKAGES
        # The second DOS emulator the tests run (DOSBox-X's core in node), pinned by its lock file.
        # Debian's nodejs comes without npm; a node that carries its own keeps it.
        command -v npm >/dev/null || install npm
        (cd tests/dosx && npm ci --no-audit --no-fund --loglevel=error)
        passed=0
        skipped=0
        suite() {  # suite DIR [exclude-regex]: runs every test, counts the ones that ran and passed
            local dir=$1 exclude=${2:-}
            local log=$dir/ctest.log
            local args=(-j "$jobs" --output-on-failure --no-tests=error)
            [ -n "$exclude" ] && args+=(-E "$exclude")
            (cd "$dir" && ctest "${args[@]}") 2>&1 | tee "$log"
            # Every group the source tree holds must be among the tests that ran.
            local listed missing=()
            listed=$(cd "$dir" && ctest -N "${args[@]:3}" | sed -n 's/^ *Test *#[0-9]*: //p')
            while IFS= read -r want; do
                case $want in
                    *'*') grep -qF -- "${want%\*}" <<<"$listed" || missing+=("$want") ;;
                    *) grep -qxF -- "$want" <<<"$listed" || missing+=("$want") ;;
                esac
            done < <(expected_tests "${exclude:-^$}")
            if [ ${#missing[@]} -gt 0 ]; then
                echo "$dir: these tests were expected but did not run: ${missing[*]}" >&2
                exit 1
            fi
            local summary total failed
            summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
            total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
            failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
            if [ -z "$summary" ] || [ "$failed" != 0 ] || [ "$total" -eq 0 ]; then
                echo "$dir: the test run did not pass" >&2
                exit 1
            fi
            # Tests that skipped themselves (they say why) ran no check: not counted as passed.
            local skips
            skips=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
            skipped=$((skipped + skips))
            passed=$((passed + total - failed - skips))
        }
        build test
        suite build-test
        # The same tests under AddressSanitizer with UBSan, and under ThreadSanitizer.
        build asan
        suite build-asan '^(e2e|lint)'
        build tsan
        suite build-tsan '^(e2e|lint)'
        # A minute of coverage-guided fuzzing of the picture loader; any finding fails.
        tests/fuzz/run.sh 60
        echo "$passed passed, 0 failed, $skipped skipped"
        ;;
    web)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES $WEB_PACKAGES
        # The title picture comes from build/'s kulvo-title; the page is built with
        # emscripten into build-web/page and served from there: ./setup.sh web [PORT].
        host_tools
        build web
        # The build has said what the page weighs.
        echo "Ctrl+C stops the server."
        exec node platform/web/serve.js build-web/page "${2:-8000}"
        ;;
    dos)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES $DOS_PACKAGES
        # The host tree draws the title picture and attaches it; the DOS tree gets the programs.
        host_tools
        build dos
        ls -l build-dos/KULVO.EXE build-dos/KCAPTURE.EXE
        # A 386 with a VGA and no sound devices. The 320 x 200 picture is shown 4:3: scaled three
        # times and aspect-corrected to 960 x 720 (DOSBox's own text screen stays 640 x 400).
        conf=build-dos/dosbox.conf
        cat >"$conf" <<EOF
[sdl]
autolock=false
[dosbox]
machine=svga_s3
[render]
aspect=true
scaler=normal3x
[cpu]
core=normal
cputype=386
cycles=fixed 30000
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[dos]
ems=false
[autoexec]
mount c "$(pwd)/build-dos"
c:
KULVO.EXE
EOF
        # SDL's audio start-up would still probe ALSA and print its errors without a sound card.
        exec env SDL_AUDIODRIVER=dummy dosbox -conf "$conf"
        ;;
    windows)
        # shellcheck disable=SC2086
        install $RUN_PACKAGES $WINDOWS_PACKAGES
        # The host tree draws the title picture and attaches it; mingw-w64 builds the programs.
        host_tools
        build windows
        (cd build-windows && cpack -G ZIP >/dev/null)
        ls -l build-windows/kulvo.exe build-windows/kulvo-capture.exe build-windows/kulvo-*-windows-x86_64.zip
        echo "Run it here with: wine build-windows/kulvo.exe"
        ;;
    *)
        echo "usage: $0 intro | test | web [PORT] | dos | windows" >&2
        exit 2
        ;;
esac

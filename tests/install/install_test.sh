#!/usr/bin/env bash
# Installs and packages a build tree as a user would, into a scratch directory, and checks what
# comes out:
#   install_test.sh files   BUILD CMAKE   cmake --install: every file there, the desktop entry
#                                         and the metainfo valid, icons of their sizes, manual
#                                         pages that render cleanly
#   install_test.sh strip   BUILD CMAKE   cmake --install --strip: stripped programs that still
#                                         carry the title picture and show the same frames
#   install_test.sh package BUILD CPACK   cpack -G DEB: lintian finds no error; unpacked, the
#                                         packaged programs run and show the same frames
# A tool the check needs that is not installed fails the test.
set -euo pipefail

mode=${1:?mode}
build=$(cd "${2:?build tree}" && pwd)
tool=${3:?cmake or cpack}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
need() {
    for t in "$@"; do
        command -v "$t" >/dev/null || fail "$t is not installed (./setup.sh installs it)"
    done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kulvo-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

APP_ID=test.bbs.kulvo
SIZES="16 32 48 64 128 256"
FRAMES=3
TITLE_STATUS="status=0 rows=290 width=90 height=290"

# The files an install holds, relative to its prefix.
expected_files() {
    printf '%s\n' bin/kulvo bin/kulvo-capture bin/kulvo-picture libexec/kulvo/kulvo-record \
        share/man/man6/kulvo.6.gz share/man/man1/kulvo-capture.1.gz \
        share/man/man1/kulvo-picture.1.gz \
        "share/applications/$APP_ID.desktop" "share/metainfo/$APP_ID.metainfo.xml" \
        share/doc/kulvo/copyright share/xscreensaver/config/kulvo.xml
    for s in $SIZES; do echo "share/icons/hicolor/${s}x$s/apps/$APP_ID.png"; done
}

check_files() {  # check_files PREFIX
    local prefix=$1 f
    while IFS= read -r f; do
        [ -f "$prefix/$f" ] || fail "$f was not installed"
    done < <(expected_files)
    for f in kulvo kulvo-capture kulvo-picture; do
        [ -x "$prefix/bin/$f" ] || fail "bin/$f is not executable"
    done
    # The window's encoder, where kulvo looks for it (../libexec/kulvo/ from its own folder).
    [ -x "$prefix/libexec/kulvo/kulvo-record" ] || fail "libexec/kulvo/kulvo-record is not executable"
    # The XScreenSaver module: a relative link to the program, and its settings file.
    local module=$prefix/libexec/xscreensaver/kulvo
    [ -L "$module" ] || fail "libexec/xscreensaver/kulvo is not a link"
    [ "$(readlink "$module")" = ../../bin/kulvo ] || fail "the module links to $(readlink "$module")"
    xmllint --noout "$prefix/share/xscreensaver/config/kulvo.xml" ||
        fail "share/xscreensaver/config/kulvo.xml is not well-formed"
    grep -q '<command arg="--root"/>' "$prefix/share/xscreensaver/config/kulvo.xml" ||
        fail "kulvo.xml does not run kulvo --root"
}

# The installed programs run: each names itself and the build's version.
check_versions() {  # check_versions BINDIR
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    for p in kulvo kulvo-capture kulvo-picture; do
        [ "$("$1/$p" --version)" = "$p $version" ] || fail "$1/$p --version: $("$1/$p" --version)"
    done
    local module=$1/../libexec/xscreensaver/kulvo
    [ "$("$module" --version)" = "kulvo $version" ] || fail "$module --version"
}

# Where the program's picture slot says its picture begins: the 32-bit little-endian number
# after the slot's marker, read the way the program reads its own constant.
picture_offset() {  # picture_offset PROGRAM
    local at
    at=$(grep -obUaF KULVO-PICTURE-AT "$1" | cut -d: -f1)
    [ "$(wc -w <<<"$at")" = 1 ] || fail "$1 has no single picture offset slot"
    od -An -tu4 -j $((at + 16)) -N4 "$1" | tr -d ' '
}

# The program's own file carries the title at the offset in its slot, the stream ending with
# the file, and the picture decoded there is the title picture as built.
check_title() {  # check_title PROGRAM PICTURE-TOOL
    local program=$1 picture=$2 offset report
    offset=$(picture_offset "$program")
    rm -f "$scratch/attached.png" "$scratch/built.png"
    report=$("$picture" "$program" "$offset" --png "$scratch/attached.png")
    [ "$report" = "$TITLE_STATUS" ] || fail "$program at $offset: $report"
    [ "$(stat -c %s "$program")" = $((offset + $(stat -c %s "$build/title.gif"))) ] ||
        fail "$program does not end with the title picture"
    cmp -s <(tail -c +$((offset + 1)) "$program") "$build/title.gif" ||
        fail "$program carries some other picture than the title"
    "$build/kulvo-picture" "$build/title.gif" --png "$scratch/built.png" --force >/dev/null
    cmp -s "$scratch/attached.png" "$scratch/built.png" || fail "$program shows another title"
}

# The first frames of a run of CAPTURE are those of the build tree's kulvo-capture.
check_frames() {  # check_frames CAPTURE
    rm -rf "$scratch/frames" "$scratch/built-frames"
    "$1" --frames $FRAMES --out "$scratch/frames" >/dev/null
    "$build/kulvo-capture" --frames $FRAMES --out "$scratch/built-frames" >/dev/null
    for k in $(seq -f %04g 1 $FRAMES); do
        cmp -s "$scratch/frames/frame-$k.png" "$scratch/built-frames/frame-$k.png" ||
            fail "frame $k of $1 differs from the build tree's"
    done
}

check_stripped() {  # check_stripped PROGRAM...
    for p in "$@"; do
        file -b "$p" | grep -q ', stripped' || fail "$p is not stripped: $(file -b "$p")"
    done
}

case $mode in
    files)
        need desktop-file-validate appstreamcli man file gzip xmllint
        prefix=$scratch/usr
        "$tool" --install "$build" --prefix "$prefix" >/dev/null
        check_files "$prefix"
        desktop-file-validate "$prefix/share/applications/$APP_ID.desktop" ||
            fail "desktop-file-validate rejects the desktop entry"
        # The entry starts an installed program and names the installed icons.
        entry=$prefix/share/applications/$APP_ID.desktop
        exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
        [ -x "$prefix/bin/$exec" ] || fail "the desktop entry runs $exec, which is not installed"
        [ "$(sed -n 's/^Icon=//p' "$entry")" = "$APP_ID" ] || fail "the desktop entry's icon"
        appstreamcli validate --no-net "$prefix/share/metainfo/$APP_ID.metainfo.xml" ||
            fail "appstreamcli rejects the metainfo"
        # The metainfo, the desktop entry and the icons together, as a software centre sees them.
        appstreamcli validate-tree --no-net "$scratch" || fail "appstreamcli rejects the tree"
        for s in $SIZES; do
            icon=$prefix/share/icons/hicolor/${s}x$s/apps/$APP_ID.png
            file -b "$icon" | grep -q "^PNG image data, $s x $s, 8-bit/color RGBA" ||
                fail "the ${s}x$s icon is $(file -b "$icon")"
        done
        for page in "$prefix"/share/man/man*/*.gz; do
            gzip -t "$page" || fail "$page is not gzip"
            out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
            [ -z "$out" ] || fail "$page: $out"
        done
        # kulvo in section 6, named as its file says.
        zcat "$prefix/share/man/man6/kulvo.6.gz" | grep -q '^\.TH KULVO 6 ' ||
            fail "kulvo.6 does not open with its title line"
        check_title "$prefix/bin/kulvo" "$prefix/bin/kulvo-picture"
        ;;
    strip)
        need file xmllint
        prefix=$scratch/usr
        "$tool" --install "$build" --prefix "$prefix" --strip >/dev/null
        check_files "$prefix"
        check_stripped "$prefix"/bin/kulvo "$prefix"/bin/kulvo-capture "$prefix"/bin/kulvo-picture
        check_versions "$prefix/bin"
        check_title "$prefix/bin/kulvo" "$prefix/bin/kulvo-picture"
        check_title "$prefix/bin/kulvo-capture" "$prefix/bin/kulvo-picture"
        check_frames "$prefix/bin/kulvo-capture"
        # A second stripping install over the first gives the same programs.
        sum=$(md5sum <"$prefix/bin/kulvo")
        "$tool" --install "$build" --prefix "$prefix" --strip >/dev/null
        [ "$(md5sum <"$prefix/bin/kulvo")" = "$sum" ] || fail "a second install differs"
        ;;
    package)
        need lintian dpkg-deb dpkg-shlibdeps file xmllint
        "$tool" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
        debs=("$scratch"/out/*.deb)
        if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single .deb"; fi
        deb=${debs[0]}
        # Every error fails; warnings are shown.
        status=0
        report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
        grep -v 'running with root privileges' <<<"$report" || true
        [ $status = 0 ] || fail "lintian finds errors in $deb"
        # Owned by root; directories and programs 755, every other file 644.
        wrong=$(dpkg-deb -c "$deb" | awk '
            { want = "-rw-r--r--" }
            $1 ~ /^l/ { want = "lrwxrwxrwx" }
            $1 ~ /^d/ || $6 ~ /^\.\/usr\/(bin|libexec\/kulvo)\// { want = $1 ~ /^d/ ? "drwxr-xr-x" : "-rwxr-xr-x" }
            $1 != want || $2 != "root/root" { print $1, $2, $6 }')
        [ -z "$wrong" ] || fail "entries with the wrong owner or mode: $wrong"
        depends=$(dpkg-deb -f "$deb" Depends)
        grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "Depends lacks SDL2: $depends"
        [ "$(dpkg-deb -f "$deb" Suggests)" = xscreensaver ] || fail "it does not suggest xscreensaver"
        dpkg-deb -f "$deb" Description | grep -qF 'kulvo --root \n\' ||
            fail "the description does not say the line for ~/.xscreensaver"
        # kulvo-capture's video, where the build has it, brings FFmpeg's libraries along.
        if ldd "$build/kulvo-capture" | grep -q libavformat; then
            grep -q 'libavformat' <<<"$depends" || fail "Depends lacks libavformat: $depends"
        fi
        root=$scratch/root
        dpkg-deb -x "$deb" "$root"
        check_files "$root/usr"
        [ -f "$root/usr/share/doc/kulvo/changelog.Debian.gz" ] || fail "no changelog.Debian.gz"
        check_stripped "$root"/usr/bin/kulvo "$root"/usr/bin/kulvo-capture
        check_versions "$root/usr/bin"
        check_title "$root/usr/bin/kulvo" "$root/usr/bin/kulvo-picture"
        check_frames "$root/usr/bin/kulvo-capture"
        ;;
    *)
        fail "unknown mode $mode"
        ;;
esac
echo "$mode: ok"

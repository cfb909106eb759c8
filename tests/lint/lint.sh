#!/usr/bin/env bash
# The checks every change must pass, run by the test command:
#   lint.sh format   SOURCE_DIR            every C and C++ file as the checked-in .clang-format has it
#   lint.sh shell    SOURCE_DIR            shellcheck at warning level on every shell script
#   lint.sh tidy     SOURCE_DIR BUILD_DIR [KIND]
#                                          clang-tidy with the checked-in .clang-tidy over the
#                                          build's compile_commands.json; KIND host (the default),
#                                          dos, windows or web for the cross trees
#   lint.sh extern   SOURCE_DIR            no extern declaration in a .cpp or .c file (they
#                                          belong in headers; extern "C" definitions are fine)
#   lint.sh inside   SOURCE_DIR            the virtual PC's inside (platform/vpc/machine.h) is
#                                          included only in platform/vpc/ and the tests
#   lint.sh docs     SOURCE_DIR            every link and tree path in README.md, HACKING.md and
#                                          docs/ exists
#   lint.sh packages SOURCE_DIR            the README's apt line for a plain build installs what
#                                          setup.sh installs to build the programs (RUN_PACKAGES)
#   lint.sh selftest                       each check fails on a planted violation, passes without
# Each prints what it found and exits 1 on a violation.
set -euo pipefail

# The project's files of one kind: tracked ones in a checkout, else all but build trees.
sources() {  # sources DIR PATTERN...
    local dir=$1
    shift
    if git -C "$dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$dir" && git ls-files -- "$@")
    else
        local args=()
        for p in "$@"; do args+=(-o -name "$p"); done
        (cd "$dir" && find . -path './build*' -prune -o -path './.git' -prune \
            -o -type f \( "${args[@]:1}" \) -print | sed 's|^\./||')
    fi
}

check_format() {  # check_format DIR FILE...
    local dir=$1
    shift
    [ $# -eq 0 ] && return 0
    (cd "$dir" && clang-format --dry-run -Werror "$@")
}

check_shell() {  # check_shell DIR FILE...
    local dir=$1
    shift
    [ $# -eq 0 ] && return 0
    (cd "$dir" && shellcheck -S warning "$@")
}

# What clang-tidy needs beyond a tree's own compile commands to read them as its compiler does,
# one argument a line: the host trees need nothing; the cross trees name their target and, where
# clang would not find them, the target's C++ headers.
# - dos: clang accepts g++'s -m16 and -march=i386 but not its GCC-only optimisation flags,
#   which are dropped from a copy of the database. The program makes its far pointers (video
#   memory, the heap's paragraphs) from segment numbers, the one way real mode has to reach
#   them: performance-no-int-to-ptr is off for this tree.
# - windows: mingw-w64's libstdc++ headers, as its g++ lists them. Windows hands pointers over
#   in integer message parameters (LPARAM) and C run-time handles as intptr_t:
#   performance-no-int-to-ptr is off for this tree too.
# - web: emscripten's target and sysroot.
# The DOS and web trees have no thread-safe statics, the one case in which
# bugprone-dynamic-static-initializers looks at all; clang-tidy 14 then takes every extern
# declaration in a header for a dynamically initialised variable, so it is off for both (the
# system code has no dynamic initialisers: it defines its variables without constructors).
tidy_arguments() {  # tidy_arguments KIND
    case $1 in
        host) ;;
        dos)
            printf '%s\n' --checks=-performance-no-int-to-ptr,-bugprone-dynamic-static-initializers
            ;;
        windows)
            printf '%s\n' --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ \
                --checks=-performance-no-int-to-ptr
            x86_64-w64-mingw32-g++-posix -E -x c++ - -v </dev/null 2>&1 |
                sed -n 's|^ \(/.*/c++.*\)$|--extra-arg=-isystem\1|p'
            ;;
        web)
            printf '%s\n' --extra-arg=--target=wasm32-unknown-emscripten \
                "--extra-arg=--sysroot=$(em-config CACHE)/sysroot" \
                --checks=-bugprone-dynamic-static-initializers
            ;;
        *)
            echo "lint: unknown kind of tree: $1" >&2
            return 1
            ;;
    esac
}

# Every translation unit of the source tree that the build compiles, checked four at a time;
# KIND (host, dos, windows or web) says which compiler the tree was made for.
check_tidy() {  # check_tidy DIR BUILD_DIR [KIND]
    local dir=$1 build=$2 kind=${3:-host}
    [ -f "$build/compile_commands.json" ] || {
        echo "lint: $build/compile_commands.json is missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
        return 1
    }
    local root
    root=$(cd "$dir" && pwd -P)
    local files
    files=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
        grep -F "$root/" | grep -vF "$root/build" | sort -u)
    [ -z "$files" ] && return 0
    local database=$build args=()
    mapfile -t args < <(tidy_arguments "$kind")
    if [ "$kind" = dos ]; then
        database=$(mktemp -d)
        # shellcheck disable=SC2064  # the folder is known now
        trap "rm -rf '$database'" RETURN
        sed -E 's/ -(fno-tree-loop-distribute-patterns|finline-limit=[0-9]+)//g' \
            "$build/compile_commands.json" >"$database/compile_commands.json"
    fi
    # clang-tidy prints its summary lines on standard error; the findings come on standard output.
    local out
    out=$(xargs -r -n 4 -P "$(nproc)" clang-tidy -p "$database" --quiet "${args[@]}" \
        <<<"$files" 2>/dev/null) || {
        printf '%s\n' "$out" | grep -E 'warning:|error:' -A 3 >&2 || printf '%s\n' "$out" >&2
        return 1
    }
}

# A line that declares with extern (a variable or a function, ending in ';'), or a function
# declared inside an extern "C" { } block. Comments and strings are blanked first.
check_extern() {  # check_extern DIR FILE...
    local dir=$1
    shift
    [ $# -eq 0 ] && return 0
    (cd "$dir" && awk '
        FNR == 1 { depth = 0; block = -1; incomment = 0 }
        {
            line = $0
            if (incomment) { if (sub(/.*\*\//, "", line)) incomment = 0; else next }
            gsub(/\/\*[^*]*\*\//, "", line)
            if (sub(/\/\*.*/, "", line)) incomment = 1
            sub(/\/\/.*/, "", line)
            linkage = line ~ /extern[ \t]+"C"[ \t]*\{[ \t]*$/
            gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
            bad = 0
            if (!linkage && line ~ /(^|[^A-Za-z0-9_])extern([^A-Za-z0-9_]|$)/ && line ~ /;[ \t]*$/) bad = 1
            if (block >= 0 && depth == block + 1 && line ~ /\)[ \t]*(noexcept)?[ \t]*;[ \t]*$/) bad = 1
            if (bad) { printf "%s:%d: extern declaration in a source file: %s\n", FILENAME, FNR, $0; found = 1 }
            opens = gsub(/\{/, "{", line); closes = gsub(/\}/, "}", line)
            if (linkage) block = depth
            depth += opens - closes
            if (block >= 0 && depth <= block) block = -1
        }
        END { exit found }' "$@")
}

check_inside() {  # check_inside DIR FILE...
    local dir=$1 file found=0
    shift
    for file in "$@"; do
        case $file in platform/vpc/* | tests/*) continue ;; esac
        if grep -n '^#include "platform/vpc/machine.h"' "$dir/$file" | sed "s|^|$file:|" | grep .; then
            found=1
        fi
    done
    [ "$found" = 0 ] || echo "machine.h is the virtual PC's inside: a backend includes backend.h, a DOS layer dos_layer.h"
    return "$found"
}

# The anchors a Markdown file's headings give, as GitHub makes them: lower case, punctuation
# dropped, spaces as hyphens.
anchors() {  # anchors FILE
    sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | tr '[:upper:]' '[:lower:]' |
        sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# Every link of the guide and the design notes leads somewhere: a relative link to a file of the
# tree (and to a heading of it, when it names one), and every path in backquotes that starts with
# one of the tree's folders names a file or folder there (a program built from a source of that
# name counts; NAME, <...>, * and ${...} are placeholders). tests/fuzz/findings/ is made by the
# fuzzer when it finds something.
check_docs() {  # check_docs DIR FILE...
    local dir=$1
    shift
    local found=0 file link path target anchor
    for file in "$@"; do
        local base
        base=$(dirname "$file")
        while IFS= read -r link; do
            case $link in http://* | https://* | mailto:*) continue ;; esac
            path=${link%%#*} anchor=
            [ "$path" != "$link" ] && anchor=${link#*#}
            if [ -z "$path" ]; then target=$file; else target=$base/$path; fi
            if [ ! -e "$dir/$target" ]; then
                echo "$file: link to $link: no such file" >&2
                found=1
            elif [ -n "$anchor" ] && ! anchors "$dir/$target" | grep -qxF -- "$anchor"; then
                echo "$file: link to $link: no such heading in $target" >&2
                found=1
            fi
        done < <(grep -oE '\]\([^) ]+\)' "$dir/$file" | sed 's/^](//; s/)$//')
        while IFS= read -r path; do
            case $path in *NAME* | *'<'* | *'*'* | *'${'* | tests/fuzz/findings/) continue ;; esac
            path=${path%/}
            if [ ! -e "$dir/$path" ] && ! compgen -G "$dir/$path.*" >/dev/null; then
                echo "$file: names $path, which the tree does not have" >&2
                found=1
            fi
        done < <(grep -oE '`(driver|picture|mesh|display|platform|tools|tests|bench|docs|packaging|cmake)/[^` ]*`' "$dir/$file" |
            tr -d '`' | sort -u)
    done
    return "$found"
}

# The packages of setup.sh's RUN_PACKAGES="..." (one line or several) and of the README's
# first "sudo apt install" line (continued with backslashes) that installs packages by name,
# one a line, sorted.
check_packages() {  # check_packages DIR
    local dir=$1 setup readme
    setup=$(awk '/^RUN_PACKAGES="/ { on = 1; sub(/^RUN_PACKAGES="/, "") }
        on { if (sub(/".*/, "")) { print; exit } print }' "$dir/setup.sh" |
        tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
    readme=$(awk '{ if (sub(/\\$/, "")) { line = line $0; next } print line $0; line = "" }' \
        "$dir/README.md" | grep -E '^[[:space:]]*sudo apt install ' | grep -vE 'install +\./' |
        head -n 1 | sed 's/#.*//; s/.*apt install //' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
    [ -n "$setup" ] || { echo "lint: no RUN_PACKAGES in $dir/setup.sh" >&2; return 1; }
    [ -n "$readme" ] || { echo "lint: no apt install line in $dir/README.md" >&2; return 1; }
    local lacks extra
    lacks=$(comm -23 <(echo "$setup") <(echo "$readme") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$setup") <(echo "$readme") | tr '\n' ' ')
    [ -z "$lacks" ] || echo "README.md's apt line lacks what setup.sh builds with: $lacks" >&2
    [ -z "$extra" ] || echo "README.md's apt line has what setup.sh does not install: $extra" >&2
    [ -z "$lacks$extra" ]
}

selftest() {
    local t
    t=$(mktemp -d)
    trap 'rm -rf "$t"' RETURN
    cp "$(dirname "$0")/../../.clang-format" "$(dirname "$0")/../../.clang-tidy" "$t/"
    printf 'int f(int a){return a;}\n' >"$t/bad_format.cpp"
    printf 'int f(int a) {\n    return a;\n}\n' >"$t/good_format.cpp"
    printf '#!/bin/sh\nrm -rf $1/*\n' >"$t/bad.sh"
    printf '#!/bin/sh\nrm -rf "${1:?}"/*\n' >"$t/good.sh"
    printf 'extern int counter;\nint f() { return counter; }\n' >"$t/bad_extern.cpp"
    printf 'extern "C" {\nvoid g(int x);\n}\n' >"$t/bad_block.cpp"
    printf 'extern "C" int h(int x) {\n    return x; // extern int no;\n}\nextern "C" {\nint k() { return 0; }\n}\nconst char* s = "extern int;";\n' \
        >"$t/good_extern.cpp"
    mkdir -p "$t/platform/vpc" "$t/platform/web"
    printf '#include "platform/vpc/machine.h"\n' >"$t/platform/web/bad_inside.cpp"
    printf '#include "platform/vpc/machine.h"\n' >"$t/platform/vpc/good_inside.cpp"
    printf '#include <cstdint>\nint f(int n) {\n    int s = 0;\n    for (uint8_t i = 0; i < n; ++i) s += i;\n    return s;\n}\n' >"$t/bad_tidy.cpp"
    printf '#include <cstdint>\nint f(int n) {\n    int s = 0;\n    for (int i = 0; i < n; ++i) s += i;\n    return s;\n}\n' >"$t/good_tidy.cpp"
    mkdir -p "$t/packages-good" "$t/packages-bad"
    printf 'RUN_PACKAGES="cmake zlib1g-dev\n  libavcodec-dev"\nWEB="nodejs"\n' >"$t/packages-good/setup.sh"
    cp "$t/packages-good/setup.sh" "$t/packages-bad/setup.sh"
    printf '    sudo apt install zlib1g-dev cmake \\\n        libavcodec-dev   # note\n    sudo apt install ./k.deb\n' \
        >"$t/packages-good/README.md"
    printf '    sudo apt install cmake zlib1g-dev\n' >"$t/packages-bad/README.md"
    local failures=0
    expect() {  # expect pass|fail WHAT COMMAND...
        local want=$1 what=$2
        shift 2
        local got=pass
        "$@" >/dev/null 2>&1 || got=fail
        if [ "$got" != "$want" ]; then
            echo "lint selftest: $what: expected $want, got $got" >&2
            failures=$((failures + 1))
        fi
    }
    expect fail "format, badly formatted" check_format "$t" bad_format.cpp
    expect pass "format, well formatted" check_format "$t" good_format.cpp
    expect fail "shell, unquoted rm" check_shell "$t" bad.sh
    expect pass "shell, quoted rm" check_shell "$t" good.sh
    expect fail "extern, a variable" check_extern "$t" bad_extern.cpp
    expect fail "extern, a block of declarations" check_extern "$t" bad_block.cpp
    expect pass "extern, definitions" check_extern "$t" good_extern.cpp
    expect fail "inside, machine.h in a backend" check_inside "$t" platform/web/bad_inside.cpp
    expect pass "inside, machine.h in the virtual PC" check_inside "$t" platform/vpc/good_inside.cpp
    for kind in bad good; do
        mkdir -p "$t/build-$kind"
        printf '[\n{\n  "directory": "%s",\n  "command": "c++ -std=c++20 -c %s",\n  "file": "%s"\n}\n]\n' \
            "$t" "$t/${kind}_tidy.cpp" "$t/${kind}_tidy.cpp" >"$t/build-$kind/compile_commands.json"
    done
    expect fail "tidy, a loop counter narrower than its bound" check_tidy "$t" "$t/build-bad"
    expect pass "tidy, a loop counter as wide as its bound" check_tidy "$t" "$t/build-good"
    # The same finding in a header of the tree's own (the header filter must see it), in a file
    # compiled only for Windows (windows.h, mingw-w64's headers) and in one compiled only for DOS
    # (g++ -m16 with its GCC-only flags): each fails, and each passes without it.
    local tree=$t/tree
    mkdir -p "$tree/platform/dos" "$tree/platform/win32" "$tree/build-host" "$tree/build-windows" \
        "$tree/build-dos"
    cp "$t/.clang-tidy" "$tree/"
    local loop='for (uint8_t i = 0; i < n; ++i) s += i;'
    printf '#include <cstdint>\ninline int f(int n) {\n    int s = 0;\n    %s\n    return s;\n}\n' \
        "$loop" >"$tree/platform/loop.h"
    printf '#include "platform/loop.h"\nint g() { return f(3); }\n' >"$tree/platform/uses.cpp"
    printf '#include <windows.h>\n#include <cstdint>\nint w(int n) {\n    int s = 0;\n    %s\n    return s + static_cast<int>(GetLastError());\n}\n' \
        "$loop" >"$tree/platform/win32/only.cpp"
    printf '#include <stdint.h>\nint d(int n) {\n    int s = 0;\n    %s\n    return s;\n}\n' \
        "$loop" >"$tree/platform/dos/only.cpp"
    database() {  # database BUILD COMPILER FLAGS FILE
        printf '[\n{\n  "directory": "%s",\n  "command": "%s %s -I%s -c %s",\n  "file": "%s"\n}\n]\n' \
            "$tree" "$2" "$3" "$tree" "$tree/$4" "$tree/$4" >"$tree/$1/compile_commands.json"
    }
    database build-host c++ -std=c++20 platform/uses.cpp
    database build-windows x86_64-w64-mingw32-g++-posix -std=c++20 platform/win32/only.cpp
    database build-dos g++ "-m16 -march=i386 -ffreestanding -fno-tree-loop-distribute-patterns -finline-limit=1000 -fno-threadsafe-statics -std=c++20" \
        platform/dos/only.cpp
    expect fail "tidy, a finding in a header" check_tidy "$tree" "$tree/build-host"
    expect fail "tidy, a finding in a Windows-only file" check_tidy "$tree" "$tree/build-windows" windows
    expect fail "tidy, a finding in a DOS-only file" check_tidy "$tree" "$tree/build-dos" dos
    sed -i 's/uint8_t i/int i/' "$tree/platform/loop.h" "$tree/platform/win32/only.cpp" \
        "$tree/platform/dos/only.cpp"
    expect pass "tidy, the header put right" check_tidy "$tree" "$tree/build-host"
    expect pass "tidy, the Windows-only file put right" check_tidy "$tree" "$tree/build-windows" windows
    expect pass "tidy, the DOS-only file put right" check_tidy "$tree" "$tree/build-dos" dos
    mkdir -p "$t/docs" "$t/tools"
    printf '# Kulvo\n\n## The web page\n\nSee [the notes](docs/notes.md#the-start) and `tools/real.cpp`.\n' \
        >"$t/README.md"
    printf '# Notes\n\n## The start\n\nBack to [the page](../README.md#the-web-page).\n' >"$t/docs/notes.md"
    : >"$t/tools/real.cpp"
    expect pass "docs, every link and path there" check_docs "$t" README.md docs/notes.md
    printf 'A [lost link](docs/gone.md).\n' >"$t/docs/bad_link.md"
    printf 'A [lost heading](../README.md#the-window).\n' >"$t/docs/bad_anchor.md"
    printf 'The scaler is in `tools/scale.cpp`.\n' >"$t/docs/bad_path.md"
    expect fail "docs, a link to a missing file" check_docs "$t" docs/bad_link.md
    expect fail "docs, a link to a missing heading" check_docs "$t" docs/bad_anchor.md
    expect fail "docs, a path the tree does not have" check_docs "$t" docs/bad_path.md
    expect fail "packages, the README's line lacks one" check_packages "$t/packages-bad"
    expect pass "packages, the same in another order" check_packages "$t/packages-good"
    [ "$failures" -eq 0 ] && echo "lint selftest: every check fails on its violation"
    return "$failures"
}

case "${1:-}" in
    format)
        mapfile -t files < <(sources "$2" '*.cpp' '*.h' '*.c')
        check_format "$2" "${files[@]}"
        ;;
    shell)
        mapfile -t files < <(sources "$2" '*.sh' setup.sh .ci/run)
        check_shell "$2" "${files[@]}"
        ;;
    tidy) check_tidy "$2" "$3" "${4:-host}" ;;
    extern)
        mapfile -t files < <(sources "$2" '*.cpp' '*.c')
        check_extern "$2" "${files[@]}"
        ;;
    inside)
        mapfile -t files < <(sources "$2" '*.cpp' '*.h')
        check_inside "$2" "${files[@]}"
        ;;
    docs)
        mapfile -t files < <(sources "$2" README.md HACKING.md 'docs/*.md')
        check_docs "$2" "${files[@]}"
        ;;
    packages) check_packages "$2" ;;
    selftest) selftest ;;
    *)
        echo "usage: $0 format|shell|extern|inside|docs|packages SOURCE_DIR | tidy SOURCE_DIR BUILD_DIR [KIND] | selftest" >&2
        exit 2
        ;;
esac

#!/usr/bin/env bash
# The checks every change must pass, run by the test command:
#   lint.sh format   SOURCE_DIR            every C and C++ file as the checked-in .clang-format has it
#   lint.sh shell    SOURCE_DIR            shellcheck at warning level on every shell script
#   lint.sh tidy     SOURCE_DIR BUILD_DIR  clang-tidy with the checked-in .clang-tidy over the
#                                          build's compile_commands.json
#   lint.sh extern   SOURCE_DIR            no extern declaration in a .cpp or .c file (they
#                                          belong in headers; extern "C" definitions are fine)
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

# Every translation unit of the source tree that the build compiles, checked four at a time.
check_tidy() {  # check_tidy DIR BUILD_DIR
    local dir=$1 build=$2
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
    # clang-tidy prints its summary lines on standard error; the findings come on standard output.
    local out
    out=$(xargs -r -n 4 -P "$(nproc)" clang-tidy -p "$build" --quiet <<<"$files" 2>/dev/null) || {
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
    for kind in bad good; do
        mkdir -p "$t/build-$kind"
        printf '[\n{\n  "directory": "%s",\n  "command": "c++ -std=c++20 -c %s",\n  "file": "%s"\n}\n]\n' \
            "$t" "$t/${kind}_tidy.cpp" "$t/${kind}_tidy.cpp" >"$t/build-$kind/compile_commands.json"
    done
    expect fail "tidy, a loop counter narrower than its bound" check_tidy "$t" "$t/build-bad"
    expect pass "tidy, a loop counter as wide as its bound" check_tidy "$t" "$t/build-good"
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
    tidy) check_tidy "$2" "$3" ;;
    extern)
        mapfile -t files < <(sources "$2" '*.cpp' '*.c')
        check_extern "$2" "${files[@]}"
        ;;
    packages) check_packages "$2" ;;
    selftest) selftest ;;
    *)
        echo "usage: $0 format|shell|extern|packages SOURCE_DIR | tidy SOURCE_DIR BUILD_DIR | selftest" >&2
        exit 2
        ;;
esac

#!/usr/bin/env bash
# Builds the intro as DOS programs: OUT/KULVO.EXE, and OUT/KCAPTURE.EXE, the same program that
# also saves a chosen frame and the text screen (for the tests). The title picture is appended
# to each and its offset written into the program's picture offset slot.
#   platform/dos/build.sh OUT TITLE.GIF KULVO-ATTACH [CONTACT]
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 OUT TITLE.GIF KULVO-ATTACH [CONTACT]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$1
title=$2
attach=$3
contact=${4:-kulvo2@bbs.test}
for tool in g++ nasm ld; do
    command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing" >&2; exit 1; }
done
# The objects of an earlier build go first: what is there afterwards is exactly this build's
# (the instruction test disassembles every object in it).
mkdir -p "$out/obj"
rm -f "$out/obj/"*.o

# KULVO_DOS_OPT: the optimisation flags, -O2 unless given (words split on spaces).
read -ra opt <<<"${KULVO_DOS_OPT:--O2}"
flags=(-std=c++20 -m16 -march=i386 "${opt[@]}" -ffreestanding -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector
       -fno-threadsafe-statics -fno-builtin -fno-tree-loop-distribute-patterns -fno-common
       -Wall -Wextra -Wpedantic -Wshadow -Werror
       "-DKULVO_CONTACT=\"$contact\"" "-DKULVO_VERSION=\"dos\"" -I"$root" -I"$here")

sources=("$root"/driver/*.cpp "$root"/display/*.cpp "$root"/mesh/*.cpp "$root"/picture/*.cpp
         "$here"/runtime.cpp)
objects=()
pids=()
compile() {  # compile SOURCE OBJECT [flags...]
    local source=$1 object=$2
    shift 2
    g++ "${flags[@]}" "$@" -c "$source" -o "$object" &
    pids+=($!)
    objects+=("$object")
}
# The files whose loops draw every frame: their small functions are inlined into the loops
# that call them, since on the target a call with its argument pushes and the reloads after it
# costs about as much as the work it does (the sort's file would grow by 18 KB for nothing).
frame_files=" fill transform warp "
for s in "${sources[@]}"; do
    name=$(basename "$s" .cpp)
    if [[ $frame_files == *" $name "* ]]; then
        compile "$s" "$out/obj/$name.o" -finline-limit=1000
    else
        compile "$s" "$out/obj/$name.o"
    fi
done
compile "$here/pc_dos.cpp" "$out/obj/pc_dos.o"
compile "$here/no_hooks.cpp" "$out/obj/no_hooks.o"
compile "$here/capture.cpp" "$out/obj/capture.o"
nasm -f elf32 -o "$out/obj/start.o" "$here/start.asm"
nasm -f elf32 -o "$out/obj/column.o" "$here/column.asm"
nasm -f elf32 -o "$out/obj/rows.o" "$here/rows.asm"
for p in "${pids[@]}"; do wait "$p"; done

common=()
for o in "${objects[@]}"; do
    case $o in
        */no_hooks.o | */capture.o) ;;
        *) common+=("$o") ;;
    esac
done
link() {  # link EXE objects...
    local exe=$1
    shift
    ld -m elf_i386 -T "$here/kulvo.ld" -nostdlib --gc-sections -Map "$exe.map" -o "$exe.tmp" \
        "$out/obj/start.o" "$out/obj/column.o" "$out/obj/rows.o" "$@"
    "$attach" "$exe.tmp" "$title"
    mv -f "$exe.tmp" "$exe"
}
# The two programs differ only in the file of hooks each links (platform/dos/dos.h).
link "$out/KULVO.EXE" "${common[@]}" "$out/obj/no_hooks.o"
link "$out/KCAPTURE.EXE" "${common[@]}" "$out/obj/capture.o"

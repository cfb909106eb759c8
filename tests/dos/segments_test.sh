#!/usr/bin/env bash
# The DOS build reaches its heap blocks as real mode and virtual 8086 mode allow: every
# segment is 64 KB, so an offset above FFFFh faults. Every object, disassembled as 16-bit
# code, must hold:
# - no memory operand through ES, FS or GS with a 32-bit address (a base or index register
#   Exx, or an addr32 prefix): those segment registers hold heap blocks' segments, reached with
#   16-bit addresses, which cannot pass FFFFh. A routine named with --bounded may keep such an
#   operand: its offsets are shown below 65,536 where the routine is written (rows.asm).
# - no load of a segment register (MOV or POP into ES, FS, GS, DS or SS) in a routine named
#   with --per-call: the routines called once for a column or a triangle reach the blocks their
#   caller has loaded, once per frame or routine, instead of loading them on every call.
#   tests/dos/segments_test.sh OBJECT-DIR [--bounded ROUTINE]... [--per-call ROUTINE]...
set -euo pipefail
dir=${1:?usage: $0 OBJECT-DIR [--bounded ROUTINE]... [--per-call ROUTINE]...}
shift
bounded=" "
percall=" "
while [ $# -gt 0 ]; do
    case $1 in
        --bounded) bounded+="${2:?--bounded needs a routine} " ;;
        --per-call) percall+="${2:?--per-call needs a routine} " ;;
        *) echo "segments_test: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
command -v objdump >/dev/null || { echo "segments_test: objdump is missing" >&2; exit 1; }
shopt -s nullglob
objects=("$dir"/*.o)
[ ${#objects[@]} -gt 0 ] || { echo "segments_test: no objects in $dir" >&2; exit 1; }
failed=0
seen=" "
for o in "${objects[@]}"; do
    # Lines "address:<TAB>bytes<TAB>mnemonic operands"; the routine from the "<name>:" lines,
    # each also reported as "routine NAME".
    out=$(objdump -d -M i8086 "$o" | awk -v bounded="$bounded" -v percall="$percall" '
        /^[0-9a-f]+ <.*>:$/ {
            routine = $2; gsub(/[<>:]/, "", routine); sub(/\..*/, "", routine)
            print "routine " routine
            next
        }
        {
            n = split($0, part, "\t")
            if (n < 3) next
            insn = part[3]
            far32 = insn ~ /%[efg]s:[^,]*\((%e|,%e)/ || (insn ~ /addr32/ && insn ~ /%[efg]s:/)
            if (far32 && index(bounded, " " routine " ") == 0) {
                print "32-bit address through a heap segment in " routine ": " $0
            }
            if (index(percall, " " routine " ") > 0 &&
                (insn ~ /^mov[lw]? +[^,]*,%[defgs]s$/ || insn ~ /^pop[lw]? +%[defgs]s$/)) {
                print "segment load in per-call routine " routine ": " $0
            }
        }')
    seen+="$(sed -n 's/^routine //p' <<<"$out" | tr '\n' ' ')"
    found=$(grep -v '^routine ' <<<"$out" || true)
    if [ -n "$found" ]; then
        echo "$(basename "$o"):"
        echo "$found"
        failed=1
    fi
done
# A routine named but found nowhere would pass its rule unseen.
for r in $bounded $percall; do
    if [[ " $seen " != *" $r "* ]]; then
        echo "segments_test: routine $r is in no object"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "segments_test: ${#objects[@]} objects, heap segments with 16-bit addresses only"
exit "$failed"

#!/usr/bin/env bash
# Every object of the DOS build, disassembled as 16-bit code, holds no floating-point (x87)
# instruction and no protected-mode one: the program runs on a 386 without a coprocessor.
# x87: opcodes D8h to DFh, and 9Bh (WAIT), after any prefixes; a prefix byte that objdump
# prints on a line of its own (a lone "fs") is no instruction. Protected mode: LGDT, LIDT,
# LMSW, a move to CR0.
#   tests/dos/instructions_test.sh OBJECT-DIR
set -euo pipefail
dir=${1:?usage: $0 OBJECT-DIR}
command -v objdump >/dev/null || { echo "instructions_test: objdump is missing" >&2; exit 1; }
shopt -s nullglob
objects=("$dir"/*.o)
[ ${#objects[@]} -gt 0 ] || { echo "instructions_test: no objects in $dir" >&2; exit 1; }
failed=0
for o in "${objects[@]}"; do
    # Lines "address:<TAB>bytes<TAB>mnemonic operands"; the routine from the "<name>:" lines.
    found=$(objdump -d -M i8086 "$o" | awk '
        /^[0-9a-f]+ <.*>:$/ { routine = $2; gsub(/[<>:]/, "", routine); sub(/\..*/, "", routine); next }
        {
            n = split($0, part, "\t")
            if (n < 3) next
            split(part[2], bytes, " ")
            k = 1
            while (bytes[k] ~ /^(26|2e|36|3e|64|65|66|67|f0|f2|f3)$/) k++
            insn = part[3]
            if (bytes[k] == "") next
            if (bytes[k] ~ /^(d[89a-f]|9b)$/) {
                print "x87 in " routine ": " $0; next
            }
            if (insn ~ /^(lgdt|lidt|lmsw)/ || insn ~ /^mov[lw]? +[^,]*,%cr0/) {
                print "protected mode in " routine ": " $0
            }
        }')
    if [ -n "$found" ]; then
        echo "$(basename "$o"):"
        echo "$found"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "instructions_test: ${#objects[@]} objects, no x87 and no protected-mode instruction"
exit "$failed"

#!/usr/bin/env bash
# No object of a DOS program lies at offset 0 of its data segment, where a null pointer points:
# there the linker script keeps a word of its own (__null_guard, kulvo.ld). Read from the
# link maps: no input section with bytes, and no symbol but the guard, at address 0 of the
# data segment's sections (.rodata, .data, .bss).
#   tests/dos/null_offset_test.sh MAP...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 MAP..." >&2; exit 2; }
status=0
for map in "$@"; do
    [ -s "$map" ] || { echo "no link map $map" >&2; exit 1; }
    found=$(awk '
        /^\.(rodata|data|bss)[ \t]/ { inside = 1; next }
        /^\.[A-Za-z_]/ || /^\/DISCARD\// { inside = 0 }
        !inside { next }
        # An input section: " .name  0xADDRESS  0xSIZE  object".
        $1 ~ /^\./ && $2 ~ /^0x0+$/ && $3 ~ /^0x/ && $3 !~ /^0x0+$/ { print; next }
        # A symbol: "  0xADDRESS  name" (assignments, "name = .", aside).
        $1 ~ /^0x0+$/ && NF == 2 && $2 != "__null_guard" { print }
    ' "$map")
    if [ -n "$found" ]; then
        echo "$map: at offset 0 of the data segment:" >&2
        echo "$found" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "nothing but the guard at DS:0 in $#" "map(s)"
exit $status

; The mesh fill's runs down the rows of one part of a triangle: on each row, the columns from
; the integer part of the left edge up to just before that of the right edge, both edges 16.16
; values that step by their slopes from row to row.
;
; On the target every instruction costs about the same and a repeated store one step a
; repetition, so a row is a dozen instructions around its stores: the two ends, the run, the
; three steps. The caller has worked out which edge is left over all these rows, so no row
; compares them. A run of 4 bytes or more stores its last dword first and then dwords from its
; start, the last of which may overlap it; a shorter one is stored byte by byte.
;
; FillRunRows, called with a 32-bit near call:
;   EAX  the colour in all four bytes       ECX  rows, at least 1
;   EBX  the left edge, 16.16               EDX  the right edge, 16.16 (one past the run)
;   ESI  the first row's start (a data segment offset)
;   EDI  the address of the left slope, the right slope after it
; Every run holds 1 to 320 bytes. Changes EBX, ECX, EDX, ESI, EDI and the flags; keeps EAX,
; EBP and the segment registers.

bits 16
cpu 386

global FillRunRows

ROW_BYTES equ 320

section .text
FillRunRows:
    push ebp
    push ecx                    ; [esp + 8]: the rows still to go
    push dword [edi + 4]        ; [esp + 4]: the right slope
    push dword [edi]            ; [esp]: the left slope
.row:
    mov edi, ebx
    sar edi, 16
    mov ecx, edx
    sar ecx, 16
    sub ecx, edi
    add edi, esi
    cmp ecx, 4
    jb .short
    mov [edi + ecx - 4], eax
    shr ecx, 2
    a32 rep stosd
.next:
    add ebx, [esp]
    add edx, [esp + 4]
    add esi, ROW_BYTES
    dec dword [esp + 8]
    jnz .row
    add esp, 8
    pop ecx
    pop ebp
    o32 ret
.short:
    a32 rep stosb
    jmp .next

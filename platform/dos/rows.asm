; The mesh fill's runs down the rows of one part of a triangle: on each row, the columns from
; the integer part of the smaller of two 16.16 edges to that of the greater, the edges stepping
; by their slopes from row to row.
;
; On the target every instruction costs about the same and a repeated store one step a
; repetition, so a row is about a dozen instructions around its stores. Both edges are straight
; over the rows, so their difference is too: when it has the same sign on the first row and the
; last, one edge is left on every row between, found once before the rows rather than on each.
; Only where the edges cross (rarely, near a corner) does every row compare them. A run of
; 4 bytes or more stores its last dword first and then dwords from its start, the last of which
; may overlap it; a shorter one is stored byte by byte.
;
; FillRunRows, called with a 32-bit near call:
;   EAX  the colour in all four bytes       ECX  rows, at least 1
;   EBX  the first edge, 16.16              EDX  the second edge, 16.16
;   ESI  the first row's start (a data segment offset)
;   EDI  the address of the first edge's slope, the second's after it
; Every edge's integer part lies within 0 to 319. Changes EBX, ECX, EDX, ESI, EDI and the
; flags; keeps EAX, EBP and the segment registers.

bits 16
cpu 386

global FillRunRows

ROW_BYTES equ 320

section .text
FillRunRows:
    push ebp
    push ecx                    ; [esp + 8]: the rows still to go
    push dword [edi + 4]        ; [esp + 4]: the second slope
    push dword [edi]            ; [esp]: the first slope
    ; The difference of the edges on the first row (EDI) and on the last (EBP).
    mov ebp, [esp]
    sub ebp, [esp + 4]
    lea edi, [ecx - 1]
    imul ebp, edi
    mov edi, ebx
    sub edi, edx
    add ebp, edi
    test edi, edi
    jg .firstGreater
    test ebp, ebp
    jg .compare
    jmp .ordered
.firstGreater:
    test ebp, ebp
    jl .compare
    ; The second edge is left throughout: the edges and their slopes change places.
    xchg ebx, edx
    mov edi, [esp]
    xchg edi, [esp + 4]
    mov [esp], edi
.ordered:
    ; EBX left, EDX right, one column on so that the difference is the run's length.
    add edx, 0x10000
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
.done:
    add esp, 8
    pop ecx
    pop ebp
    o32 ret
.short:
    a32 rep stosb
    jmp .next

; The edges cross: each row takes the smaller as its left end.
.compare:
    mov edi, ebx
    mov ecx, edx
    cmp edi, ecx
    jle .pair
    xchg edi, ecx
.pair:
    sar edi, 16
    sar ecx, 16
    sub ecx, edi
    inc ecx
    add edi, esi
    cmp ecx, 4
    jb .compareShort
    mov [edi + ecx - 4], eax
    shr ecx, 2
    a32 rep stosd
.compareNext:
    add ebx, [esp]
    add edx, [esp + 4]
    add esi, ROW_BYTES
    dec dword [esp + 8]
    jnz .compare
    jmp .done
.compareShort:
    a32 rep stosb
    jmp .compareNext

; The mesh fill on the target: the runs down the rows of one part of a triangle (on each row,
; the columns from the integer part of the smaller of two 16.16 edges to that of the greater,
; the edges stepping by their slopes from row to row), and the whole fill of a triangle that
; lies on the screen.
;
; On the target every instruction costs about the same and a repeated store one step a
; repetition, so a row is about a dozen instructions around its stores. Both edges are straight
; over the rows, so their difference is too: when it has the same sign on the first row and the
; last, one edge is left on every row between, found once before the rows rather than on each.
; Only where the edges cross (rarely, near a corner) does every row compare them. A run of
; 4 bytes or more stores its last dword first and then dwords from its start, the last of which
; may overlap it; a shorter one is stored byte by byte.
;
; The screen is written through ES, which the caller loads with the screen's segment for the
; call. The repeated stores use 16-bit addresses (DI, CX); the one store of a run's last dword
; takes EDI + ECX - 4 as a 32-bit address, which stays below 65,536: ESI holds the row's
; offset in the screen's segment with its upper half clear (at most 16 + 199 * 320, the row
; start of the last row of a screen placed 16 bytes into its segment), EDI that plus a column
; below 320, ECX the run's length up to 320, so the dword ends by 64,016 at the most.
;
; FillRunRows, called with a 32-bit near call:
;   EAX  the colour in all four bytes       ECX  rows, at least 1
;   EBX  the first edge, 16.16              EDX  the second edge, 16.16
;   ESI  the first row's offset in ES (upper half clear)
;   EDI  the address of the first edge's slope, the second's after it (in the data segment)
; Every edge's integer part lies within 0 to 319. Leaves ESI at the start of the row after the
; last. Changes EBX, ECX, EDX, EDI and the flags; keeps EAX, EBP and the segment registers.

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
    ; EBX left, EDX right, one column on so that the difference is the run's length. EBP holds
    ; the left edge's slope for the rows.
    add edx, 0x10000
    mov ebp, [esp]
.row:
    mov edi, ebx
    sar edi, 16
    mov ecx, edx
    sar ecx, 16
    sub ecx, edi
    add edi, esi
    cmp ecx, 4
    jb .short
    mov [es:edi + ecx - 4], eax
    shr ecx, 2
    rep stosd
.next:
    add ebx, ebp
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
    rep stosb
    jmp .next

; The edges cross: each row takes the smaller as its left end. EBP holds the first edge's slope.
.compare:
    mov ebp, [esp]
.compareRow:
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
    mov [es:edi + ecx - 4], eax
    shr ecx, 2
    rep stosd
.compareNext:
    add ebx, ebp
    add edx, [esp + 4]
    add esi, ROW_BYTES
    dec dword [esp + 8]
    jnz .compareRow
    jmp .done
.compareShort:
    rep stosb
    jmp .compareNext

; FillTriangleOnScreen: the whole fill of a triangle whose three points lie on the screen and
; on more than one row, as nearly every face of the mesh does, with the fill's own steps: the
; points ordered by row (exchanged only where the first's row is strictly greater), slopes of
; 16.16 column differences truncated toward zero, e1 along A to C, e2 along A to B (from B at a
; flat top) and on along B to C, each edge carrying the half that rounds it, the rows and
; columns taken into DrawnBox. Any other triangle is left alone, for the general fill.
;
; Called with a 32-bit near call:
;   EAX, EBX, ECX  the three points, each its row in the upper half and its column in the lower
;   EDX  the colour in all four bytes       ESI  the screen's first byte's offset in ES
; ES holds the screen's segment, loaded by the caller.
; Returns EAX = 1 when it filled the triangle, 0 when it did nothing. Changes EBX, ECX, EDX,
; ESI, EDI and the flags; keeps EBP and the segment registers.

extern DrawnBox
global FillTriangleOnScreen

; Exchanges two points when the first one's row is strictly greater.
%macro ORDER_BY_ROW 2
    mov edi, %1
    mov ebp, %2
    sar edi, 16
    sar ebp, 16
    cmp edi, ebp
    jle %%kept
    xchg %1, %2
%%kept:
%endmacro

LAST_ROW equ 199
LAST_COLUMN equ 319
HALF equ 0x8000

; The frame below the saved EBP, from ESP up.
S_AC1 equ 0                     ; the slopes of part one: A to C, A to B
S_AB equ 4
S_AC2 equ 8                     ; the slopes of part two: A to C, B to C
S_BC equ 12
XA equ 16                       ; the columns, 16.16
XB equ 20
XC equ 24
UPPER equ 28                    ; part one's rows, A to B
E2 equ 32                       ; e2 on row A
YB equ 36
SCREEN equ 40
FILL equ 44
LOCALS equ 40

FillTriangleOnScreen:
    push ebp
    push edx
    push esi
    ORDER_BY_ROW eax, ebx
    ORDER_BY_ROW eax, ecx
    ORDER_BY_ROW ebx, ecx
    ; EDI: row A, EBP: row C.
    mov edi, eax
    sar edi, 16
    js .declined
    mov ebp, ecx
    sar ebp, 16
    cmp ebp, LAST_ROW
    jg .declined
    cmp edi, ebp
    je .declined
    cmp ax, LAST_COLUMN
    ja .declined
    cmp bx, LAST_COLUMN
    ja .declined
    cmp cx, LAST_COLUMN
    ja .declined
    ; The rows and the columns into DrawnBox (top, bottom, left, right).
    cmp [DrawnBox], di
    jle .topKept
    mov [DrawnBox], di
.topKept:
    cmp [DrawnBox + 2], bp
    jge .bottomKept
    mov [DrawnBox + 2], bp
.bottomKept:
    mov dx, ax
    cmp dx, bx
    jle .least
    mov dx, bx
.least:
    cmp dx, cx
    jle .leastOfThree
    mov dx, cx
.leastOfThree:
    cmp [DrawnBox + 4], dx
    jle .leftKept
    mov [DrawnBox + 4], dx
.leftKept:
    mov dx, ax
    cmp dx, bx
    jge .greatest
    mov dx, bx
.greatest:
    cmp dx, cx
    jge .greatestOfThree
    mov dx, cx
.greatestOfThree:
    cmp [DrawnBox + 6], dx
    jge .rightKept
    mov [DrawnBox + 6], dx
.rightKept:
    sub esp, LOCALS
    mov esi, ebx
    sar esi, 16
    mov [esp + YB], esi
    ; The columns in 16.16: shifting the row out leaves the column's 16 bits above 16 zeros.
    shl eax, 16
    shl ebx, 16
    shl ecx, 16
    mov [esp + XA], eax
    mov [esp + XB], ebx
    mov [esp + XC], ecx
    ; slope A to C: row C is below row A.
    mov eax, ecx
    sub eax, [esp + XA]
    cdq
    mov ecx, ebp
    sub ecx, edi
    idiv ecx
    mov [esp + S_AC1], eax
    mov [esp + S_AC2], eax
    ; slope A to B, 0 when they share a row.
    xor eax, eax
    mov ecx, esi
    sub ecx, edi
    jz .slopeAB
    mov eax, ebx
    sub eax, [esp + XA]
    cdq
    idiv ecx
.slopeAB:
    mov [esp + S_AB], eax
    ; slope B to C, 0 when they share a row.
    xor eax, eax
    mov ecx, ebp
    sub ecx, esi
    jz .slopeBC
    mov eax, [esp + XC]
    sub eax, [esp + XB]
    cdq
    idiv ecx
.slopeBC:
    mov [esp + S_BC], eax
    ; Part one: rows A to B. e1 and e2 start at A, e2 at B on a flat top.
    mov ebx, [esp + XA]
    add ebx, HALF
    mov edx, ebx
    cmp edi, esi
    jne .e2
    mov edx, [esp + XB]
    add edx, HALF
.e2:
    mov [esp + E2], edx
    mov ecx, esi
    sub ecx, edi
    inc ecx
    mov [esp + UPPER], ecx
    imul esi, edi, 320
    add si, [esp + SCREEN]
    mov eax, [esp + FILL]
    mov edi, esp
    call dword FillRunRows
    ; Part two: the rows after B to C, ESI at the first of them. e1 goes on along A to C;
    ; e2 is where A to B left it at row B, one step along B to C.
    mov ecx, ebp
    sub ecx, [esp + YB]
    jz .done
    mov ebx, [esp + UPPER]
    imul ebx, [esp + S_AC1]
    add ebx, [esp + XA]
    add ebx, HALF
    mov edx, [esp + UPPER]
    dec edx
    imul edx, [esp + S_AB]
    add edx, [esp + E2]
    add edx, [esp + S_BC]
    lea edi, [esp + S_AC2]
    call dword FillRunRows
.done:
    add esp, LOCALS + 8
    pop ebp
    mov eax, 1
    o32 ret
.declined:
    pop esi
    pop edx
    pop ebp
    xor eax, eax
    o32 ret

; One column of the picture warp: up to 200 pixels down the work screen, each the source byte
; at the integer part of a 16.16 accumulator that grows by a fixed step from row to row.
;
; DOSBox's normal core, like the 386's own timing for the simple forms, costs roughly one
; step per instruction, so the rows are written out 200 times rather than looped over, and
; each row is three instructions: read, store, step. The step is one ADC because the
; accumulator is kept rotated, its fraction in the upper half of EBX and the source offset in
; BX: the fraction's carry out of bit 31 is what the next ADC adds to the offset. To have that
; carry land in the row it belongs to, the fraction starts one step ahead, and the carry of
; that first step is in CF when the first row is read. The source is read through GS, set to
; the source's own paragraph, so that BX alone addresses it with 16-bit offsets.
;
; DrawColumnRows, called with a 32-bit near call:
;   ESI  the source (a data segment offset)     EBX  the accumulator, 16.16
;   EDI  the first pixel (a data segment offset) EDX  the step, 16.16
;   ECX  rows, 1 to 200
; Changes EAX, EBX, ECX, EDX, ESI, EDI and the flags; keeps EBP and the segment registers.

bits 16
cpu 386

global DrawColumnRows

ROWS equ 200
ROW_BYTES equ 320
PIXEL_CODE_BYTES equ 13         ; mov al, [gs:bx] / mov [dword edi + k], al / adc ebx, edx

section .text
DrawColumnRows:
    push ebp
    push gs
    ; GS: the source's paragraph; BX: the source offset within it, plus the index.
    mov ebp, esi
    shr ebp, 4
    mov ax, ds
    add ax, bp
    mov gs, ax
    and esi, 15
    rol ebx, 16
    add bx, si
    rol edx, 16
    ; The last rows pixels of the body are the ones run. Each one's address counts back from
    ; the column's end, so EDI goes there: rows * 320 bytes on.
    imul eax, ecx, ROW_BYTES
    add edi, eax
    imul ecx, ecx, -PIXEL_CODE_BYTES
    add cx, .end
    ; The fraction one step ahead, its carry in CF.
    mov ebp, edx
    xor bp, bp
    add ebx, ebp
    jmp cx
.body:
%assign k 0
%rep ROWS
    mov al, [gs:bx]
    mov [dword edi + (k - ROWS) * ROW_BYTES], al
    adc ebx, edx
%assign k k + 1
%endrep
.end:
    pop gs
    pop ebp
    o32 ret

; The entry arithmetic above relies on every row's code being the same length.
; A negative count below stops the assembly.
times (.end - .body) - ROWS * PIXEL_CODE_BYTES db 0
times ROWS * PIXEL_CODE_BYTES - (.end - .body) db 0

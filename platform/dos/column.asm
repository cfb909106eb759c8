; One column of the picture warp: up to 200 pixels down the work screen, each the source byte
; at the integer part of a 16.16 accumulator that grows by a fixed step from row to row.
;
; DOSBox's normal core, like the 386's own timing for the simple forms, costs roughly one
; step per instruction, so the rows are written out 200 times rather than looped over, and
; each row is three instructions: read, store, step. The step is one ADC because the
; accumulator is kept rotated, its fraction in the upper half of EBX and the source offset in
; BX: the fraction's carry out of bit 31 is what the next ADC adds to the offset. To have that
; carry land in the row it belongs to, the fraction starts one step ahead, and the carry of
; that first step is in CF when the first row is read. The source is read through GS and the
; screen written through FS, both loaded by the caller once for all its columns (ReachSource,
; ReachScreen): only 16-bit offsets address them. The column's offsets wrap modulo 65,536 as
; 16-bit addresses do, so a pixel's address, the column's end plus a negative row distance, is
; the pixel's own offset in the screen's segment whatever the sum passes on the way.
;
; DrawColumnRows, called with a 32-bit near call:
;   SI   the source's offset in GS               EBX  the accumulator, 16.16
;   DI   the first pixel's offset in FS           EDX  the step, 16.16
;   ECX  rows, 1 to 200
; Changes EAX, EBX, ECX, EDX, EDI and the flags; keeps ESI, EBP and the segment registers.

bits 16
cpu 386

global DrawColumnRows

ROWS equ 200
ROW_BYTES equ 320
PIXEL_CODE_BYTES equ 11         ; mov al, [gs:bx] / mov [fs:di + k], al / adc ebx, edx

section .text
DrawColumnRows:
    ; BX: the source offset plus the index.
    rol ebx, 16
    add bx, si
    rol edx, 16
    ; The last rows pixels of the body are the ones run. Each one's address counts back from
    ; the column's end, so DI goes there: rows * 320 bytes on.
    imul eax, ecx, ROW_BYTES
    add di, ax
    imul ecx, ecx, -PIXEL_CODE_BYTES
    add cx, .end
    ; The fraction one step ahead, its carry in CF.
    mov eax, edx
    xor ax, ax
    add ebx, eax
    jmp cx
.body:
%assign k 0
%rep ROWS
    mov al, [gs:bx]
    mov [fs:di + (((k - ROWS) * ROW_BYTES) & 0xFFFF)], al
    adc ebx, edx
%assign k k + 1
%endrep
.end:
    o32 ret

; The entry arithmetic above relies on every row's code being the same length.
; A negative count below stops the assembly.
times (.end - .body) - ROWS * PIXEL_CODE_BYTES db 0
times ROWS * PIXEL_CODE_BYTES - (.end - .body) db 0

; PROBE.COM: what the emulated PC really is, one line on standard output:
;   "FPU=no CPU=386 MODE=v86 LOW=612K UMB=95K" (or FPU=yes, CPU=486+, MODE=real)
; FPU: whether a coprocessor answers FNINIT and FNSTSW (a status word of 0 written over the
; marker; without one the store writes nothing, or a floating bus's ones). CPU: whether the
; flags register takes the alignment check flag (bit 18), which a 386 does not have. MODE:
; SMSW's PE bit, set when DOS runs in virtual 8086 mode under a memory manager's monitor
; (SMSW is allowed there; a DOS program in real mode sees it clear). LOW and UMB: the largest
; free block of conventional memory and of upper memory, in whole KB, with this program's own
; block shrunk to 4 KB (DOS's allocation strategy and upper memory link are put back after).
; With the word SCREEN on its command line it instead copies the 80 x 25 text screen (4,000
; bytes from B800:0000) into SCREEN.BIN, for a program that leaves text there but prints it
; through the BIOS. PROBE.COM HIGH PROGRAM [ARGUMENTS] runs PROGRAM (its name with extension)
; as LOADHIGH does: upper memory linked into DOS's chain and searched first while DOS loads
; it, then the link and the strategy put back; it ends with PROGRAM's exit code (255 when DOS
; could not start it).
bits 16
cpu 386
org 0x100

OWN_PARAGRAPHS equ 256

    mov [own_ss], ss
    mov si, 0x81
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 'S'
    je save_screen
    cmp al, 'H'
    je load_high

    ; The coprocessor.
    fninit
    mov word [status], 0x5A5A
    fnstsw [status]
    mov si, no
    cmp word [status], 0
    jne .fpu
    mov si, yes
.fpu:
    mov di, fpu_text
    call put_pair

    ; The alignment check flag: set it, read the flags back, put them as they were.
    pushfd
    pop eax
    mov ecx, eax
    xor eax, 0x40000
    push eax
    popfd
    pushfd
    pop eax
    push ecx
    popfd
    xor eax, ecx
    mov si, cpu386
    test eax, 0x40000
    jz .cpu
    mov si, cpu486
.cpu:
    mov di, cpu_text
    call put_pair

    ; The machine status word's protection enable bit.
    smsw ax
    mov si, real
    test al, 1
    jz .mode
    mov si, v86
.mode:
    mov di, mode_text
    call put_pair

    ; Memory: this program keeps 4 KB (its stack moved inside them), then asks DOS for more
    ; than there is, once from conventional memory only and once from upper memory only.
    mov sp, OWN_PARAGRAPHS * 16
    mov ah, 0x4A
    mov bx, OWN_PARAGRAPHS
    int 0x21
    call save_allocation
    mov ax, 0x5803
    xor bx, bx
    int 0x21
    call largest
    mov di, low_text
    call put_kb
    mov ax, 0x5803
    mov bx, 1
    int 0x21
    mov bx, 0
    jc .no_umb
    mov ax, 0x5801
    mov bx, 0x40
    int 0x21
    call largest
.no_umb:
    mov di, umb_text
    call put_kb
    call restore_allocation

    mov dx, line
    call put_string
    mov dx, line_end
    call put_string
    mov ax, 0x4C00
    int 0x21

; DOS's allocation strategy and upper memory link, kept and put back.
save_allocation:
    mov ax, 0x5800
    int 0x21
    mov [strategy], ax
    mov ax, 0x5802
    int 0x21
    mov [link], al
    ret

restore_allocation:
    mov ax, 0x5801
    mov bx, [strategy]
    int 0x21
    mov ax, 0x5803
    xor bh, bh
    mov bl, [link]
    int 0x21
    ret

; BX: the largest free block DOS has under the strategy in force, in paragraphs (0 if none).
largest:
    mov ah, 0x48
    mov bx, 0xFFFF
    int 0x21
    jc .done
    ; Granted after all (it cannot be): give it back and say nothing is free.
    mov es, ax
    mov ah, 0x49
    int 0x21
    push cs
    pop es
    xor bx, bx
.done:
    cmp ax, 8
    je .ret
    xor bx, bx
.ret:
    ret

; Appends the text at DI, then the $-ended text at SI, to the line.
put_pair:
    push si
    mov si, di
    call append
    pop si
    ; falls through
append:
    mov di, [line_at]
.copy:
    lodsb
    cmp al, '$'
    je .end
    stosb
    jmp .copy
.end:
    mov [line_at], di
    ret

; Appends the $-ended text at DI, then BX paragraphs as whole KB in decimal and "K".
put_kb:
    push bx
    mov si, di
    call append
    pop ax
    shr ax, 6
    mov bx, 10
    xor cx, cx
.divide:
    xor dx, dx
    div bx
    push dx
    inc cx
    test ax, ax
    jnz .divide
    mov di, [line_at]
.digit:
    pop ax
    add al, '0'
    stosb
    loop .digit
    mov al, 'K'
    stosb
    mov [line_at], di
    ret

put_string:
    mov ah, 0x09
    int 0x21
    ret

; HIGH PROGRAM ARGUMENTS: runs the program as LOADHIGH does (upper memory linked into DOS's
; chain, best fit from upper memory first), puts the link and the strategy back and ends with
; the program's exit code. SI points just past the H.
load_high:
    mov sp, OWN_PARAGRAPHS * 16
    mov ah, 0x4A
    mov bx, OWN_PARAGRAPHS
    int 0x21
.word:
    lodsb
    cmp al, ' '
    ja .word
    dec si
.space:
    lodsb
    cmp al, ' '
    je .space
    dec si
    ; The program's name, ended with a zero; the rest of the line is its command tail.
    mov di, program
.name:
    lodsb
    cmp al, ' '
    jbe .named
    stosb
    jmp .name
.named:
    mov byte [di], 0
    dec si
    mov di, tail + 1
    xor cx, cx
.tail:
    lodsb
    stosb
    cmp al, 13
    je .tailed
    inc cx
    jmp .tail
.tailed:
    mov [tail], cl
    call save_allocation
    mov ax, 0x5803
    mov bx, 1
    int 0x21
    mov ax, 0x5801
    mov bx, 0x80
    int 0x21
    mov [exec_tail + 2], cs
    mov [exec_fcb1 + 2], cs
    mov [exec_fcb2 + 2], cs
    mov ax, 0x4B00
    mov dx, program
    mov bx, exec_block
    int 0x21
    push cs
    pop ds
    push cs
    pop es
    mov ss, [cs:own_ss]
    mov sp, OWN_PARAGRAPHS * 16
    mov byte [code], 0xFF
    jc .restore
    mov ah, 0x4D
    int 0x21
    mov [code], al
.restore:
    call restore_allocation
    mov ah, 0x4C
    mov al, [code]
    int 0x21

save_screen:
    mov ah, 0x3C
    xor cx, cx
    mov dx, screen_name
    int 0x21
    jc .failed
    mov bx, ax
    push ds
    mov ax, 0xB800
    mov ds, ax
    xor dx, dx
    mov cx, 4000
    mov ah, 0x40
    int 0x21
    pop ds
    jc .failed
    cmp ax, 4000
    jne .failed
    mov ah, 0x3E
    int 0x21
    jc .failed
    mov ax, 0x4C00
    int 0x21
.failed:
    mov ax, 0x4C01
    int 0x21

own_ss: dw 0
code: db 0
exec_block: dw 0
exec_tail: dw tail, 0
exec_fcb1: dw fcb, 0
exec_fcb2: dw fcb, 0
fcb: times 37 db 0
program: times 80 db 0
tail: times 130 db 0
status: dw 0
strategy: dw 0
link: db 0
line_at: dw line
fpu_text: db "FPU=$"
cpu_text: db " CPU=$"
mode_text: db " MODE=$"
low_text: db " LOW=$"
umb_text: db " UMB=$"
yes: db "yes$"
no: db "no$"
cpu386: db "386$"
cpu486: db "486+$"
real: db "real$"
v86: db "v86$"
screen_name: db "SCREEN.BIN", 0
line: times 64 db '$'
line_end: db 13, 10, "$"

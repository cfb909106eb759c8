; VECTORS.COM: prints the clock and keyboard vectors and whether the timer runs at its default
; rate, one line: "08=SSSS:OOOO 09=SSSS:OOOO TIMER=DEFAULT" (or TIMER=FAST). Run before and
; after a program, it shows whether that program gave the machine back.
bits 16
cpu 386
org 0x100

    mov ax, 0x3508
    int 0x21
    mov di, line + 3
    call put_vector
    mov ax, 0x3509
    int 0x21
    mov di, line + 16
    call put_vector

    ; Channel 0 counts down from its divisor: at the default rate (65,536) the count is seen
    ; above 1,000 almost at once; at 2,000 ticks a second (596) never.
    mov cx, 20000
    xor bx, bx
.sample:
    cli
    mov al, 0
    out 0x43, al
    in al, 0x40
    mov ah, al
    in al, 0x40
    sti
    xchg al, ah
    cmp ax, bx
    jbe .next
    mov bx, ax
.next:
    loop .sample
    cmp bx, 1000
    ja .default
    mov si, fast
    mov di, line + 32
    mov cx, 7
    rep movsb
.default:
    mov dx, line
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

; ES:BX as "SSSS:OOOO" at DI.
put_vector:
    mov ax, es
    call put_word
    inc di
    mov ax, bx
    call put_word
    push cs
    pop es
    ret

put_word:
    mov cx, 4
.digit:
    rol ax, 4
    mov dl, al
    and dl, 15
    add dl, '0'
    cmp dl, '9'
    jbe .store
    add dl, 'A' - '9' - 1
.store:
    push es
    push cs
    pop es
    mov [es:di], dl
    pop es
    inc di
    loop .digit
    ret

line: db "08=0000:0000 09=0000:0000 TIMER=DEFAULT", 13, 10, "$"
fast: db "FAST   "

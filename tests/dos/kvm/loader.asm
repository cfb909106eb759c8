; A minimal DOS for the tests: boots from a disk image on a PC that QEMU runs under KVM (SeaBIOS,
; its VGA BIOS), loads one DOS program (an MZ file) and runs it on the processor in real mode.
; It gives the program the DOS functions it calls (INT 21h: 09h, 25h, 35h, 3Ch to 42h, 48h to
; 4Ah, 4Ch, 56h), a PSP, an environment, its own file to read and a RAM disk for the files it
; writes. Every exception the program causes is reported with where it happened: under KVM an
; offset above FFFFh through any segment register faults, as on a real 386.
;
; Everything the loader says goes to QEMU's debug console (port E9h), one line each, starting
; with "@KVM "; the program's own output (handles 1 and 2, function 09h) goes there unchanged.
; At the end come the files on the RAM disk ("@KVM FILE name size", a newline, the bytes), then
; "@KVM END", and QEMU ends through its isa-debug-exit port (F4h).
;
; The disk image: this loader (LOADER_SECTORS sectors, the first the boot sector), one sector
; of settings (below), then the program file.
;   0   "KVMC"
;   4   the program file's size in bytes (dword)
;   8   environment: 0 strings then the path, 1 empty with one zero, 2 empty with two zeros
;   9   run: 0 the program, 1 the control run (no program: offsets of 10000h through each
;       segment register)
;   10  critical error on the first read of the program's file: 0 none, 1 Fail not allowed,
;       2 Fail allowed
;   12  a stack run past its bottom, made up: when the program sets vector 09h, the word this
;       many bytes below its first SP (in its stack segment) is cleared; 0 for none (word)
;   16  the command tail as the PSP holds it: a length byte, the text, CR (128 bytes)
;   160 the program's full path, zero-terminated (64 bytes)
bits 16
cpu 386
org 0x7C00

LOADER_SECTORS equ 16
saved_vectors equ 0x0500        ; the BIOS's vectors, 256 far pointers below the loader's stack
SETTINGS equ 0x7C00 + LOADER_SECTORS * 512
S_SIZE equ SETTINGS + 4
S_ENVIRONMENT equ SETTINGS + 8
S_RUN equ SETTINGS + 9
S_CRITICAL equ SETTINGS + 10
S_OVERRUN equ SETTINGS + 12
S_TAIL equ SETTINGS + 16
S_PATH equ SETTINGS + 160

DEBUG_PORT equ 0xE9
EXIT_PORT equ 0xF4

ENV_SEG equ 0x1000          ; the environment: 16 paragraphs
PSP_SEG equ 0x1010          ; the PSP, then the program's load image
ARENA_END equ 0x5E00        ; DOS's memory ends here
SLOT1_SEG equ 0x5E00        ; RAM disk: 8 KB
SLOT0_SEG equ 0x6000        ; RAM disk: 64 KB
FILE_SEG equ 0x7000         ; the program's file, up to 128 KB

MAX_BLOCKS equ 16
MAX_HANDLES equ 8
FIRST_HANDLE equ 5
SLOTS equ 2

; ---- Boot sector -------------------------------------------------------------------------------
boot:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    cld
    mov [boot_drive], dl
    ; The rest of the loader and the settings sector, right after this one.
    mov word [dap_count], LOADER_SECTORS
    mov word [dap_offset], 0x7E00
    mov word [dap_segment], 0
    mov dword [dap_lba], 1
    mov ah, 0x42
    mov si, dap
    int 0x13
    jc .failed
    jmp main
.failed:
    mov al, 0x7F
    out EXIT_PORT, al
    hlt

boot_drive: db 0
dap: db 16, 0
dap_count: dw 0
dap_offset: dw 0
dap_segment: dw 0
dap_lba: dd 0, 0

    times 510 - ($ - $$) db 0
    dw 0xAA55

; ---- Output ------------------------------------------------------------------------------------
; All output routines keep every register but the ones they are given.

; CS:SI, zero-terminated.
say:
    push ax
    push si
.next:
    mov al, [cs:si]
    inc si
    test al, al
    jz .done
    out DEBUG_PORT, al
    jmp .next
.done:
    pop si
    pop ax
    ret

%macro SAY 1+
    push si
    mov si, %%text
    call say
    pop si
    jmp %%after
%%text: db %1, 0
%%after:
%endmacro

; AX in four hex digits, AL in two.
hex16:
    xchg al, ah
    call hex8
    xchg al, ah
hex8:
    push ax
    shr al, 4
    call .digit
    pop ax
    push ax
    call .digit
    pop ax
    ret
.digit:
    and al, 15
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 'A' - '9' - 1
.out:
    out DEBUG_PORT, al
    ret

; DS:SI, CX bytes.
say_bytes:
    jcxz .done
    push ax
    push cx
    push si
.next:
    lodsb
    out DEBUG_PORT, al
    loop .next
    pop si
    pop cx
    pop ax
.done:
    ret

newline:
    push ax
    mov al, 10
    out DEBUG_PORT, al
    pop ax
    ret

; ---- Start -------------------------------------------------------------------------------------
main:
    cmp dword [SETTINGS], 'KVMC'
    je .settings
    SAY "@KVM BAD SETTINGS", 10
    jmp finish
.settings:
    ; The program's file.
    mov eax, [S_SIZE]
    add eax, 511
    shr eax, 9
    mov cx, ax                  ; sectors
    mov dword [dap_lba], LOADER_SECTORS + 1
    mov word [dap_segment], FILE_SEG
.read:
    jcxz .read_done
    mov ax, cx
    cmp ax, 64
    jbe .count
    mov ax, 64
.count:
    mov [dap_count], ax
    mov word [dap_offset], 0
    push cx
    push ax
    mov ah, 0x42
    mov dl, [boot_drive]
    mov si, dap
    int 0x13
    pop ax
    pop cx
    jc .disk_error
    sub cx, ax
    movzx eax, ax
    add [dap_lba], eax
    shl ax, 5
    add [dap_segment], ax
    jmp .read
.disk_error:
    SAY "@KVM DISK ERROR", 10
    jmp finish
.read_done:

    ; The text mode DOS leaves, and no IRQ 4 or 5 (COM1, LPT2), whose vectors the processor
    ; shares with its stack and general protection faults.
    mov ax, 0x0003
    int 0x10
    in al, 0x21
    or al, 0x30
    out 0x21, al

    ; Exceptions: the vectors only the processor uses in real mode, and 0Ch and 0Dh.
    mov si, fault_vectors
.hook:
    movzx bx, byte [si]
    cmp bl, 0xFF
    je .hooked
    shl bx, 2
    mov eax, [bx]
    mov [bx + saved_vectors], eax
    mov ax, [si + 1]
    mov [bx], ax
    mov word [bx + 2], 0
    add si, 3
    jmp .hook
.hooked:
    mov eax, [0x21 * 4]
    mov [saved_vectors + 0x21 * 4], eax
    mov word [0x21 * 4], int21
    mov word [0x21 * 4 + 2], 0
    mov word [0x20 * 4], int20
    mov word [0x20 * 4 + 2], 0

    cmp byte [S_RUN], 1
    jne .program
    call control_run
    jmp finish
.program:
    SAY "@KVM BEFORE "
    call machine_state
    call load_program
    jc finish
    jmp run_program

; ---- The control run ---------------------------------------------------------------------------
; Each access at offset 10000h through one segment register, and one at FFFFh, which must not
; fault; the fault handler notes the vector and resumes after the access. Then a fault as the
; program's are reported.
%macro PROBE 4
    mov byte [cs:probe_vector], 0xFF
    mov word [cs:probe_resume], %%after
    mov ebx, %4
    mov ax, 0x2000
    %2
    %3
%%after:
    xor ax, ax
    mov ds, ax
    mov ss, ax
    SAY "@KVM CONTROL ", %1, " "
    mov al, [probe_vector]
    call hex8
    call newline
%endmacro

control_run:
    mov byte [probing], 1
    PROBE "ES", {mov es, ax}, {mov al, [es:ebx]}, 0x10000
    PROBE "FS", {mov fs, ax}, {mov al, [fs:ebx]}, 0x10000
    PROBE "GS", {mov gs, ax}, {mov al, [gs:ebx]}, 0x10000
    PROBE "DS", {mov ds, ax}, {mov al, [ebx]}, 0x10000
    PROBE "SS", nop, {mov al, [ss:ebx]}, 0x10000
    PROBE "FFFF", {mov es, ax}, {mov al, [es:ebx]}, 0xFFFF
    mov byte [probing], 0
    ; And one fault reported as a program's would be, which ends the run.
    mov ax, 0x2000
    mov gs, ax
    mov ebx, 0x10000
    mov al, [gs:ebx]
    ret

; ---- Exceptions --------------------------------------------------------------------------------
fault_vectors:
%assign v 0
%rep 14
  %if v != 2 && v != 8 && v != 9 && v != 0x0A && v != 0x0B
    db v
    dw fault_%[v]
  %endif
  %assign v v + 1
%endrep
    db 0xFF

%assign v 0
%rep 14
  %if v != 2 && v != 8 && v != 9 && v != 0x0A && v != 0x0B
fault_%[v]:
    push word v
    jmp fault
  %endif
  %assign v v + 1
%endrep

; The stack: the vector, IP, CS, FLAGS. Vectors 0Ch and 0Dh are also IRQ 4's and 5's: in the
; PIC's in-service register those are interrupts, passed to the BIOS's routine.
fault:
    push bp
    mov bp, sp
    push ax
    push bx
    push cx
    mov bx, [bp + 2]
    cmp bx, 0x0C
    jb .exception
    mov cl, bl
    sub cl, 8
    mov ah, 1
    shl ah, cl
    mov al, 0x0B
    out 0x20, al
    in al, 0x20
    test al, ah
    jz .exception
    ; An interrupt: the vector's word and BP's become a far return to the BIOS's routine.
    shl bx, 2
    mov ax, [cs:saved_vectors + bx + 2]
    mov [bp + 2], ax
    mov ax, [cs:saved_vectors + bx]
    xchg ax, [bp]
    mov [cs:chain_bp], ax
    pop cx
    pop bx
    pop ax
    mov bp, [cs:chain_bp]
    retf
.exception:
    cmp byte [cs:probing], 0
    je .report
    mov [cs:probe_vector], bl
    mov ax, [cs:probe_resume]
    mov [bp + 4], ax
    pop cx
    pop bx
    pop ax
    pop bp
    add sp, 2
    iret
.report:
    SAY "@KVM FAULT "
    mov ax, bx
    call hex8
    SAY " AT "
    mov ax, [bp + 6]
    call hex16
    SAY ":"
    mov ax, [bp + 4]
    call hex16
    SAY " LOAD SEGMENT+"
    mov ax, [bp + 6]
    sub ax, PSP_SEG + 0x10
    call hex16
    SAY " DS="
    mov ax, ds
    call hex16
    SAY " ES="
    mov ax, es
    call hex16
    SAY " FS="
    mov ax, fs
    call hex16
    SAY " GS="
    mov ax, gs
    call hex16
    SAY " SS="
    mov ax, ss
    call hex16
    SAY " SP="
    mov ax, bp
    add ax, 10
    call hex16
    call newline
    mov al, 0x10
    out EXIT_PORT, al
    cli
    hlt

; ---- Loading -----------------------------------------------------------------------------------
; The environment, the PSP and the MZ file's load image with its relocations; carry on failure.
load_program:
    push ds
    push es
    ; The environment.
    mov ax, ENV_SEG
    mov es, ax
    xor di, di
    mov cx, 256
    xor al, al
    rep stosb
    xor di, di
    mov al, [S_ENVIRONMENT]
    cmp al, 0
    jne .empty
    mov si, environment_strings
    mov cx, environment_strings_end - environment_strings
    rep movsb
    jmp .count
.empty:
    inc di                      ; one zero
    cmp al, 2
    jne .count
    inc di                      ; and a second
.count:
    mov ax, 1
    stosw
    mov si, S_PATH
.path:
    lodsb
    stosb
    test al, al
    jnz .path

    ; The PSP.
    mov ax, PSP_SEG
    mov es, ax
    xor di, di
    mov cx, 256
    xor al, al
    rep stosb
    mov word [es:0], 0x20CD
    mov word [es:2], ARENA_END
    mov word [es:0x0A], program_ended
    mov word [es:0x0C], 0
    mov eax, [0x23 * 4]
    mov [es:0x0E], eax
    mov eax, [0x24 * 4]
    mov [es:0x12], eax
    mov word [es:0x16], PSP_SEG
    mov word [es:0x2C], ENV_SEG
    mov word [es:0x50], 0x21CD
    mov byte [es:0x52], 0xCB
    mov di, 0x80
    mov si, S_TAIL
    mov cx, 128
    rep movsb

    ; The blocks: the environment's and the program's, all memory to begin with.
    mov di, blocks
    mov cx, MAX_BLOCKS * 2
    xor ax, ax
    push ds
    pop es
    rep stosw
    mov word [blocks], ENV_SEG
    mov word [blocks + 2], PSP_SEG - ENV_SEG
    mov word [blocks + 4], PSP_SEG
    mov word [blocks + 6], ARENA_END - PSP_SEG

    ; The load image: the file's pages less the header.
    mov ax, FILE_SEG
    mov fs, ax
    cmp word [fs:0], 'MZ'
    jne .not_mz
    movzx eax, word [fs:4]
    shl eax, 9
    movzx ebx, word [fs:2]
    test bx, bx
    jz .whole
    sub eax, 512
    add eax, ebx
.whole:
    movzx ebx, word [fs:8]
    shl ebx, 4
    sub eax, ebx
    mov [image_bytes], eax
    add eax, 15
    shr eax, 4
    movzx ecx, word [fs:0x0A]
    add eax, ecx
    cmp eax, ARENA_END - PSP_SEG - 0x10
    ja .too_big
    ; Copy paragraph by paragraph: the image from FILE_SEG + header to PSP_SEG + 10h.
    mov ecx, [image_bytes]
    add ecx, 15
    shr ecx, 4
    mov ax, [fs:8]
    add ax, FILE_SEG
    mov dx, PSP_SEG + 0x10
.copy:
    jecxz .relocate
    mov ds, ax
    mov es, dx
    xor si, si
    xor di, di
    push cx
    mov cx, 16
    rep movsb
    pop cx
    inc ax
    inc dx
    dec ecx
    jmp .copy
.relocate:
    xor ax, ax
    mov ds, ax
    mov cx, [fs:6]
    mov si, [fs:0x18]
.entry:
    jcxz .loaded
    mov di, [fs:si]
    mov ax, [fs:si + 2]
    add ax, PSP_SEG + 0x10
    mov es, ax
    add word [es:di], PSP_SEG + 0x10
    add si, 4
    dec cx
    jmp .entry
.loaded:
    mov ax, [fs:0x0E]
    add ax, PSP_SEG + 0x10
    mov [program_ss], ax
    mov ax, [fs:0x10]
    mov [program_sp], ax
    mov ax, [fs:0x14]
    mov [program_ip], ax
    mov ax, [fs:0x16]
    add ax, PSP_SEG + 0x10
    mov [program_cs], ax
    pop es
    pop ds
    clc
    ret
.not_mz:
    pop es
    pop ds
    SAY "@KVM NOT AN MZ FILE", 10
    stc
    ret
.too_big:
    pop es
    pop ds
    SAY "@KVM TOO BIG", 10
    stc
    ret

run_program:
    SAY "@KVM RUN", 10
    mov [loader_sp], sp
    mov ax, [program_ss]
    cli
    mov ss, ax
    mov sp, [program_sp]
    push word 0x0202            ; FLAGS: interrupts enabled, nothing else
    push word [cs:program_cs]
    push word [cs:program_ip]
    mov ax, PSP_SEG
    mov ds, ax
    mov es, ax
    xor eax, eax
    xor ebx, ebx
    xor ecx, ecx
    xor edx, edx
    xor esi, esi
    xor edi, edi
    xor ebp, ebp
    mov fs, ax
    mov gs, ax
    iret

; The program has ended (function 4Ch, INT 20h, an abort): its exit code in AL, how it ended
; in AH. DOS gives vectors 22h to 24h back from the PSP; the rest is the program's business.
terminate:
    cli
    xor bx, bx
    mov ds, bx
    mov ss, bx
    mov sp, [loader_sp]
    mov [exit_code], ax
    mov bx, PSP_SEG
    mov es, bx
    mov eax, [es:0x0E]
    mov [0x23 * 4], eax
    mov eax, [es:0x12]
    mov [0x24 * 4], eax
program_ended:
    xor ax, ax
    mov ds, ax
    mov es, ax
    SAY "@KVM EXIT "
    mov ax, [exit_code]
    call hex8
    SAY " TYPE "
    mov al, ah
    call hex8
    call newline
    SAY "@KVM DOSFLAGS "
    mov ax, [dos_flags]
    call hex16
    call newline
    SAY "@KVM AFTER "
    call machine_state
    call dump_files

finish:
    SAY "@KVM END", 10
    mov al, 0
    out EXIT_PORT, al
    cli
    hlt
    jmp finish

; One line: the clock and keyboard vectors, whether the timer runs at its default rate (its
; count seen above 1,000 within 20,000 looks; at the intro's 2,000 ticks a second never), the
; video mode.
machine_state:
    pushf
    cli
    SAY "08="
    mov bx, 8 * 4
    call say_vector
    SAY " 09="
    mov bx, 9 * 4
    call say_vector
    mov cx, 20000
    xor bx, bx
.sample:
    mov al, 0
    out 0x43, al
    in al, 0x40
    mov ah, al
    in al, 0x40
    xchg al, ah
    cmp ax, bx
    jbe .next
    mov bx, ax
.next:
    loop .sample
    cmp bx, 1000
    ja .default
    SAY " TIMER=FAST"
    jmp .mode
.default:
    SAY " TIMER=DEFAULT"
.mode:
    SAY " MODE="
    mov ah, 0x0F
    int 0x10
    call hex8
    call newline
    popf
    ret

; The vector at BX in the table (DS = 0) as "SSSS:OOOO".
say_vector:
    mov ax, [bx + 2]
    call hex16
    SAY ":"
    mov ax, [bx]
    jmp hex16

; Each file on the RAM disk, as "@KVM FILE name size", a newline and its bytes.
dump_files:
    xor bx, bx
.slot:
    cmp bx, SLOTS
    jae .done
    mov si, bx
    shl si, 4
    add si, slot_names
    cmp byte [si], 0
    je .skip
    SAY "@KVM FILE "
    call say
    SAY " "
    mov si, bx
    shl si, 2
    mov eax, [slot_sizes + si]
    push eax
    shr eax, 16
    call hex16
    pop eax
    call hex16
    call newline
    mov cx, ax
    mov ax, [slot_segments + si]
    push ds
    mov ds, ax
    xor si, si
    call say_bytes
    pop ds
.skip:
    inc bx
    jmp .slot
.done:
    ret

; ---- DOS ---------------------------------------------------------------------------------------
; The registers as INT 21h found them, on the caller's stack.
R_DI equ 0
R_SI equ 4
R_BP equ 8
R_BX equ 16
R_DX equ 20
R_CX equ 24
R_AX equ 28
R_ES equ 32
R_DS equ 34
R_IP equ 36
R_CS equ 38
R_FLAGS equ 40

int20:
    xor ax, ax
    jmp terminate

int21:
    push ds
    push es
    pushad
    mov bp, sp
    sti
    cld
    mov bx, [bp + R_FLAGS]
    or [cs:dos_flags], bx
    mov bx, [bp + R_BX]
    mov si, functions
.find:
    cmp byte [cs:si], 0xFF
    je unknown_function
    cmp [cs:si], ah
    je .found
    add si, 3
    jmp .find
.found:
    jmp [cs:si + 1]

functions:
    db 0x09
    dw dos_print
    db 0x25
    dw dos_set_vector
    db 0x35
    dw dos_get_vector
    db 0x3C
    dw dos_create
    db 0x3D
    dw dos_open
    db 0x3E
    dw dos_close
    db 0x3F
    dw dos_read
    db 0x40
    dw dos_write
    db 0x41
    dw dos_delete
    db 0x42
    dw dos_seek
    db 0x48
    dw dos_allocate
    db 0x49
    dw dos_free
    db 0x4A
    dw dos_resize
    db 0x4C
    dw dos_exit
    db 0x56
    dw dos_rename
    db 0xFF

unknown_function:
    SAY "@KVM UNKNOWN FUNCTION "
    mov al, ah
    call hex8
    call newline
    mov ax, 1
    jmp dos_fail

; The end of every function: carry clear, or set with the error code in AX.
dos_done:
    and word [bp + R_FLAGS], ~1
    popad
    pop es
    pop ds
    iret
dos_fail:
    mov [bp + R_AX], ax
    or word [bp + R_FLAGS], 1
    popad
    pop es
    pop ds
    iret

dos_print:
    mov si, dx
.next:
    lodsb
    cmp al, '$'
    je dos_done
    out DEBUG_PORT, al
    jmp .next

dos_set_vector:
    SAY "@KVM VECTOR "
    call hex8
    SAY " "
    push ax
    mov ax, ds
    call hex16
    SAY ":"
    mov ax, dx
    call hex16
    call newline
    pop ax
    cmp al, 9
    jne .set
    mov bx, [cs:S_OVERRUN]
    test bx, bx
    jz .set
    neg bx
    add bx, [cs:program_sp]
    mov es, [cs:program_ss]
    mov word [es:bx], 0
.set:
    movzx bx, al
    shl bx, 2
    xor ax, ax
    mov es, ax
    cli
    mov [es:bx], dx
    mov [es:bx + 2], ds
    sti
    jmp dos_done

dos_get_vector:
    movzx bx, al
    shl bx, 2
    xor ax, ax
    mov es, ax
    mov ax, [es:bx]
    mov [bp + R_BX], ax
    mov ax, [es:bx + 2]
    mov [bp + R_ES], ax
    jmp dos_done

; DS:DX a name: SI the RAM disk slot that has it, carry when none does.
find_slot:
    xor si, si
.next:
    push si
    shl si, 4
    add si, slot_names
    call same_name
    pop si
    je .found
    inc si
    cmp si, SLOTS
    jb .next
    stc
    ret
.found:
    clc
    ret

; DS:DX against CS:SI, case aside: ZF when the same (an empty slot name matches nothing).
same_name:
    push ax
    push bx
    push si
    mov bx, dx
    cmp byte [cs:si], 0
    jne .next
    or ah, 1                    ; ZF clear
    jmp .done
.next:
    mov al, [bx]
    mov ah, [cs:si]
    call .upper
    xchg al, ah
    call .upper
    cmp al, ah
    jne .done
    test al, al
    jz .done
    inc bx
    inc si
    jmp .next
.done:
    pop si
    pop bx
    pop ax
    ret
.upper:
    cmp al, 'a'
    jb .keep
    cmp al, 'z'
    ja .keep
    sub al, 'a' - 'A'
.keep:
    ret

; A free handle in BX (its entry at handles + 8 * (BX - FIRST_HANDLE)), carry when none is.
; An entry: kind (0 free, 1 the program's file, 2 a RAM disk slot), slot, the position (dword).
free_handle:
    mov bx, FIRST_HANDLE
.next:
    call handle_entry
    cmp byte [cs:di], 0
    je .found
    inc bx
    cmp bx, FIRST_HANDLE + MAX_HANDLES
    jb .next
    stc
    ret
.found:
    clc
    ret

; BX a handle: DI its entry; carry when BX is not an open file's.
handle_entry:
    cmp bx, FIRST_HANDLE
    jb .bad
    cmp bx, FIRST_HANDLE + MAX_HANDLES
    jae .bad
    mov di, bx
    sub di, FIRST_HANDLE
    shl di, 3
    add di, handles
    clc
    ret
.bad:
    stc
    ret

open_handle:
    call handle_entry
    jc .bad
    cmp byte [cs:di], 0
    je .bad
    clc
    ret
.bad:
    stc
    ret

dos_create:
    call find_slot
    jnc .have
    ; A free slot: the first.
    xor si, si
.free:
    mov di, si
    shl di, 4
    cmp byte [cs:slot_names + di], 0
    je .take
    inc si
    cmp si, SLOTS
    jb .free
    mov ax, 4                   ; too many open files
    jmp dos_fail
.take:
    add di, slot_names
    push si
    mov si, dx
    mov cx, 15
.copy:
    lodsb
    mov [cs:di], al
    inc di
    test al, al
    loopnz .copy
    mov byte [cs:di], 0
    pop si
.have:
    mov di, si
    shl di, 2
    mov dword [cs:slot_sizes + di], 0
    mov cx, si
    call free_handle
    jc .no_handle
    mov byte [cs:di], 2
    mov [cs:di + 1], cl
    mov dword [cs:di + 4], 0
    mov [bp + R_AX], bx
    jmp dos_done
.no_handle:
    mov ax, 4
    jmp dos_fail

dos_open:
    SAY "@KVM OPEN "
    mov si, dx
.name:
    lodsb
    test al, al
    jz .named
    out DEBUG_PORT, al
    jmp .name
.named:
    call newline
    mov si, S_PATH
    call same_name
    mov cl, 1
    je .open
    call find_slot
    jc .missing
    mov cx, si
    shl cx, 8
    mov cl, 2
.open:
    call free_handle
    jc .no_handle
    mov [cs:di], cx
    mov dword [cs:di + 4], 0
    mov [bp + R_AX], bx
    jmp dos_done
.missing:
    mov ax, 2
    jmp dos_fail
.no_handle:
    mov ax, 4
    jmp dos_fail

dos_close:
    call open_handle
    jc bad_handle
    mov byte [cs:di], 0
    jmp dos_done

bad_handle:
    mov ax, 6
    jmp dos_fail

; The file of handle entry DI: its segment in AX, its size in EDX, its capacity in ECX.
file_of:
    cmp byte [cs:di], 1
    jne .slot
    mov ax, FILE_SEG
    mov edx, [cs:S_SIZE]
    mov ecx, edx
    ret
.slot:
    movzx si, byte [cs:di + 1]
    shl si, 2
    mov ax, [cs:slot_segments + si]
    mov edx, [cs:slot_sizes + si]
    mov ecx, [cs:slot_capacities + si]
    ret

; Bytes between a file at AX:0 (position in EBX) and DS:DX (count in CX), one at a time:
; direction 0 from the file, 1 to it.
copy_bytes:
    jcxz .done
    push ds
    push es
    mov si, dx
.next:
    push ebx
    push ax
    mov di, bx
    and di, 15
    shr ebx, 4
    add ax, bx
    mov es, ax
    pop ax
    pop ebx
    cmp byte [cs:direction], 0
    jne .to_file
    mov dl, [es:di]
    mov [si], dl
    jmp .moved
.to_file:
    mov dl, [si]
    mov [es:di], dl
.moved:
    inc si
    inc ebx
    loop .next
    pop es
    pop ds
.done:
    ret

dos_read:
    call open_handle
    jc bad_handle
    cmp byte [cs:di], 1
    jne .read
    cmp byte [cs:S_CRITICAL], 0
    je .read
    cmp byte [cs:critical_done], 0
    jne .read
    mov byte [cs:critical_done], 1
    jmp critical_error
.read:
    push di
    call file_of
    pop di
    mov ebx, [cs:di + 4]
    ; What is left of the file, at most CX.
    sub edx, ebx
    jbe .none
    movzx ecx, word [bp + R_CX]
    cmp ecx, edx
    jbe .count
    mov ecx, edx
.count:
    mov byte [cs:direction], 0
    add [cs:di + 4], ecx
    mov [bp + R_AX], cx
    mov dx, [bp + R_DX]
    call copy_bytes
    jmp dos_done
.none:
    mov word [bp + R_AX], 0
    jmp dos_done

dos_write:
    cmp bx, 2
    ja .file
    cmp bx, 1
    jb bad_handle
    mov si, dx
    call say_bytes
    mov [bp + R_AX], cx
    jmp dos_done
.file:
    call open_handle
    jc bad_handle
    cmp byte [cs:di], 2
    jne .denied
    push di
    call file_of
    pop di
    mov ebx, [cs:di + 4]
    ; At most what the slot holds.
    sub ecx, ebx
    jbe .full
    movzx eax, word [bp + R_CX]
    cmp eax, ecx
    jbe .count
    mov eax, ecx
.count:
    mov ecx, eax
    add [cs:di + 4], ecx
    mov [bp + R_AX], cx
    ; The file grows to the new position.
    movzx si, byte [cs:di + 1]
    shl si, 2
    mov eax, [cs:di + 4]
    cmp eax, [cs:slot_sizes + si]
    jbe .copy
    mov [cs:slot_sizes + si], eax
.copy:
    mov ax, [cs:slot_segments + si]
    mov byte [cs:direction], 1
    mov dx, [bp + R_DX]
    call copy_bytes
    jmp dos_done
.full:
    mov word [bp + R_AX], 0
    jmp dos_done
.denied:
    mov ax, 5
    jmp dos_fail

dos_delete:
    call find_slot
    jc .missing
    shl si, 4
    mov byte [cs:slot_names + si], 0
    jmp dos_done
.missing:
    mov ax, 2
    jmp dos_fail

dos_rename:
    call find_slot
    jc .missing
    ; The new name, ES:DI, must be free.
    push si
    push ds
    push dx
    mov ax, es
    mov ds, ax
    mov dx, [bp + R_DI]
    call find_slot
    pop dx
    pop ds
    pop si
    jnc .taken
    mov di, si
    shl di, 4
    add di, slot_names
    mov si, [bp + R_DI]
    mov cx, 15
.copy:
    mov al, [es:si]
    inc si
    mov [cs:di], al
    inc di
    test al, al
    loopnz .copy
    mov byte [cs:di], 0
    jmp dos_done
.missing:
    mov ax, 2
    jmp dos_fail
.taken:
    mov ax, 5
    jmp dos_fail

dos_seek:
    call open_handle
    jc bad_handle
    push di
    call file_of
    pop di
    mov ax, [bp + R_CX]         ; the distance: CX the high word, DX the low
    shl eax, 16
    mov ax, [bp + R_DX]
    mov bl, [bp + R_AX]
    cmp bl, 0
    je .set
    add eax, [cs:di + 4]
    cmp bl, 1
    je .set
    sub eax, [cs:di + 4]
    add eax, edx
.set:
    mov [cs:di + 4], eax
    mov [bp + R_AX], ax
    shr eax, 16
    mov [bp + R_DX], ax
    jmp dos_done

; ---- Memory ------------------------------------------------------------------------------------
; The blocks: segment and paragraphs each, segment 0 for an unused entry.

; [AX, AX + CX) against every block but the one at DI: carry when it overlaps one; then BX
; is the end of the block it overlaps.
overlaps:
    push si
    push dx
    mov si, blocks
.next:
    cmp si, blocks + MAX_BLOCKS * 4
    jae .free
    mov bx, [cs:si]
    test bx, bx
    jz .skip
    cmp si, di
    je .skip
    mov dx, ax
    add dx, cx
    cmp dx, bx
    jbe .skip                   ; ends before it
    add bx, [cs:si + 2]
    cmp ax, bx
    jae .skip                   ; starts after it
    stc
    jmp .done
.skip:
    add si, 4
    jmp .next
.free:
    clc
.done:
    pop dx
    pop si
    ret

dos_allocate:
    mov cx, bx
    ; A free entry.
    mov di, blocks
.entry:
    cmp word [cs:di], 0
    je .fit
    add di, 4
    cmp di, blocks + MAX_BLOCKS * 4
    jb .entry
    mov ax, 8
    jmp dos_fail
.fit:
    ; The lowest place that fits: after whichever block is in the way.
    mov ax, ENV_SEG
.try:
    call overlaps
    jnc .place
    mov ax, bx
    jmp .try
.place:
    mov dx, ax
    add dx, cx
    jc .short
    cmp dx, ARENA_END
    ja .short
    mov [cs:di], ax
    mov [cs:di + 2], cx
    mov [bp + R_AX], ax
    jmp dos_done
.short:
    mov word [bp + R_BX], 0
    mov ax, 8
    jmp dos_fail

; ES's block: its entry in DI, carry when there is none.
block_of_es:
    mov ax, [bp + R_ES]
    mov di, blocks
.next:
    cmp [cs:di], ax
    je .found
    add di, 4
    cmp di, blocks + MAX_BLOCKS * 4
    jb .next
    stc
    ret
.found:
    clc
    ret

dos_free:
    call block_of_es
    jc .bad
    mov word [cs:di], 0
    jmp dos_done
.bad:
    mov ax, 9
    jmp dos_fail

dos_resize:
    mov cx, bx
    call block_of_es
    jc .bad
    mov dx, ax
    add dx, cx
    jc .short
    cmp dx, ARENA_END
    ja .short
    call overlaps
    jc .short
    mov [cs:di + 2], cx
    jmp dos_done
.short:
    mov word [bp + R_BX], 0
    mov ax, 8
    jmp dos_fail
.bad:
    mov ax, 9
    jmp dos_fail

dos_exit:
    xor ah, ah
    jmp terminate

; ---- The critical error ------------------------------------------------------------------------
; The read of the program's file fails on the disk: INT 24h, as DOS 3.3 and later call it, on
; the caller's stack, AH saying what the handler may answer (bit 3 Fail, bit 4 Retry, bit 5
; Ignore; bits 1 and 2 the data area, bit 0 clear for a read), AL the drive, DI the error
; (0Ch, general failure), BP:SI the device header. An answer not allowed becomes Abort, as
; DOS makes it (Ignore becomes Fail first where Fail is allowed); Retry fails again, up to
; three times.
critical_error:
    mov byte [cs:retries], 0
.again:
    mov ah, 0x16
    cmp byte [cs:S_CRITICAL], 2
    jne .call
    or ah, 0x08
.call:
    mov al, 2
    mov di, 0x000C
    push bp
    xor bp, bp
    mov si, device_header
    int 0x24
    pop bp
    SAY "@KVM CRITICAL ERROR ANSWERED "
    call hex8
    call newline
    cmp al, 1
    jne .not_retry
    inc byte [cs:retries]
    cmp byte [cs:retries], 3
    jb .again
    jmp .abort
.not_retry:
    cmp al, 3
    je .fail
    cmp al, 0
    jne .abort
.fail:
    cmp byte [cs:S_CRITICAL], 2
    jne .abort
    mov ax, 0x53                ; failed by the critical error handler
    jmp dos_fail
.abort:
    SAY "@KVM ABORT", 10
    mov ax, 0x0200
    jmp terminate

device_header: dd 0xFFFFFFFF
    dw 0x0000                   ; a block device
    dw 0, 0
    db 1, 0, 0, 0, 0, 0, 0, 0

environment_strings:
    db "PATH=C:\", 0
    db "COMSPEC=C:\COMMAND.COM", 0
    db 0
environment_strings_end:

; ---- Data --------------------------------------------------------------------------------------
    align 4
slot_segments: dw SLOT0_SEG, 0, SLOT1_SEG, 0
slot_capacities: dd 65536, 8192
slot_sizes: dd 0, 0
slot_names: times SLOTS * 16 db 0
handles: times MAX_HANDLES * 8 db 0
blocks: times MAX_BLOCKS * 4 db 0
image_bytes: dd 0
program_cs: dw 0
program_ip: dw 0
program_ss: dw 0
program_sp: dw 0
loader_sp: dw 0
exit_code: dw 0
dos_flags: dw 0
probe_resume: dw 0
probe_vector: db 0
probing: db 0
direction: db 0
critical_done: db 0
retries: db 0

chain_bp: dw 0

    times LOADER_SECTORS * 512 - ($ - $$) db 0

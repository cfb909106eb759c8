; The DOS program's first instructions, its interrupt entry stubs and the few routines that
; must be written in the machine's own terms. The program has a code segment and a data
; segment (DS = ES = SS) and runs in real mode as DOS gives it, or in virtual 8086 mode under
; a memory manager or a DOS box: every segment is 64 KB, and the compiled code's 32-bit
; offsets reach only the data segment's static data and stacks, all below 65,536. The heap's
; blocks, each in a segment of its own, are reached through FS, GS or ES (pc_target.h).
;
; The compiled code calls with 32-bit return addresses (o32 call / o32 ret) and passes every
; argument as a 32-bit word on the stack; EBX, ESI, EDI and EBP belong to the caller.

bits 16
cpu 386

extern DosMain
extern __bss_start
extern __bss_end
extern __stack_top
extern __isr_stack_top
extern __isr_stack_guard
extern __stack_guard
extern CriticalErrorAbort
extern __data_paragraph

global _start
global TimerEntry
global KeyboardEntry
global EntryRoutines
global PspSegment
global CallFarHandler
global BreakEntry
global CriticalErrorEntry
global InterruptsServed

; The word at the bottom of each stack, checked when the program ends (pc_dos.cpp).
STACK_GUARD equ 0x5AA5

section .text.start progbits alloc exec
_start:
    ; Before any 386 instruction: an 8086 keeps flags bits 12 to 15 set, a 286 in real mode
    ; keeps them clear; only a 386 or later lets them change both ways. The flags as DOS gave
    ; them are kept in DX and put back after the test: it sets NT and IOPL, which would
    ; otherwise go into every BIOS, DOS and resident routine the program calls.
    pushf
    pop ax
    mov dx, ax
    mov cx, ax
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
    and ax, 0xF000
    cmp ax, 0xF000
    je .no386
    or cx, 0xF000
    push cx
    popf
    pushf
    pop ax
    push dx
    popf
    test ax, 0xF000
    jz .no386

    ; DOS enters with DS = ES = the PSP, CS:IP and SS:SP from the header.
    mov ax, cs
    add ax, __data_paragraph
    mov [cs:data_segment], ax
    mov ds, ax
    mov [PspSegment], es
    mov es, ax
    cli
    mov ss, ax
    xor eax, eax
    mov esp, eax
    mov sp, __stack_top
    sti
    cld

    ; The zeroed data and the stacks, all inside the data segment.
    mov di, __bss_start
    mov cx, __bss_end
    sub cx, di
    xor al, al
    rep stosb
    mov word [__isr_stack_guard], STACK_GUARD
    mov word [__stack_guard], STACK_GUARD

    mov eax, DosMain            ; a 32-bit near call, as the compiled code returns from it
    call eax
    ; DosMain ends the process and never returns; should it, end with code 255.
    mov ax, 0x4CFF
    int 0x21

; The messages lie in the code segment: DS = CS for the DOS call.
.no386:
    push dx
    popf
    mov dx, no386_message
    push cs
    pop ds
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

; Entry into the program's C++ from an interrupt or a DOS call-back: every register saved, the
; program's segments loaded, a private stack (unless this entry interrupted another one already
; on it); and the way back out, everything restored. Interrupts stay disabled throughout.
%macro ENTER_PROGRAM 0
    push ds
    push es
    push fs
    push gs
    pushad
    mov ax, [cs:data_segment]
    mov ds, ax
    mov es, ax
    inc byte [isr_depth]
    cmp byte [isr_depth], 1
    jne %%nested
    mov [isr_saved_ss], ss
    mov [isr_saved_esp], esp
    mov ss, ax
    mov esp, __isr_stack_top
%%nested:
    cld
%endmacro

%macro LEAVE_PROGRAM 0
    cmp byte [isr_depth], 1
    jne %%unwind
    mov ss, [isr_saved_ss]
    mov esp, [isr_saved_esp]
%%unwind:
    dec byte [isr_depth]
    popad
    pop gs
    pop fs
    pop es
    pop ds
%endmacro

; Interrupt entry: the C++ routine of the slot called, and IRET.
%macro INTERRUPT_ENTRY 2
%1:
    ENTER_PROGRAM
    inc dword [InterruptsServed]
    mov eax, [EntryRoutines + 4 * %2]
    call eax
    LEAVE_PROGRAM
    iret
%endmacro

INTERRUPT_ENTRY TimerEntry, 0
INTERRUPT_ENTRY KeyboardEntry, 1

; CallFarHandler(uint32_t segmentOffset): runs a handler as if its interrupt had come, flags
; pushed and a far call made; the handler returns with IRET.
CallFarHandler:
    push ebp
    mov ebp, esp
    mov eax, [ebp + 8]
    mov [far_target], eax
    pushf
    call far [far_target]
    pop ebp
    o32 ret

; Ctrl+C and Ctrl+Break seen by DOS: ignored. DOS would otherwise end the program on the spot,
; with its interrupt routines still in the vectors.
BreakEntry:
    iret

; A critical error (a disk that fails) answered with "fail": the DOS call returns an error,
; which the program reports as any other, instead of DOS ending the program on "abort". Where
; DOS does not allow "fail" (DOS 3.3 and later say in AH bit 3 whether it does) it would end
; the program on the spot whatever the answer: the machine is given back first
; (CriticalErrorAbort), and the answer is "abort".
CriticalErrorEntry:
    test ah, 0x08
    jz .abort
    mov al, 3
    iret
.abort:
    ENTER_PROGRAM
    mov eax, CriticalErrorAbort
    call eax
    LEAVE_PROGRAM
    mov al, 2
    iret

; The data segment, kept where an interrupt entry finds it before DS is its own.
data_segment: dw 0
; What the start-up says before it ends on a machine it cannot run on: kept in the code
; segment, which is all there is before the data segment is known.
no386_message: db "KULVO needs a 386 or later.", 13, 10, "$"

section .data
PspSegment: dw 0
EntryRoutines: dd 0, 0
isr_depth: db 0
; Counts the interrupts served by the program's own routines, the only ones that change its
; shared flags: WaitForInterrupt (pc_dos.cpp) halts only when none came since it last looked.
; 32 bits, so that no number of interrupts between two looks brings it back where it was.
InterruptsServed: dd 0
isr_saved_ss: dw 0
isr_saved_esp: dd 0
far_target: dd 0

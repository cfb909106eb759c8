; The DOS program's first instructions, its interrupt entry stubs and the few routines that
; must be written in the machine's own terms. The program has a code segment and a data
; segment (DS = ES = SS); the compiled code may address data with 32-bit offsets, so the data
; segment registers are given 4 GB limits once at start-up ("flat real mode") and the heap's
; DOS memory blocks beyond the data segment's first 64 KB are reached directly.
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
extern __data_paragraph

global _start
global EnterFlatRealMode
global TimerEntry
global KeyboardEntry
global EntryRoutines
global PspSegment
global CallFarHandler
global BreakEntry
global CriticalErrorEntry
global InterruptsServed

; The word at the interrupt stack's bottom, checked when the program ends (pc_dos.cpp).
ISR_STACK_GUARD equ 0x5AA5

section .text.start progbits alloc exec
_start:
    ; Before any 386 instruction: an 8086 keeps flags bits 12 to 15 set, a 286 in real mode
    ; keeps them clear; only a 386 or later lets them change both ways.
    pushf
    pop ax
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

    ; A 386 in virtual 8086 mode (under a memory manager) cannot be given flat segments.
    smsw ax
    test al, 1
    jnz .virtual

    call EnterFlatRealMode

    ; The big arrays lie beyond 64 KB: cleared with 32-bit addresses.
    mov edi, __bss_start
    mov ecx, __bss_end
    sub ecx, edi
    xor eax, eax
    a32 rep stosb
    mov word [__isr_stack_guard], ISR_STACK_GUARD

    mov eax, DosMain            ; a 32-bit near call, as the compiled code returns from it
    call eax
    ; DosMain ends the process and never returns; should it, end with code 255.
    mov ax, 0x4CFF
    int 0x21

; The messages lie in the code segment: DS = CS for the DOS call.
.no386:
    mov dx, no386_message
    push cs
    pop ds
    jmp .say
.virtual:
    mov dx, virtual_message
    push cs
    pop ds
.say:
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

; Loads DS, ES, FS and GS once in protected mode with 4 GB limits and returns to real mode;
; reloading them in real mode later changes their bases only, so the limits stay.
EnterFlatRealMode:
    pushf
    cli
    push ds
    push es
    xor eax, eax
    mov ax, ds
    shl eax, 4
    add eax, flat_gdt
    mov [flat_gdtr + 2], eax
    o32 lgdt [flat_gdtr]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp short .protected
.protected:
    mov bx, 8
    mov ds, bx
    mov es, bx
    mov fs, bx
    mov gs, bx
    and al, 0xFE
    mov cr0, eax
    jmp short .real
.real:
    xor ax, ax
    mov fs, ax
    mov gs, ax
    pop es
    pop ds
    popf
    ret

; Interrupt entry: every register saved, the program's segments loaded, a private stack (unless
; this entry interrupted another one already on it), the C++ routine called, everything
; restored, and IRET. Interrupts stay disabled throughout.
%macro INTERRUPT_ENTRY 2
%1:
    push ds
    push es
    push fs
    push gs
    pushad
    mov ax, [cs:data_segment]
    mov ds, ax
    mov es, ax
    inc byte [InterruptsServed]
    inc byte [isr_depth]
    cmp byte [isr_depth], 1
    jne .nested
    mov [isr_saved_ss], ss
    mov [isr_saved_esp], esp
    mov ss, ax
    mov esp, __isr_stack_top
.nested:
    cld
    mov eax, [EntryRoutines + 4 * %2]
    call eax
    cmp byte [isr_depth], 1
    jne .unwind
    mov ss, [isr_saved_ss]
    mov esp, [isr_saved_esp]
.unwind:
    dec byte [isr_depth]
    popad
    pop gs
    pop fs
    pop es
    pop ds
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
; which the program reports as any other, instead of DOS ending the program on "abort".
CriticalErrorEntry:
    mov al, 3
    iret

; The data segment, kept where an interrupt entry finds it before DS is its own.
data_segment: dw 0
; What the start-up says before it ends on a machine it cannot run on: kept in the code
; segment, which is all there is before the data segment is known.
no386_message: db "KULVO needs a 386 or later.", 13, 10, "$"
virtual_message: db "KULVO needs a 386 in real mode: start it without a memory manager.", 13, 10, "$"

section .data
PspSegment: dw 0
EntryRoutines: dd 0, 0
isr_depth: db 0
; Counts the interrupts served by the program's own routines, the only ones that change its
; shared flags: WaitForInterrupt (pc_dos.cpp) halts only when none came since it last looked.
InterruptsServed: db 0
isr_saved_ss: dw 0
isr_saved_esp: dd 0
far_target: dd 0
align 8
flat_gdt:
    dq 0
    ; base 0, limit 4 GB in pages, present writable data
    dw 0xFFFF, 0x0000
    db 0x00, 0x92, 0x8F, 0x00
flat_gdtr:
    dw 15
    dd 0

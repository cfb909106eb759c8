// What start.asm and the linker script (kulvo.ld) give the DOS platform's C++: the interrupt
// entries and their routine slots, the count of interrupts served, the stacks' guard words, the
// far call of a saved handler, and the bounds the linker places.
#pragma once

#include <cstdint>

extern "C" {
// start.asm's interrupt entries call the routine in slot 0 (the timer's) or slot 1 (the
// keyboard's), each a 32-bit near code address.
extern uint32_t EntryRoutines[2];
extern volatile uint32_t InterruptsServed;
extern uint16_t __isr_stack_guard;  // NOLINT(bugprone-reserved-identifier): start.asm's name
extern uint16_t __stack_guard;      // NOLINT(bugprone-reserved-identifier): start.asm's name
void TimerEntry();
void KeyboardEntry();
void BreakEntry();
void CriticalErrorEntry();
// Called by CriticalErrorEntry before it answers "abort" (pc_dos.cpp).
void CriticalErrorAbort();
void CallFarHandler(uint32_t segmentOffset);
// The linker's: the constructors to run at start-up and the end of the zeroed data.
extern void (*__init_array_start[])();  // NOLINT(bugprone-reserved-identifier)
extern void (*__init_array_end[])();    // NOLINT(bugprone-reserved-identifier)
extern uint8_t __bss_end[];             // NOLINT(bugprone-reserved-identifier)
}

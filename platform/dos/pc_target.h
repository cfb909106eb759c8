// The parts of platform/pc.h that the real PC does its own way, found through the DOS build's
// include path: shared flags as plain bytes, and a port write as one instruction in place.
#pragma once

#include <cstdint>

// A byte written by an interrupt routine and read by the program (or the other way round):
// one store, one load, never torn. On the real machine a plain volatile byte is all it takes.
using SharedFlag = volatile uint8_t;

// One OUT instruction, written in place: the timer routine writes five ports on every one of
// its 2,000 ticks a second, where a call would cost more than the instruction.
inline void PortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

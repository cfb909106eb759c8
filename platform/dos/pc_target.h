// The parts of platform/pc.h that the real PC does its own way, found through the DOS build's
// include path: shared flags as plain bytes, a port write as one instruction in place, and
// the heap blocks that lie outside the data segment, reached through a segment register.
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

// ---- Pointers ---------------------------------------------------------------------------------
// The program runs in real mode as DOS gives it (or in virtual 8086 mode): every segment is
// 64 KB. A pointer below 65,536 is an offset in the data segment, which holds all static data
// and both stacks; a heap block from AllocateBlock lies in a segment of its own, and a pointer
// into it holds that segment in its upper half and the offset in it in its lower half. The
// compiled code dereferences only the first kind; the second is reached through FS, GS or ES
// with 16-bit offsets, by the functions here, display's pixel functions and the routines of
// rows.asm and column.asm. Segment 0 (the vector table) has no pointer of the second kind.

inline uint16_t DataSegmentNow() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}
// The segment the pointer's byte lies in.
inline uint16_t SegmentOf(const void* pointer) {
    const uint32_t v = reinterpret_cast<uint32_t>(pointer);
    return v >= 0x10000 ? static_cast<uint16_t>(v >> 16) : DataSegmentNow();
}
// The byte's offset in that segment.
inline uint16_t OffsetOf(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}
// The pointer to segment:offset, segment 1 or more.
inline void* FarPointer(uint16_t segment, uint16_t offset) {
    return reinterpret_cast<void*>((static_cast<uint32_t>(segment) << 16) | offset);
}
// The segment of a pointer known to be of the second kind (a heap block's).
inline uint16_t BlockSegment(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer) >> 16);
}

// ---- Heap blocks ------------------------------------------------------------------------------
// The block functions take blocks of DOS's (from AllocateBlock, or FarPointer), never data
// segment pointers. Each access loads FS with the block's segment: these serve the picture
// decoder's tables, four blocks at once, during the one load at start-up; the frame's blocks
// go through the pixel functions, which load their segments once per routine.
void* AllocateNearBlock(uint16_t bytes);

inline uint8_t ReadBlockByte(const uint8_t* block, uint16_t index) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "rm"(BlockSegment(block)), "b"(static_cast<uint16_t>(OffsetOf(block) + index)));
    return value;
}
inline void StoreBlockByte(uint8_t* block, uint16_t index, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
                 :
                 : "rm"(BlockSegment(block)), "b"(static_cast<uint16_t>(OffsetOf(block) + index)),
                   "q"(value));
}
inline uint16_t ReadBlockWord(const uint16_t* words, uint16_t index) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "rm"(BlockSegment(words)),
                   "b"(static_cast<uint16_t>(OffsetOf(words) + 2 * index)));
    return value;
}
inline void StoreBlockWord(uint16_t* words, uint16_t index, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
                 :
                 : "rm"(BlockSegment(words)),
                   "b"(static_cast<uint16_t>(OffsetOf(words) + 2 * index)), "r"(value));
}

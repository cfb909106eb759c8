// The DOS versions of the pixel functions that the 386 does its own way; included by
// display/pixels.h in place of the host's. The work screen lies in a DOS memory block reached
// through the data segment's 4 GB limit, so a pointer and a 32-bit offset address it.
#pragma once

#include <cstdint>

// Fills count bytes (1 to 320) of one row from offset on: the 386's byte stores up to a dword
// boundary, dword stores, then the bytes left; runs below 8 bytes in byte stores alone.
inline void FillScreenRun(uint8_t* screen, uint16_t offset, uint16_t count, uint8_t colour) {
    uint8_t* p = screen + offset;
    uint32_t n = count;
    const uint32_t fill = colour * 0x01010101u;
    asm volatile(
        "cmpl $8, %%ecx\n\t"
        "jb 1f\n\t"
        "movl %%edi, %%edx\n\t"
        "negl %%edx\n\t"
        "andl $3, %%edx\n\t"
        "subl %%edx, %%ecx\n\t"
        "xchgl %%edx, %%ecx\n\t"
        "addr32 rep stosb\n\t"
        "movl %%edx, %%ecx\n\t"
        "shrl $2, %%ecx\n\t"
        "addr32 rep stosl\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "1:\n\t"
        "addr32 rep stosb"
        : "+D"(p), "+c"(n)
        : "a"(fill)
        : "edx", "memory", "cc");
}

// One screen column, rows pixels down from offset: the pixel of each row is source byte
// (accumulator >> 16), the accumulator growing by step from row to row. The accumulator is
// kept as its 16-bit whole part (the source index) and its fraction, stepped with ADD and
// ADC, two rows to a turn of the loop.
inline void DrawScreenColumn(uint8_t* screen, uint16_t offset, uint16_t rows, const uint8_t* source,
                             uint32_t accumulator, uint32_t step) {
    uint8_t* p = screen + offset;
    uint32_t index = accumulator >> 16;
    uint32_t fraction = accumulator << 16;
    const uint32_t stepFraction = step << 16;
    const uint16_t stepWhole = static_cast<uint16_t>(step >> 16);
    if ((rows & 1) != 0) {
        *p = source[index];
        const uint32_t next = fraction + stepFraction;
        index = static_cast<uint16_t>(index + stepWhole + (next < fraction ? 1 : 0));
        fraction = next;
        p += 320;
    }
    const uint32_t pairs = rows >> 1;
    if (pairs == 0) return;
    // The count of pairs left runs in the upper half of EAX, below the pixel in AL.
    uint32_t counter = (pairs - 1) << 16;
    asm volatile(
        "1:\n\t"
        "movb (%%esi,%%ebx), %%al\n\t"
        "movb %%al, (%%edi)\n\t"
        "addl %%ecx, %%edx\n\t"
        "adcw %[whole], %%bx\n\t"
        "movb (%%esi,%%ebx), %%al\n\t"
        "movb %%al, 320(%%edi)\n\t"
        "addl %%ecx, %%edx\n\t"
        "adcw %[whole], %%bx\n\t"
        "addl $640, %%edi\n\t"
        "subl $0x10000, %%eax\n\t"
        "jnc 1b"
        : "+a"(counter), "+b"(index), "+d"(fraction), "+D"(p)
        : "S"(source), "c"(stepFraction), [whole] "m"(stepWhole)
        : "memory", "cc");
}

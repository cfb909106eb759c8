// The pixel functions as the 386 does them: included by display/pixels.h (through the DOS
// build's include path) after its constants and records, in place of another target's. The
// work screen lies in a DOS memory block reached through the data segment's 4 GB limit, so a
// pointer and a 32-bit offset address it.
#pragma once

#include <cstdint>

// rows.asm and column.asm step from row to row by 320 bytes, walk up to 200 rows and clip to
// row 199 and column 319; rows.asm takes points as Pack makes them.
static_assert(SCREEN_WIDTH == 320 && SCREEN_HEIGHT == 200);
static_assert(Pack(-2, 3) == 0x0003FFFEu);

// Fills count bytes (1 to 320) of one row from offset on. Most runs of the mesh are below 8
// bytes, and on the target every instruction costs about the same and a repeated store one
// step a repetition: below 4 bytes, byte stores; from 4 on, the row's last dword first and then
// dword stores from the start, the last of which may overlap it.
inline void FillScreenRun(uint8_t* screen, uint16_t offset, uint16_t count, uint8_t colour) {
    uint8_t* p = screen + offset;
    uint32_t n = count;
    const uint32_t fill = colour * 0x01010101u;
    asm volatile(
        "cmpl $4, %%ecx\n\t"
        "jae 1f\n\t"
        "addr32 rep stosb\n\t"
        "jmp 2f\n\t"
        "1:\n\t"
        "movl %%eax, -4(%%edi,%%ecx)\n\t"
        "shrl $2, %%ecx\n\t"
        "addr32 rep stosl\n\t"
        "2:"
        : "+D"(p), "+c"(n)
        : "a"(fill)
        : "memory", "cc");
}

// dwords 32-bit words of each of rows rows (at least 1) to colour 0, the first from offset on
// (a multiple of 4), the next from 320 bytes further, and so on.
inline void ClearScreenBox(uint8_t* screen, uint16_t offset, uint16_t rows, uint16_t dwords) {
    uint8_t* p = screen + offset;
    uint32_t n = rows;
    const uint32_t words = dwords;
    const uint32_t skip = 320 - 4 * words;  // from a row's last word to the next row's first
    uint32_t count;
    asm volatile(
        "1:\n\t"
        "movl %[words], %[count]\n\t"
        "addr32 rep stosl\n\t"
        "addl %[skip], %%edi\n\t"
        "decl %[rows]\n\t"
        "jnz 1b"
        : "+D"(p), [rows] "+r"(n), [count] "=&c"(count)
        : [words] "r"(words), [skip] "r"(skip), "a"(0u)
        : "memory", "cc");
}

// Runs on rows consecutive rows (at least 1) from the row that starts at offset, each from
// the integer part of the smaller of the 16.16 edges e1 and e2 to that of the greater; the
// edges then step by s1 and s2 to the next row. Edges stay within 0 to 319 (integer parts).
// The rows are written by FillRunRows (rows.asm).
inline void FillScreenRows(uint8_t* screen, uint16_t offset, uint16_t rows, uint32_t e1,
                           uint32_t e2, uint32_t s1, uint32_t s2, uint8_t colour) {
    uint8_t* p = screen + offset;
    uint32_t n = rows;
    const uint32_t slopes[2] = {s1, s2};
    const uint32_t* s = slopes;
    asm volatile("calll FillRunRows"
                 : "+S"(p), "+b"(e1), "+d"(e2), "+c"(n), "+D"(s)
                 : "a"(colour * 0x01010101u), "m"(slopes)
                 : "memory", "cc");
}

// Fills the triangle (x1, y1), (x2, y2), (x3, y3) exactly as FillTriangle does when all three
// points lie on the screen and not all on one row, taking its box into DrawnBox, and returns
// true; returns false, having done nothing, for any other triangle. The whole fill is one
// routine, FillTriangleOnScreen (rows.asm): on the target its set-up costs a third of the
// compiler's.
inline bool FillTriangleOnScreen(uint8_t* screen, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                 int16_t x3, int16_t y3, uint8_t colour) {
    uint32_t done = Pack(x1, y1), p2 = Pack(x2, y2), p3 = Pack(x3, y3);
    uint32_t fill = colour * 0x01010101u;
    uint8_t* s = screen;
    uint32_t scratch;
    asm volatile("calll FillTriangleOnScreen"
                 : "+a"(done), "+b"(p2), "+c"(p3), "+d"(fill), "+S"(s), "=D"(scratch)
                 :
                 : "memory", "cc");
    return done != 0;
}

// One screen column, rows pixels (1 to 200) down from offset: the pixel of each row is source
// byte (accumulator >> 16), the accumulator growing by step from row to row. The rows are
// written by DrawColumnRows (column.asm), three instructions each.
inline void DrawScreenColumn(uint8_t* screen, uint16_t offset, uint16_t rows, const uint8_t* source,
                             uint32_t accumulator, uint32_t step) {
    uint8_t* p = screen + offset;
    uint32_t n = rows;
    asm volatile("calll DrawColumnRows"
                 : "+S"(source), "+D"(p), "+c"(n), "+b"(accumulator), "+d"(step)
                 :
                 : "eax", "memory", "cc");
}

// One step of a quotient walked with its rest: quotientStep onto the quotient and restStep
// onto the rest, then one more onto the quotient and divisor off the rest where the rest
// reaches divisor. On the 386 a branch costs what any instruction does.
inline void StepQuotient(uint32_t& quotient, uint32_t& rest, uint32_t quotientStep,
                         uint32_t restStep, uint32_t divisor) {
    quotient += quotientStep;
    rest += restStep;
    if (rest >= divisor) {
        rest -= divisor;
        ++quotient;
    }
}

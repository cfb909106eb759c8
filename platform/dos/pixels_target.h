// The pixel functions as the 386 does them: included by display/pixels.h (through the DOS
// build's include path) after its constants and records, in place of another target's. The
// work screen and the picture buffer are heap blocks, each in a segment of its own: a routine
// that draws loads FS with the screen's segment (ReachScreen) and GS with its source's
// (ReachSource) once, and the functions here reach them through those with 16-bit offsets,
// the low halves of the pointers they are given (platform/dos/pc_target.h). REP STOS stores
// only through ES, which the compiled code keeps equal to DS: the functions that use it load
// ES from FS for their own span and put it back.
#pragma once

#include <cstdint>

#include "pc_target.h"

// rows.asm and column.asm step from row to row by 320 bytes, walk up to 200 rows and clip to
// row 199 and column 319; rows.asm takes points as Pack makes them.
static_assert(SCREEN_WIDTH == 320 && SCREEN_HEIGHT == 200);
static_assert(Pack(-2, 3) == 0x0003FFFEu);

// The block the following calls draw into and the one they read from, until the next call.
inline void ReachScreen(ScreenBytes screen) {
    asm volatile("movw %w0, %%fs" : : "rm"(SegmentOf(screen)));
}
inline void ReachSource(const uint8_t* source) {
    asm volatile("movw %w0, %%gs" : : "rm"(SegmentOf(source)));
}

// count bytes from offset on to colour 0, offset and count multiples of 4.
inline void ClearScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count) {
    uint16_t p = static_cast<uint16_t>(OffsetOf(screen) + offset);
    uint16_t n = static_cast<uint16_t>(count / 4);
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "rep stosl\n\t"
        "popw %%es"
        : "+D"(p), "+c"(n)
        : "a"(0u)
        : "memory");
}
// All 64,000 bytes of the work screen to colour 0.
inline void ClearScreenBytes(ScreenBytes screen) {
    ClearScreenRun(screen, 0, SCREEN_BYTES);
}

// dwords 32-bit words of each of rows rows (at least 1) to colour 0, the first from offset on
// (a multiple of 4), the next from 320 bytes further, and so on.
inline void ClearScreenBox(ScreenBytes screen, uint16_t offset, uint16_t rows, uint16_t dwords) {
    uint16_t p = static_cast<uint16_t>(OffsetOf(screen) + offset);
    uint16_t n = rows;
    const uint16_t skip = static_cast<uint16_t>(320 - 4 * dwords);  // a row's end to the next
    uint16_t count;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "1:\n\t"
        "movw %[words], %[count]\n\t"
        "rep stosl\n\t"
        "addw %[skip], %%di\n\t"
        "decw %[rows]\n\t"
        "jnz 1b\n\t"
        "popw %%es"
        : "+D"(p), [rows] "+r"(n), [count] "=&c"(count)
        : [words] "r"(dwords), [skip] "r"(skip), "a"(0u)
        : "memory", "cc");
}

// Fills count bytes (1 to 320) of one row from offset on. Most runs of the mesh are below 8
// bytes, and on the target every instruction costs about the same and a repeated store one
// step a repetition: below 4 bytes, byte stores; from 4 on, the row's last dword first and then
// dword stores from the start, the last of which may overlap it.
inline void FillScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count, uint8_t colour) {
    uint16_t p = static_cast<uint16_t>(OffsetOf(screen) + offset);
    const uint32_t fill = colour * 0x01010101u;
    uint16_t n;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "movw %%bx, %%cx\n\t"
        "cmpw $4, %%cx\n\t"
        "jae 1f\n\t"
        "rep stosb\n\t"
        "jmp 2f\n\t"
        "1:\n\t"
        "movl %%eax, %%es:-4(%%bx,%%di)\n\t"
        "shrw $2, %%cx\n\t"
        "rep stosl\n\t"
        "2:\n\t"
        "popw %%es"
        : "+D"(p), "=&c"(n)
        : "a"(fill), "b"(count)
        : "memory", "cc");
}

// Runs on rows consecutive rows (at least 1) from the row that starts at offset, each from
// the integer part of the smaller of the 16.16 edges e1 and e2 to that of the greater; the
// edges then step by s1 and s2 to the next row. Edges stay within 0 to 319 (integer parts).
// The rows are written by FillRunRows (rows.asm), entered with ES = the screen's segment.
inline void FillScreenRows(ScreenBytes screen, uint16_t offset, uint16_t rows, uint32_t e1,
                           uint32_t e2, uint32_t s1, uint32_t s2, uint8_t colour) {
    uint32_t p = static_cast<uint16_t>(OffsetOf(screen) + offset);
    uint32_t n = rows;
    const uint32_t slopes[2] = {s1, s2};
    const uint32_t* s = slopes;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "calll FillRunRows\n\t"
        "popw %%es"
        : "+S"(p), "+b"(e1), "+d"(e2), "+c"(n), "+D"(s)
        : "a"(colour * 0x01010101u), "m"(slopes)
        : "memory", "cc");
}

// Fills the triangle (x1, y1), (x2, y2), (x3, y3) exactly as FillTriangle does when all three
// points lie on the screen and not all on one row, taking its box into DrawnBox, and returns
// true; returns false, having done nothing, for any other triangle. The whole fill is one
// routine, FillTriangleOnScreen (rows.asm), entered with ES = the screen's segment: on the
// target its set-up costs a third of the compiler's.
inline bool FillTriangleOnScreen(ScreenBytes screen, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                 int16_t x3, int16_t y3, uint8_t colour) {
    uint32_t done = Pack(x1, y1), p2 = Pack(x2, y2), p3 = Pack(x3, y3);
    uint32_t fill = colour * 0x01010101u;
    uint32_t s = OffsetOf(screen);
    uint32_t scratch;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "popw %%es\n\t"
        "calll FillTriangleOnScreen\n\t"
        "popw %%es"
        : "+a"(done), "+b"(p2), "+c"(p3), "+d"(fill), "+S"(s), "=D"(scratch)
        :
        : "memory", "cc");
    return done != 0;
}

// One screen column, rows pixels (1 to 200) down from offset: the pixel of each row is source
// byte (accumulator >> 16), the accumulator growing by step from row to row. The rows are
// written by DrawColumnRows (column.asm), three instructions each.
inline void DrawScreenColumn(ScreenBytes screen, uint16_t offset, uint16_t rows,
                             const uint8_t* source, uint32_t accumulator, uint32_t step) {
    uint32_t from = OffsetOf(source);
    uint32_t p = static_cast<uint16_t>(OffsetOf(screen) + offset);
    uint32_t n = rows;
    asm volatile("calll DrawColumnRows"
                 : "+S"(from), "+D"(p), "+c"(n), "+b"(accumulator), "+d"(step)
                 :
                 : "eax", "memory", "cc");
}

inline void StoreScreenByte(ScreenBytes screen, uint16_t offset, uint8_t value) {
    asm volatile("movb %b1, %%fs:(%0)"
                 :
                 : "b"(static_cast<uint16_t>(OffsetOf(screen) + offset)), "q"(value));
}
inline void StoreScreenWord(ScreenBytes screen, uint16_t offset, uint16_t value) {
    asm volatile("movw %w1, %%fs:(%0)"
                 :
                 : "b"(static_cast<uint16_t>(OffsetOf(screen) + offset)), "r"(value));
}
inline void StoreScreenDword(ScreenBytes screen, uint16_t offset, uint32_t value) {
    asm volatile("movl %1, %%fs:(%0)"
                 :
                 : "b"(static_cast<uint16_t>(OffsetOf(screen) + offset)), "r"(value));
}
inline uint8_t ReadPictureByte(const uint8_t* picture, uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%gs:(%1), %0"
                 : "=q"(value)
                 : "b"(static_cast<uint16_t>(OffsetOf(picture) + offset)));
    return value;
}

// count bytes of a delivered row into the picture from offset on. Loads FS and ES itself:
// the loader calls it once a row.
inline void CopyIntoPicture(PictureBytes picture, uint16_t offset, const uint8_t* from,
                            uint16_t count) {
    uint16_t source = OffsetOf(from);
    uint16_t target = static_cast<uint16_t>(OffsetOf(picture) + offset);
    uint16_t n = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%fs\n\t"
        "movw %w4, %%es\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(source), "+D"(target), "+c"(n)
        : "r"(SegmentOf(from)), "r"(SegmentOf(picture))
        : "memory");
}
// All 64,000 bytes of the picture to 0; loads ES itself.
inline void ClearPicture(PictureBytes picture) {
    uint16_t p = OffsetOf(picture);
    uint16_t n = PICTURE_BUFFER_BYTES / 4;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosl\n\t"
        "popw %%es"
        : "+D"(p), "+c"(n)
        : "a"(0u), "r"(SegmentOf(picture))
        : "memory");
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

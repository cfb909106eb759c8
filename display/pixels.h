// The only places that touch the bytes of the work screen and the picture buffer. Both are
// addressed by a 16-bit offset from their first byte, as they would be inside one segment, so
// that a target keeping them in segments of their own needs to replace just these functions;
// each target's versions come from its folder under platform/.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t SCREEN_WIDTH = 320;
constexpr uint16_t SCREEN_HEIGHT = 200;
constexpr uint16_t SCREEN_BYTES = 64000;
constexpr uint16_t PICTURE_BUFFER_BYTES = 64000;
// The mesh's fill colour, whose red level the timer routine rewrites on every tick.
constexpr uint8_t PULSE_COLOUR = 250;

// The 64,000 bytes of the work screen, column x of row y at y * 320 + x.
using ScreenBytes = uint8_t*;
// The 64,000 bytes of the picture buffer.
using PictureBytes = uint8_t*;

// The boxes of rows and columns (inclusive, on the screen) that the fill (DrawnBox) and the warp
// (WarpBox) have drawn into since the last clear; empty when top > bottom. Kept apart, as the
// mesh stands in the middle and the trapezoid may be far from it. A target's triangle fill may
// keep DrawnBox in its own code: the DOS one (rows.asm) reads and writes the four fields at
// these offsets.
struct DrawnBoxRecord {
    int16_t top, bottom, left, right;
};
static_assert(sizeof(DrawnBoxRecord) == 8);
static_assert(offsetof(DrawnBoxRecord, top) == 0 && offsetof(DrawnBoxRecord, bottom) == 2);
static_assert(offsetof(DrawnBoxRecord, left) == 4 && offsetof(DrawnBoxRecord, right) == 6);
extern DrawnBoxRecord DrawnBox, WarpBox;
// Widens box to take in rows top to bottom of columns left to right, all on the screen.
inline void MarkBox(DrawnBoxRecord& box, int16_t top, int16_t bottom, int16_t left, int16_t right) {
    if (top < box.top) box.top = top;
    if (bottom > box.bottom) box.bottom = bottom;
    if (left < box.left) box.left = left;
    if (right > box.right) box.right = right;
}
// The fill's pixels, into DrawnBox.
inline void MarkDrawn(int16_t top, int16_t bottom, int16_t left, int16_t right) {
    MarkBox(DrawnBox, top, bottom, left, right);
}

// A screen point in 32 bits, its row in the upper half, so that two points change places
// with a few logical operations rather than a branch the processor cannot foretell.
constexpr uint32_t Pack(int16_t x, int16_t y) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
}
constexpr int16_t RowOf(uint32_t p) {
    return static_cast<int16_t>(p >> 16);
}
constexpr int16_t ColumnOf(uint32_t p) {
    return static_cast<int16_t>(p);
}
// Exchanges the two points when the first one's row is strictly greater.
inline void OrderByRow(uint32_t& p, uint32_t& q) {
    const uint32_t exchange = static_cast<uint32_t>((int32_t{RowOf(q)} - RowOf(p)) >> 31);
    const uint32_t d = (p ^ q) & exchange;
    p ^= d;
    q ^= d;
}
// Puts three points in order of their rows, the topmost first.
inline void OrderByRow(uint32_t& p, uint32_t& q, uint32_t& r) {
    OrderByRow(p, q);
    OrderByRow(p, r);
    OrderByRow(q, r);
}

// Each target's pixel functions come from the header of this name in its folder under
// platform/, found through the build's include path. A routine that draws first names the
// blocks it reaches, once: a target that keeps them in segments of its own loads its segment
// registers there rather than on every pixel call, and its pixel functions take the pointers
// they are given for their offsets in those segments alone.
//   ReachScreen(screen)                             the screen the calls below draw into
//   ReachSource(source)                             the block DrawScreenColumn and
//                                                   ReadPictureByte read (the picture)
//   ClearScreenBytes(screen)                        all 64,000 bytes to colour 0
//   ClearScreenRun(screen, offset, count)           count bytes to 0 (multiples of 4)
//   ClearScreenBox(screen, offset, rows, dwords)    a box of rows to colour 0
//   FillScreenRun(screen, offset, count, colour)    one run of one row
//   FillScreenRows(screen, offset, rows, e1, e2, s1, s2, colour)   runs down rows between edges
//   FillTriangleOnScreen(screen, x1, y1, x2, y2, x3, y3, colour)   a face wholly on the screen
//   DrawScreenColumn(screen, offset, rows, source, accumulator, step)   one column of the warp
//   StoreScreenByte, StoreScreenWord, StoreScreenDword (screen, offset, value)
//   ReadPictureByte(picture, offset)
//   StepQuotient(quotient, rest, quotientStep, restStep, divisor)   the warp's walk of its ends
// Two reach their blocks themselves, each a whole routine in one call:
//   CopyIntoPicture(picture, offset, from, count)   one delivered row into the picture
//   ClearPicture(picture)                           all 64,000 bytes to 0
#include "pixels_target.h"

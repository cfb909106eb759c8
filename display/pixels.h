// The only places that touch the bytes of the work screen and the picture buffer. Both are
// addressed by a 16-bit offset from their first byte, as they would be inside one segment, so
// that a target keeping them in segments of their own needs to replace just these functions.
// Where a target does it its own way, its version comes from its folder under platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

inline void StoreScreenByte(ScreenBytes screen, uint16_t offset, uint8_t value) {
    screen[offset] = value;
}
inline void StoreScreenWord(ScreenBytes screen, uint16_t offset, uint16_t value) {
    std::memcpy(screen + offset, &value, 2);
}
inline void StoreScreenDword(ScreenBytes screen, uint16_t offset, uint32_t value) {
    std::memcpy(screen + offset, &value, 4);
}
// The box of rows and columns (inclusive, on the screen) that the warp and the fill have drawn
// into since the last clear; empty when top > bottom. A target's triangle fill may keep it in
// its own code: the DOS one (rows.asm) reads and writes the four fields at these offsets.
struct DrawnBoxRecord {
    int16_t top, bottom, left, right;
};
static_assert(sizeof(DrawnBoxRecord) == 8);
static_assert(offsetof(DrawnBoxRecord, top) == 0 && offsetof(DrawnBoxRecord, bottom) == 2);
static_assert(offsetof(DrawnBoxRecord, left) == 4 && offsetof(DrawnBoxRecord, right) == 6);
extern DrawnBoxRecord DrawnBox;
// Widens DrawnBox to take in rows top to bottom of columns left to right, all on the screen.
inline void MarkDrawn(int16_t top, int16_t bottom, int16_t left, int16_t right) {
    if (top < DrawnBox.top) DrawnBox.top = top;
    if (bottom > DrawnBox.bottom) DrawnBox.bottom = bottom;
    if (left < DrawnBox.left) DrawnBox.left = left;
    if (right > DrawnBox.right) DrawnBox.right = right;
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

// What each target does its own way comes from the header of this name in its folder under
// platform/, found through the build's include path:
//   ClearScreenBox(screen, offset, rows, dwords)    a box of rows to colour 0
//   FillScreenRun(screen, offset, count, colour)    one run of one row
//   FillScreenRows(screen, offset, rows, e1, e2, s1, s2, colour)   runs down rows between edges
//   FillTriangleOnScreen(screen, x1, y1, x2, y2, x3, y3, colour)   a face wholly on the screen
//   DrawScreenColumn(screen, offset, rows, source, accumulator, step)   one column of the warp
//   StepQuotient(quotient, rest, quotientStep, restStep, divisor)   the warp's walk of its ends
#include "pixels_target.h"

// All 64,000 bytes of the work screen to colour 0, in the widest stores the processor has.
inline void ClearScreenBytes(ScreenBytes screen) {
    std::memset(screen, 0, SCREEN_BYTES);
}
// count bytes from offset on to colour 0, offset and count multiples of 4.
inline void ClearScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count) {
    std::memset(screen + offset, 0, count);
}

inline uint8_t ReadPictureByte(const uint8_t* picture, uint16_t offset) {
    return picture[offset];
}
inline void CopyIntoPicture(PictureBytes picture, uint16_t offset, const uint8_t* from,
                            uint16_t count) {
    std::memcpy(picture + offset, from, count);
}
inline void ClearPicture(PictureBytes picture) {
    std::memset(picture, 0, PICTURE_BUFFER_BYTES);
}

// The pixel functions as the virtual PC does them, in C++ the host's compiler makes fast:
// included by display/pixels.h (through the build's include path) after its constants and
// records, in place of another target's.
#pragma once

#include <cstdint>
#include <cstring>

// The buffers are ordinary memory, reached through the pointers each call is given.
inline void ReachScreen(ScreenBytes) {}
inline void ReachSource(const uint8_t*) {}

// All 64,000 bytes of the work screen to colour 0, in the widest stores the processor has.
inline void ClearScreenBytes(ScreenBytes screen) {
    std::memset(screen, 0, SCREEN_BYTES);
}
// count bytes from offset on to colour 0, offset and count multiples of 4.
inline void ClearScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count) {
    std::memset(screen + offset, 0, count);
}

inline void StoreScreenByte(ScreenBytes screen, uint16_t offset, uint8_t value) {
    screen[offset] = value;
}
inline void StoreScreenWord(ScreenBytes screen, uint16_t offset, uint16_t value) {
    std::memcpy(screen + offset, &value, 2);
}
inline void StoreScreenDword(ScreenBytes screen, uint16_t offset, uint32_t value) {
    std::memcpy(screen + offset, &value, 4);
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

// dwords 32-bit words of each of rows rows to colour 0, the first from offset on (a multiple of
// 4), the next from 320 bytes further, and so on.
inline void ClearScreenBox(ScreenBytes screen, uint16_t offset, uint16_t rows, uint16_t dwords) {
    for (; rows > 0; --rows, offset = static_cast<uint16_t>(offset + SCREEN_WIDTH)) {
        std::memset(screen + offset, 0, 4u * dwords);
    }
}

// Byte masks for runs of 0 to 16 bytes: entry n has its first n bytes set.
struct RunMasks {
    uint8_t of[17][16];
};
constexpr RunMasks MakeRunMasks() {
    RunMasks m{};
    for (int n = 0; n <= 16; ++n) {
        for (int k = 0; k < n; ++k) m.of[n][k] = 0xFF;
    }
    return m;
}
inline constexpr RunMasks RUN_MASKS = MakeRunMasks();

// Fills count bytes (1 to 320) of one row from offset on. Most runs of the mesh are 1 to 16
// bytes long and vary from row to row, so a branch on the length would be foretold wrongly
// on every other row: a short run is instead merged into the 16 bytes from its start, whose
// others keep what they held. A longer run, or one too near the end of the screen for the 16
// bytes, is covered by 8-byte stores, the last one flush with its end (or by two overlapping
// smaller stores below 8).
inline void FillScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count, uint8_t colour) {
    uint8_t* const p = screen + offset;
    const uint64_t fill = colour * 0x0101010101010101ull;
    if (count <= 16 && offset <= SCREEN_BYTES - 16) {
        uint64_t lo, hi, maskLo, maskHi;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + 8, 8);
        std::memcpy(&maskLo, RUN_MASKS.of[count], 8);
        std::memcpy(&maskHi, RUN_MASKS.of[count] + 8, 8);
        lo = (lo & ~maskLo) | (fill & maskLo);
        hi = (hi & ~maskHi) | (fill & maskHi);
        std::memcpy(p, &lo, 8);
        std::memcpy(p + 8, &hi, 8);
    } else if (count >= 8) {
        for (uint16_t k = 0; k + 8 < count; k = static_cast<uint16_t>(k + 8)) {
            std::memcpy(p + k, &fill, 8);
        }
        std::memcpy(p + count - 8, &fill, 8);
    } else if (count >= 4) {
        const uint32_t fill4 = static_cast<uint32_t>(fill);
        std::memcpy(p, &fill4, 4);
        std::memcpy(p + count - 4, &fill4, 4);
    } else {
        p[0] = colour;
        p[count >> 1] = colour;
        p[count - 1] = colour;
    }
}

// Runs on rows consecutive rows (at least 1) from the row that starts at offset, each from
// the integer part of the smaller of the 16.16 edges e1 and e2 to that of the greater; the
// edges then step by s1 and s2 to the next row. Edges stay within 0 to 319 (integer parts).
inline void FillScreenRows(ScreenBytes screen, uint16_t offset, uint16_t rows, uint32_t e1,
                           uint32_t e2, uint32_t s1, uint32_t s2, uint8_t colour) {
    for (; rows > 0; --rows) {
        // The smaller and the greater edge by arithmetic: which one is left changes from face
        // to face, and a branch on it would be foretold wrongly half the time.
        const int32_t d = static_cast<int32_t>(e1 - e2);
        const uint32_t under = static_cast<uint32_t>(d & (d >> 31));  // d when e1 is left
        const uint16_t left = static_cast<uint16_t>((e2 + under) >> 16);
        const uint16_t right = static_cast<uint16_t>((e1 - under) >> 16);
        FillScreenRun(screen, static_cast<uint16_t>(offset + left),
                      static_cast<uint16_t>(right - left + 1), colour);
        e1 += s1;
        e2 += s2;
        offset = static_cast<uint16_t>(offset + 320);
    }
}

// 2^32 / d rounded up, for d from 2 to 199 (entry 0 is 0). For |n| * d below 2^32,
// (|n| * entry d) >> 32 is exactly |n| / d: the rounding up adds less than |n| / 2^32 to the
// true quotient, too little to reach its next integer.
struct Reciprocals {
    uint32_t of[SCREEN_HEIGHT];
};
constexpr Reciprocals MakeReciprocals() {
    Reciprocals r{};
    for (uint32_t d = 2; d < SCREEN_HEIGHT; ++d) {
        r.of[d] = static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d);
    }
    return r;
}
inline constexpr Reciprocals RECIPROCALS = MakeReciprocals();

// n / d truncated toward zero for |n| below 320 * 2^16 and d from 0 to 199, 0 when d is 0:
// the slope of an edge between two points on the screen, without a division.
inline int32_t SlopeOnScreen(int32_t n, int32_t d) {
    const uint32_t sign = static_cast<uint32_t>(n >> 31);
    const uint32_t magnitude = (static_cast<uint32_t>(n) ^ sign) - sign;
    uint32_t q =
        static_cast<uint32_t>((static_cast<uint64_t>(magnitude) * RECIPROCALS.of[d]) >> 32);
    q += (magnitude - q) & (0u - static_cast<uint32_t>(d == 1));  // 2^32 has no entry
    return static_cast<int32_t>((q ^ sign) - sign);
}

// Fills the triangle (x1, y1), (x2, y2), (x3, y3) exactly as FillTriangle does when all three
// points lie on the screen and not all on one row, taking its box into DrawnBox, and returns
// true; returns false, having done nothing, for any other triangle. Nearly every face of the
// mesh is one of these: every edge stays within the columns of its end points (a truncated
// slope never carries it past them by as much as half a column), so no row or column needs
// clipping and no sum can wrap. Rows A to B step e2 along A to B; from the row after B on it
// steps along B to C, carrying on from where A to B left it. Inlined into the fill, which
// calls it for every face.
[[gnu::always_inline]] inline bool FillTriangleOnScreen(ScreenBytes screen, int16_t x1, int16_t y1,
                                                        int16_t x2, int16_t y2, int16_t x3,
                                                        int16_t y3, uint8_t colour) {
    constexpr int32_t lastColumn = SCREEN_WIDTH - 1, lastRow = SCREEN_HEIGHT - 1;
    uint32_t pa = Pack(x1, y1), pb = Pack(x2, y2), pc = Pack(x3, y3);
    OrderByRow(pa, pb, pc);
    const int32_t ya = RowOf(pa), yb = RowOf(pb), yc = RowOf(pc);
    const int16_t ax = ColumnOf(pa), bx = ColumnOf(pb), cx = ColumnOf(pc);
    if (ya == yc || ya < 0 || yc > lastRow || static_cast<uint16_t>(ax) > lastColumn ||
        static_cast<uint16_t>(bx) > lastColumn || static_cast<uint16_t>(cx) > lastColumn) {
        return false;
    }
    int16_t left = ax < bx ? ax : bx, right = ax < bx ? bx : ax;
    if (cx < left) left = cx;
    if (cx > right) right = cx;
    MarkDrawn(static_cast<int16_t>(ya), static_cast<int16_t>(yc), left, right);

    const int32_t xa = int32_t{ax} << 16, xb = int32_t{bx} << 16, xc = int32_t{cx} << 16;
    const int32_t slopeAB = SlopeOnScreen(xb - xa, yb - ya);
    const int32_t slopeBC = SlopeOnScreen(xc - xb, yc - yb);
    const int32_t slopeAC = SlopeOnScreen(xc - xa, yc - ya);
    // The edges carry the half that rounds them to the nearest column, so that a column is
    // just the integer part.
    const int32_t e1 = xa + 0x8000;
    const int32_t e2 = (ya == yb ? xb : xa) + 0x8000;
    const int32_t upper = yb - ya + 1;
    const uint16_t row = static_cast<uint16_t>(ya * SCREEN_WIDTH);
    FillScreenRows(screen, row, static_cast<uint16_t>(upper), static_cast<uint32_t>(e1),
                   static_cast<uint32_t>(e2), static_cast<uint32_t>(slopeAC),
                   static_cast<uint32_t>(slopeAB), colour);
    if (yc == yb) return true;
    FillScreenRows(screen, static_cast<uint16_t>(row + upper * SCREEN_WIDTH),
                   static_cast<uint16_t>(yc - yb), static_cast<uint32_t>(e1 + upper * slopeAC),
                   static_cast<uint32_t>(e2 + (upper - 1) * slopeAB + slopeBC),
                   static_cast<uint32_t>(slopeAC), static_cast<uint32_t>(slopeBC), colour);
    return true;
}

// One screen column, rows pixels down from offset: the pixel of each row is source byte
// (accumulator >> 16), the accumulator growing by step from row to row.
inline void DrawScreenColumn(ScreenBytes screen, uint16_t offset, uint16_t rows,
                             const uint8_t* source, uint32_t accumulator, uint32_t step) {
    uint8_t* p = screen + offset;
    // Four rows a turn, each from its own multiple of the step, so that the four reads do not
    // wait on one another. The last four rows are drawn as one more turn flush with the end,
    // drawing again up to three rows the loop has drawn already, with the same pixels: that
    // costs less than a loop over the rest, whose length the processor cannot foretell.
    const uint32_t step2 = step * 2, step3 = step * 3, step4 = step * 4;
    if (rows >= 4) {
        const uint16_t turns = static_cast<uint16_t>((rows - 1) >> 2);
        for (uint16_t t = 0; t < turns; ++t, p += 4 * 320) {
            p[0] = source[accumulator >> 16];
            p[320] = source[(accumulator + step) >> 16];
            p[640] = source[(accumulator + step2) >> 16];
            p[960] = source[(accumulator + step3) >> 16];
            accumulator += step4;
        }
        // Back over the rows beyond the last four that the turns have drawn.
        const uint16_t back = static_cast<uint16_t>(turns * 4 + 4 - rows);
        p -= back * 320;
        accumulator -= back * step;
        p[0] = source[accumulator >> 16];
        p[320] = source[(accumulator + step) >> 16];
        p[640] = source[(accumulator + step2) >> 16];
        p[960] = source[(accumulator + step3) >> 16];
        return;
    }
    for (uint16_t r = rows; r > 0; --r, p += 320) {
        *p = source[accumulator >> 16];
        accumulator += step;
    }
}

// One step of a quotient walked with its rest: quotientStep onto the quotient and restStep
// onto the rest, then one more onto the quotient and divisor off the rest where the rest
// reaches divisor. The carry by arithmetic: where it falls follows no pattern a processor
// could foretell.
inline void StepQuotient(uint32_t& quotient, uint32_t& rest, uint32_t quotientStep,
                         uint32_t restStep, uint32_t divisor) {
    rest += restStep;
    const uint32_t over = 0u - static_cast<uint32_t>(rest >= divisor);
    rest -= divisor & over;
    quotient += quotientStep - over;
}

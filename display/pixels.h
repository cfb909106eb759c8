// The only places that touch the bytes of the work screen and the picture buffer. Both are
// addressed by a 16-bit offset from their first byte, as they would be inside one segment, so
// that a target keeping them in segments of their own needs to replace just these functions.
// Where a target does it its own way, its version comes from its folder under platform/.
#pragma once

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
#if defined(KULVO_DOS)
#include "platform/dos/pixels_dos.h"
#else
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
#endif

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

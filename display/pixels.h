// The only places that touch the bytes of the work screen and the picture buffer. Both are
// addressed by a 16-bit offset from their first byte, as they would be inside one segment, so
// that a target keeping them in segments of their own needs to replace just these functions.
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
// A spare word outside the screen: stores that a run does not need are sent here instead.
inline uint32_t SpareStore = 0;

// Fills count bytes (1 to 320) of one row from offset on with as few stores as alignment allows:
// a byte to reach an even address, a word to reach a multiple of 4, aligned dwords, then a word
// if 2 or 3 bytes are left and a byte if 1 is. Runs drawn row after row differ in length and
// alignment all the time, so instead of branching on each store, which mispredicts more often
// than not, a run of up to 19 bytes makes all seven of its possible stores and masks the address
// of every one it does not need over to SpareStore.
inline void FillScreenRun(ScreenBytes screen, uint16_t offset, uint16_t count, uint8_t colour) {
    const uint32_t dword = colour * 0x01010101u;
    const uint16_t word = static_cast<uint16_t>(dword);
    const uintptr_t spare = reinterpret_cast<uintptr_t>(&SpareStore);
    const uintptr_t distance = reinterpret_cast<uintptr_t>(screen) - spare;
    // The address of byte o of the screen when mask is all ones, of the spare word when it is 0.
    auto at = [spare, distance](intptr_t o, intptr_t mask) {
        return reinterpret_cast<uint8_t*>(
            spare + ((distance + static_cast<uintptr_t>(o)) & static_cast<uintptr_t>(mask)));
    };
    constexpr int SIGN = 8 * sizeof(intptr_t) - 1;
    intptr_t o = offset;
    const intptr_t end = o + count;
    const intptr_t oddStart = o & 1;
    *at(o, -oddStart) = colour;
    o += oddStart;
    const intptr_t halfStart = -((o >> 1) & 1) & ~((end - o - 2) >> SIGN);
    std::memcpy(at(o, halfStart), &word, 2);
    o += halfStart & 2;
    for (; end - o >= 20; o += 4) std::memcpy(screen + o, &dword, 4);
    const intptr_t left = end - o;  // 0 to 19
    std::memcpy(at(o, (3 - left) >> SIGN), &dword, 4);
    std::memcpy(at(o + 4, (7 - left) >> SIGN), &dword, 4);
    std::memcpy(at(o + 8, (11 - left) >> SIGN), &dword, 4);
    std::memcpy(at(o + 12, (15 - left) >> SIGN), &dword, 4);
    o += left & ~intptr_t{3};
    std::memcpy(at(o, -((left >> 1) & 1)), &word, 2);
    *at(o + (left & 2), -(left & 1)) = colour;
}

// One screen column, rows pixels down from offset: the pixel of each row is source byte
// (accumulator >> 16), the accumulator growing by step from row to row.
inline void DrawScreenColumn(ScreenBytes screen, uint16_t offset, uint16_t rows,
                             const uint8_t* source, uint32_t accumulator, uint32_t step) {
    uint8_t* p = screen + offset;
    for (uint16_t r = 0; r < rows; ++r, p += 320) {
        *p = source[accumulator >> 16];
        accumulator += step;
    }
}
inline uint8_t ReadPictureByte(const uint8_t* picture, uint16_t offset) {
    return picture[offset];
}
inline void CopyIntoPicture(PictureBytes picture, uint16_t offset, const uint8_t* from,
                            uint16_t count) {
    std::memcpy(picture + offset, from, count);
}
inline void ClearPicture(PictureBytes picture) { std::memset(picture, 0, PICTURE_BUFFER_BYTES); }

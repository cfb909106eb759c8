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
inline uint8_t ReadPictureByte(const uint8_t* picture, uint16_t offset) { return picture[offset]; }
inline void CopyIntoPicture(PictureBytes picture, uint16_t offset, const uint8_t* from,
                            uint16_t count) {
    std::memcpy(picture + offset, from, count);
}
inline void ClearPicture(PictureBytes picture) { std::memset(picture, 0, PICTURE_BUFFER_BYTES); }

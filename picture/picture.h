// The attached picture: the GIF stream carried at the end of the program file, read into the
// palette and, row by row through the row hook, into the picture buffer.
#pragma once

#include <cstdint>

// Where the stream begins in the program file.
constexpr int32_t PICTURE_OFFSET = 18336;

// 256 entries of red, green and blue, 6-bit levels.
extern uint8_t Palette[768];

using RowSinkProcedure = void (*)(const uint8_t* row, int16_t index, int16_t width);
extern RowSinkProcedure RowSink;

int16_t LoadAttachedPicture(const char* path, int32_t offset);

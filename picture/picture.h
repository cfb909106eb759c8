// The attached picture: the GIF stream carried at the end of the program file, read into the
// palette and, row by row through the row hook, into the picture buffer.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// Where the stream begins in the program file. The linked program is far larger than the
// stream's place in the DOS program, so the build writes the real offset into this slot when it
// appends the stream (tools/kulvo_attach.cpp finds it by its marker). It is read from the
// program's data at run time, never folded into the code.
constexpr uint8_t PICTURE_OFFSET_MARKER_BYTES = 16;
struct PictureOffsetSlot {
    uint8_t marker[PICTURE_OFFSET_MARKER_BYTES];
    int32_t offset;
};
extern const volatile PictureOffsetSlot PictureOffsetRecord;
extern const volatile int32_t& PICTURE_OFFSET;
// The offset the slot holds until the build writes the real one.
constexpr int32_t PICTURE_OFFSET_UNPATCHED = 18336;

// Statuses of LoadAttachedPicture.
constexpr int16_t PICTURE_DECODED = 0;         // the image data ended with its end code
constexpr int16_t PICTURE_NOT_GIF = 1;         // short header, no "GIF", no image, or no image data
constexpr int16_t PICTURE_SHORT_TABLE = 2;     // colour table or image descriptor cut short
constexpr int16_t PICTURE_DATA_ENDED = 3;      // image data ran out before the end code
constexpr int16_t PICTURE_CODE_AHEAD = 4;      // a code above the next free table entry
constexpr int16_t PICTURE_CODE_UNDEFINED = 5;  // first code (after a clear) names the free entry
constexpr int16_t PICTURE_NO_FILE = 6;         // the file cannot be opened or positioned
constexpr int16_t PICTURE_REFUSED = 7;  // code size outside 2 to 8, or the image does not fit

// The decoded picture must fit the 64,000 bytes of the picture buffer.
constexpr uint16_t PICTURE_BYTES_MAX = 64000;

// 256 entries of red, green and blue, 6-bit levels.
extern uint8_t Palette[768];

using RowSinkProcedure = void (*)(const uint8_t* row, int16_t index, int16_t width);
extern RowSinkProcedure RowSink;

// What the stream tells about its first image; DecodeLzw reads Width, Height and Flags.
struct ImageInfo {
    uint16_t Width;
    uint16_t Height;
    uint16_t ColourBits;  // the header's colour table size field + 1
    uint16_t Flags;       // the image descriptor's packed byte; 40h = interlaced
    uint16_t Background;
};
constexpr uint16_t IMAGE_INTERLACED = 0x40;

// The descriptor of the image the last load reached, all zero when it reached none. Kept for
// the tools that report on a load; the loader itself never reads it back.
extern ImageInfo LastImageInfo;

// The DOS way of naming the file: directory through the last "\" or ":", a name of up to
// 8 characters, an extension from the first dot on of up to 4, ".GIF" when there is none.
// name receives at most 255 characters and a terminating zero.
void CompleteFileName(const char* path, char* name);

int16_t LoadAttachedPicture(const char* path, int32_t offset);
// From the first byte of the stream to the end of its first image.
int16_t ReadGifStream(DosFile file);
// Passes over one extension block; the introducer 21h has been read.
void SkipExtension(DosFile file);
// The first image's data sub-blocks, delivered through RowSink.
int16_t DecodeLzw(DosFile file, uint16_t minimumCodeSize, const ImageInfo& info);

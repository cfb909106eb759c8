// The GIF stream walk: the file name, opening and positioning, the header, the colour tables,
// the blocks before the first image and the extension blocks passed over on the way. The image
// data itself is the LZW decoder's (lzw.cpp).
#include "picture/picture.h"

uint8_t Palette[768] = {};
RowSinkProcedure RowSink = nullptr;
ImageInfo LastImageInfo = {};

// The marker is what the build looks for in the linked program; it occurs nowhere else there.
const volatile PictureOffsetSlot PictureOffsetRecord = {
    {'K', 'U', 'L', 'V', 'O', '-', 'P', 'I', 'C', 'T', 'U', 'R', 'E', '-', 'A', 'T'},
    PICTURE_OFFSET_UNPATCHED};
const volatile int32_t& PICTURE_OFFSET = PictureOffsetRecord.offset;

static constexpr uint16_t DIRECTORY_LIMIT = 67;
static constexpr uint16_t NAME_LIMIT = 8;
static constexpr uint16_t EXTENSION_LIMIT = 4;  // the dot included
static constexpr uint16_t PATH_LIMIT = 255;

static constexpr uint8_t IMAGE_SEPARATOR = 0x2C;
static constexpr uint8_t EXTENSION_INTRODUCER = 0x21;
static constexpr uint8_t GLOBAL_TABLE_PRESENT = 0x80;
static constexpr uint8_t LOCAL_TABLE_PRESENT = 0x80;

static uint16_t CopyPart(char* to, uint16_t at, const char* from, uint16_t length, uint16_t limit) {
    if (length > limit) length = limit;
    for (uint16_t k = 0; k < length; ++k) to[at + k] = from[k];
    return static_cast<uint16_t>(at + length);
}

void CompleteFileName(const char* path, char* name) {
    uint16_t length = 0;
    while (length < PATH_LIMIT && path[length] != 0) ++length;
    uint16_t nameStart = 0;
    for (uint16_t k = 0; k < length; ++k) {
        if (path[k] == '\\' || path[k] == ':') nameStart = static_cast<uint16_t>(k + 1);
    }
    // A dot inside the directory part does not start the extension.
    uint16_t dot = nameStart;
    while (dot < length && path[dot] != '.') ++dot;
    uint16_t at = CopyPart(name, 0, path, nameStart, DIRECTORY_LIMIT);
    at = CopyPart(name, at, path + nameStart, static_cast<uint16_t>(dot - nameStart), NAME_LIMIT);
    if (dot == length) {
        at = CopyPart(name, at, ".GIF", 4, EXTENSION_LIMIT);
    } else {
        at = CopyPart(name, at, path + dot, static_cast<uint16_t>(length - dot), EXTENSION_LIMIT);
    }
    name[at] = 0;
}

int16_t LoadAttachedPicture(const char* path, int32_t offset) {
    LastImageInfo = ImageInfo{};
    char name[PATH_LIMIT + 1];
    CompleteFileName(path, name);
    DosFile file;
    if (!OpenFile(name, &file)) return PICTURE_NO_FILE;
    if (!SeekFile(file, offset)) {
        CloseFile(file);
        return PICTURE_NO_FILE;
    }
    const int16_t status = ReadGifStream(file);
    CloseFile(file);
    return status;
}

// Every entry is converted whatever the table's size: beyond a short table the palette gets
// whatever the colour buffer held there before.
static void ConvertColours(const uint8_t* colours) {
    for (uint16_t k = 0; k < 768; ++k) Palette[k] = static_cast<uint8_t>(colours[k] >> 2);
}

static bool ReadColourTable(DosFile file, uint16_t bits, uint8_t* colours) {
    const uint16_t bytes = static_cast<uint16_t>(3u << bits);
    if (ReadFile(file, colours, bytes) != bytes) return false;
    ConvertColours(colours);
    return true;
}

static int16_t ReadImage(DosFile file, ImageInfo& info, uint8_t* colours) {
    uint8_t descriptor[9];
    if (ReadFile(file, descriptor, 9) != 9) return PICTURE_SHORT_TABLE;
    // Left and top are not used: the image always starts at the top-left of the buffer.
    info.Width = static_cast<uint16_t>(descriptor[4] | descriptor[5] << 8);
    info.Height = static_cast<uint16_t>(descriptor[6] | descriptor[7] << 8);
    const uint8_t packed = descriptor[8];
    info.Flags = packed;
    LastImageInfo = info;
    if ((packed & LOCAL_TABLE_PRESENT) != 0) {
        if (!ReadColourTable(file, static_cast<uint16_t>((packed & 7) + 1), colours)) {
            return PICTURE_SHORT_TABLE;
        }
    }
    if (AtEndOfFile(file)) return PICTURE_NOT_GIF;
    uint8_t minimumCodeSize;
    ReadFileExact(file, &minimumCodeSize, 1);
    return DecodeLzw(file, minimumCodeSize, info);
}

int16_t ReadGifStream(DosFile file) {
    // Before any table is read the colour buffer is black, so the entries beyond a short global
    // table come out black too.
    uint8_t colours[768] = {};
    ImageInfo info = {};
    uint8_t header[13];
    if (ReadFile(file, header, 13) != 13) return PICTURE_NOT_GIF;
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return PICTURE_NOT_GIF;
    const uint8_t packed = header[10];
    info.ColourBits = static_cast<uint16_t>((packed & 7) + 1);
    info.Background = header[11];
    if ((packed & GLOBAL_TABLE_PRESENT) != 0) {
        if (!ReadColourTable(file, info.ColourBits, colours)) return PICTURE_SHORT_TABLE;
    }
    uint8_t introducer;
    ReadFileExact(file, &introducer, 1);
    for (;;) {
        if (introducer == IMAGE_SEPARATOR) return ReadImage(file, info, colours);
        if (introducer == EXTENSION_INTRODUCER) {
            SkipExtension(file);
        } else if (introducer != 0) {
            // The trailer or any other byte before the first image: there is no picture here.
            return PICTURE_NOT_GIF;
        }
        ReadFileExact(file, &introducer, 1);
    }
}

static void SkipBytes(DosFile file, uint8_t count) {
    uint8_t byte;
    for (uint8_t k = 0; k < count; ++k) ReadFileExact(file, &byte, 1);
}

static void SkipSubBlocks(DosFile file) {
    uint8_t size;
    ReadFileExact(file, &size, 1);
    while (size != 0) {
        SkipBytes(file, size);
        ReadFileExact(file, &size, 1);
    }
}

static constexpr uint8_t PLAIN_TEXT_LABEL = 0x01;
static constexpr uint8_t GRAPHIC_CONTROL_LABEL = 0xF9;
static constexpr uint8_t COMMENT_LABEL = 0xFE;
static constexpr uint8_t APPLICATION_LABEL = 0xFF;

void SkipExtension(DosFile file) {
    uint8_t label;
    ReadFileExact(file, &label, 1);
    uint8_t fixed[13];
    switch (label) {
        case PLAIN_TEXT_LABEL:
            ReadFileExact(file, fixed, 13);
            SkipSubBlocks(file);
            break;
        case GRAPHIC_CONTROL_LABEL:
            // Block size, four data bytes and the terminator; the size byte is taken on trust.
            ReadFileExact(file, fixed, 6);
            break;
        case COMMENT_LABEL: SkipSubBlocks(file); break;
        case APPLICATION_LABEL:
            ReadFileExact(file, fixed, 12);
            SkipSubBlocks(file);
            break;
        default: {
            // Only the first sub-block: whatever follows it is left to the block walk.
            uint8_t size;
            ReadFileExact(file, &size, 1);
            SkipBytes(file, size);
            break;
        }
    }
}

// The LZW decoder of GIF image data: variable-width codes read least significant bit first
// from the data sub-blocks, strings rebuilt through an explicit stack, pixels gathered into
// rows of the image's width and handed to the row hook, in GIF's four-pass order when the
// image is interlaced. The tables, the stack and the row are heap blocks, read and written
// through the block functions of platform/pc.h.
#include <cstddef>

#include "picture/picture.h"

static constexpr uint16_t TABLE_ENTRIES = 4096;
static constexpr uint16_t MAX_CODE_WIDTH = 12;
static constexpr uint8_t LAST_PASS = 4;
// Where the row count of a non-interlaced stream stays once it has run that far: beyond the
// 64,000-byte picture buffer for every width.
static constexpr uint16_t SURPLUS_ROW = 0xFFFF;

static constexpr uint16_t CodeMask[16] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                          0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                          0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF};
static constexpr uint16_t InterlaceStep[5] = {8, 8, 4, 2, 0};
static constexpr uint16_t InterlaceStart[5] = {0, 4, 2, 1, 0};

// The current sub-block and how far into it the codes have been taken.
struct CodeReader {
    DosFile file;
    uint16_t n;  // bytes in the block
    uint16_t i;  // the current byte
    uint16_t b;  // bits of the current byte already used, 0 to 8
    uint8_t block[256];
};

// False when the data runs out: a zero-length sub-block, or one cut short by the end of file.
static inline bool NextDataByte(CodeReader& r) {
    if (++r.i < r.n) return true;
    uint8_t size;
    ReadFileExact(r.file, &size, 1);
    if (size == 0) return false;
    r.n = ReadFile(r.file, r.block, size);
    r.i = 0;
    return r.n == size;
}

// One code of w bits, or -1 when the data runs out. The current byte always holds its unused
// bits moved down to bit 0, so a code is that byte and, when it needs more bits, the next one
// or two, whichever sub-blocks they come from.
static inline int32_t ReadCode(CodeReader& r, uint16_t w) {
    if (r.b == 8) {
        if (!NextDataByte(r)) return -1;
        r.b = 0;
    }
    uint32_t code = r.block[r.i];
    const uint16_t t = static_cast<uint16_t>(r.b + w);
    if (t <= 8) {
        r.block[r.i] = static_cast<uint8_t>(r.block[r.i] >> w);
        r.b = t;
    } else {
        const uint16_t b0 = r.b;
        if (!NextDataByte(r)) return -1;
        code |= static_cast<uint32_t>(r.block[r.i]) << (8 - b0);
        if (t <= 16) {
            r.b = static_cast<uint16_t>(t - 8);
        } else {
            if (!NextDataByte(r)) return -1;
            code |= static_cast<uint32_t>(r.block[r.i]) << (16 - b0);
            r.b = static_cast<uint16_t>(t - 16);
        }
        r.block[r.i] = static_cast<uint8_t>(r.block[r.i] >> r.b);
    }
    return static_cast<int32_t>(code & CodeMask[w]);
}

// Where decoded pixels go: the row being filled and which row of the picture it is.
struct RowWriter {
    uint8_t* row;
    uint16_t width;
    uint16_t height;
    bool interlaced;
    uint16_t x;
    uint16_t y;
    uint8_t p;  // interlace pass
};

// The row is full: hand it over and find the next one.
static void FinishRow(RowWriter& out) {
    RowSink(out.row, static_cast<int16_t>(out.y), static_cast<int16_t>(out.width));
    out.x = 0;
    if (out.interlaced) {
        // The pass changes at most once per row; after the fourth, every row is row 0.
        out.y = static_cast<uint16_t>(out.y + InterlaceStep[out.p]);
        if (out.y >= out.height) {
            if (out.p < LAST_PASS) ++out.p;
            out.y = InterlaceStart[out.p];
        }
    } else {
        // Rows past the last keep coming as long as the data does; the sink decides where.
        // The count stops at its top instead of coming round to row 0: no row of any width
        // lies there inside the buffer, so every later surplus row is dropped by the sink.
        if (out.y != SURPLUS_ROW) out.y = static_cast<uint16_t>(out.y + 1);
    }
}

// Pixels leave the stack last pushed first, as many at a time as the row has room for.
static inline void OutputStack(RowWriter& out, const uint8_t* stack, uint16_t depth) {
    while (depth > 0) {
        const uint16_t room = static_cast<uint16_t>(out.width - out.x);
        const uint16_t n = depth < room ? depth : room;
        for (uint16_t k = 0; k < n; ++k) {
            StoreBlockByte(out.row, static_cast<uint16_t>(out.x + k),
                           ReadBlockByte(stack, static_cast<uint16_t>(depth - 1 - k)));
        }
        depth = static_cast<uint16_t>(depth - n);
        out.x = static_cast<uint16_t>(out.x + n);
        if (out.x == out.width) FinishRow(out);
    }
}

static void* TakeBlock(uint16_t bytes) {
    void* block = AllocateBlock(bytes);
    if (block == nullptr) RunError(RUN_ERROR_HEAP_OVERFLOW);
    return block;
}

int16_t DecodeLzw(DosFile file, uint16_t minimumCodeSize, const ImageInfo& info) {
    CodeReader r;
    r.file = file;
    for (size_t k = 0; k < sizeof r.block; ++k) r.block[k] = 0;
    r.n = 0;
    r.i = 0;
    r.b = 8;  // the first code starts by reading a sub-block
    const uint16_t m = minimumCodeSize;
    if (m < 2 || m > 8) return PICTURE_REFUSED;
    // A picture must fit the buffer; refused before anything is taken from the heap.
    if (info.Width == 0 || static_cast<uint32_t>(info.Width) * info.Height > PICTURE_BYTES_MAX) {
        return PICTURE_REFUSED;
    }
    const uint16_t clear = static_cast<uint16_t>(1u << m);
    const uint16_t end = static_cast<uint16_t>(clear + 1);
    uint16_t next = static_cast<uint16_t>(clear + 2);
    uint16_t w = static_cast<uint16_t>(m + 1);
    uint16_t limit = static_cast<uint16_t>(1u << w);
    int32_t previous = -1;
    int32_t first = -1;

    uint8_t* stack = static_cast<uint8_t*>(TakeBlock(TABLE_ENTRIES));
    uint8_t* suffix = static_cast<uint8_t*>(TakeBlock(TABLE_ENTRIES));
    uint16_t* prefix = static_cast<uint16_t*>(TakeBlock(TABLE_ENTRIES * 2));
    RowWriter out = {static_cast<uint8_t*>(TakeBlock(info.Width)),
                     info.Width,
                     info.Height,
                     (info.Flags & IMAGE_INTERLACED) != 0,
                     0,
                     0,
                     0};

    int16_t status;
    for (;;) {
        int32_t code = ReadCode(r, w);
        if (code < 0) {
            status = PICTURE_DATA_ENDED;
            break;
        }
        if (code == end) {
            status = PICTURE_DECODED;
            break;
        }
        if (code > next) {
            status = PICTURE_CODE_AHEAD;
            break;
        }
        if (code == clear) {
            next = static_cast<uint16_t>(clear + 2);
            w = static_cast<uint16_t>(m + 1);
            limit = static_cast<uint16_t>(1u << w);
            previous = first = -1;
            continue;
        }
        const int32_t kept = code;
        uint16_t depth = 0;
        if (code == next) {
            // The entry about to be defined: the previous string and its own first byte.
            if (previous < 0) {
                status = PICTURE_CODE_UNDEFINED;
                break;
            }
            StoreBlockByte(stack, depth++, static_cast<uint8_t>(first));
            code = previous;
        }
        // Every entry's prefix is a smaller code than its own, and each entry is at most one
        // byte longer than the one before it, so a chain never outgrows the 4,096-byte stack
        // (with its first byte and the byte of a code equal to N, at most 4,092 bytes).
        while (code >= clear) {
            const uint16_t c = static_cast<uint16_t>(code);
            StoreBlockByte(stack, depth++, ReadBlockByte(suffix, c));
            code = ReadBlockWord(prefix, c);
        }
        // The string's first byte goes out first: on top of the stack.
        first = code;
        StoreBlockByte(stack, depth++, static_cast<uint8_t>(first));
        OutputStack(out, stack, depth);
        if (next < TABLE_ENTRIES && previous >= 0) {
            StoreBlockWord(prefix, next, static_cast<uint16_t>(previous));
            StoreBlockByte(suffix, next, static_cast<uint8_t>(first));
            ++next;
            if (next >= limit && w < MAX_CODE_WIDTH) {
                ++w;
                limit = static_cast<uint16_t>(1u << w);
            }
        }
        previous = kept;
    }
    ReleaseBlock(stack, TABLE_ENTRIES);
    ReleaseBlock(suffix, TABLE_ENTRIES);
    ReleaseBlock(prefix, TABLE_ENTRIES * 2);
    ReleaseBlock(out.row, info.Width);
    return status;
}

// A small GIF writer for the project's own pictures and test streams: LZW codes packed the way
// the decoder reads them, data sub-blocks, whole single-image GIF87a files, and animations that
// store of each frame only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gif {

using Bytes = std::vector<uint8_t>;

// Packs codes least significant bit first, each as wide as a decoder is reading at that point:
// minimumCodeSize + 1 bits after a clear code (and at the start), one more each time the next
// free entry reaches the width's limit, at most 12.
Bytes PackCodes(const std::vector<uint16_t>& codes, int minimumCodeSize);

// Cuts data into sub-blocks of at most blockSize bytes and adds the zero-length terminator.
Bytes SubBlocks(const Bytes& data, int blockSize = 255);

// The LZW codes of pixels: a clear code first, a clear code whenever the decoder's table is
// full, the end code last. Every pixel must be below 2^minimumCodeSize.
std::vector<uint16_t> EncodeCodes(const uint8_t* pixels, size_t count, int minimumCodeSize);

// A GIF87a file of one image with a 256-entry global colour table (palette: 768 bytes of 8-bit
// red, green, blue), not interlaced, no extension blocks, LZW minimum code size 8.
Bytes WriteGif87(uint16_t width, uint16_t height, const uint8_t* palette, const uint8_t* pixels);

// How many of the longest strings EncodeCodesEither weighs when it looks ahead.
constexpr size_t LOOKAHEAD_CANDIDATES = 8;

// LZW codes of pixels some of which may be coded as either of two indices: pixel k as
// pixels[k], or, where either[k] is set, as other too; otherwise as EncodeCodes. Each code
// stands for the longest string the table holds that the pixels can be read as; with a
// lookahead above 0, for a shorter one of the LOOKAHEAD_CANDIDATES longest instead where the
// code after it can then reach at least lookahead pixels further than after the longest (of
// those, the one it takes furthest).
std::vector<uint16_t> EncodeCodesEither(const uint8_t* pixels, const uint8_t* either, size_t count,
                                        int minimumCodeSize, uint8_t other, int lookahead = 0);

// A looping GIF89a animation on a width x height screen, written as it goes: Start, then one
// Frame after another, End, and last the global colour table put in at GLOBAL_TABLE_AT (which
// fills as frames go by, so Start writes a place for it). A frame stores only the rectangle in
// which it differs from the one before, its unchanged pixels there transparent where that
// codes shorter, in the global colour table or a table of its own of just the colours it uses,
// whichever makes the smaller frame. Every frame is left in place (disposal 1) for the next.
class Animation {
  public:
    static constexpr size_t GLOBAL_TABLE_AT = 13;
    Animation(uint16_t width, uint16_t height);
    Bytes Start() const;
    // pixels: width x height indices into palette (256 entries of 8-bit red, green, blue);
    // shown for delay hundredths of a second.
    Bytes Frame(const uint8_t* pixels, const uint8_t* palette, uint16_t delay);

    // The same in two steps, so that frames can be coded ahead on other threads and taken in
    // order. CodeFrame codes a frame against the screen before it (width x height colours
    // 0x00RRGGBB; null for the first frame) and the global table as it stood then (768 bytes,
    // the first globalTableUsed entries filled); Take puts it in the animation, coded again
    // where the global table has taken colours since. The animation's own screen is not kept
    // up to date by them: an animation goes by Frame or by CodeFrame and Take, not both.
    struct Coded {
        Bytes bytes;
        int globalUsedBefore = 0;
        int globalUsedAfter = 0;
        uint8_t global[768] = {};  // the global table after it, where it took colours
    };
    static Coded CodeFrame(uint16_t width, uint16_t height, const uint8_t* pixels,
                           const uint8_t* palette, const uint32_t* before,
                           const uint8_t* globalTable, int globalTableUsed, uint16_t delay);
    Bytes Take(Coded&& coded, const uint8_t* pixels, const uint8_t* palette, const uint32_t* before,
               uint16_t delay);
    // The global table as it stands and its entries filled, for CodeFrame.
    int GlobalUsed() const { return globalUsed_; }
    static Bytes End() { return {';'}; }
    // 768 bytes.
    const uint8_t* GlobalTable() const { return global_; }

  private:
    uint16_t width_;
    uint16_t height_;
    bool first_ = true;
    std::vector<uint32_t> shown_;  // the screen as a decoder shows it after the last frame
    uint8_t global_[768] = {};
    int globalUsed_ = 0;  // entries taken; the last entry is the transparent one
};

}  // namespace gif

// The project's GIF writer, for its own pictures, test streams and recorded animations: LZW
// codes packed the way the decoder reads them, data sub-blocks, whole single-image GIF87a
// files and looping GIF89a animations.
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

// The opening of a looping GIF89a animation: the logical screen (8-bit colour resolution, no
// global colour table) and the Netscape application extension asking for endless repetition.
Bytes AnimationStart(uint16_t width, uint16_t height);
// One frame of it covering the whole screen: a graphic control extension (shown for delay
// hundredths of a second, left in place, no transparency) and the image with a local table of
// 256 entries (palette: 768 bytes of 8-bit red, green, blue), LZW minimum code size 8.
Bytes AnimationFrame(uint16_t width, uint16_t height, const uint8_t* palette, const uint8_t* pixels,
                     uint16_t delay);
// The trailer that ends the file.
Bytes AnimationEnd();

}  // namespace gif

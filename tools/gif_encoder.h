// A small GIF writer for the project's own pictures and test streams: LZW codes packed the way
// the decoder reads them, data sub-blocks, and whole single-image GIF87a files.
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

}  // namespace gif

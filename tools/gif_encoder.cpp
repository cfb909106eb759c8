// The GIF writer: an LZW encoder that keeps step with the decoder's table, so that every code
// goes out exactly as wide as the decoder will read it.
#include "tools/gif_encoder.h"

#include <cstring>
#include <memory>

namespace gif {

constexpr uint16_t TABLE_ENTRIES = 4096;
constexpr int MAX_WIDTH = 12;

// The decoder's view of the table while codes go by: next free entry and code width.
struct DecoderState {
    int clear;
    int next;
    int width;
    int minimum;
    bool havePrevious;

    explicit DecoderState(int m) : clear(1 << m), minimum(m) { Restart(); }
    void Restart() {
        next = clear + 2;
        width = minimum + 1;
        havePrevious = false;
    }
    // After the decoder has taken code.
    void Took(int code) {
        if (code == clear) {
            Restart();
            return;
        }
        if (code == clear + 1) return;
        if (next < TABLE_ENTRIES && havePrevious) {
            ++next;
            if (next >= (1 << width) && width < MAX_WIDTH) ++width;
        }
        havePrevious = true;
    }
};

Bytes PackCodes(const std::vector<uint16_t>& codes, int minimumCodeSize) {
    Bytes out;
    DecoderState state(minimumCodeSize);
    uint32_t bits = 0;
    int count = 0;
    for (uint16_t code : codes) {
        bits |= static_cast<uint32_t>(code & ((1u << state.width) - 1)) << count;
        count += state.width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
        state.Took(code);
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

Bytes SubBlocks(const Bytes& data, int blockSize) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(blockSize)) {
        const size_t n = std::min(data.size() - at, static_cast<size_t>(blockSize));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

std::vector<uint16_t> EncodeCodes(const uint8_t* pixels, size_t count, int minimumCodeSize) {
    const int clear = 1 << minimumCodeSize;
    // child[code * 256 + byte]: the entry for code's string followed by byte, 0 for none.
    std::unique_ptr<uint16_t[]> child(new uint16_t[TABLE_ENTRIES * 256]);
    std::memset(child.get(), 0, sizeof(uint16_t) * TABLE_ENTRIES * 256);
    std::vector<uint16_t> codes;
    std::vector<uint32_t> made;  // where child has entries
    DecoderState decoder(minimumCodeSize);
    int next = clear + 2;
    auto emit = [&](int code) {
        codes.push_back(static_cast<uint16_t>(code));
        decoder.Took(code);
    };
    emit(clear);
    if (count == 0) {
        emit(clear + 1);
        return codes;
    }
    int string = pixels[0];
    for (size_t k = 1; k < count; ++k) {
        const uint8_t c = pixels[k];
        const uint16_t known = child[static_cast<size_t>(string) * 256 + c];
        if (known != 0) {
            string = known;
            continue;
        }
        emit(string);
        if (next < TABLE_ENTRIES) {
            const size_t at = static_cast<size_t>(string) * 256 + c;
            child[at] = static_cast<uint16_t>(next++);
            made.push_back(static_cast<uint32_t>(at));
        }
        // Start afresh once the decoder's table is full too; only the entries made are
        // cleared, a few thousand rather than the whole million.
        if (decoder.next == TABLE_ENTRIES) {
            emit(clear);
            for (uint32_t at : made) child[at] = 0;
            made.clear();
            next = clear + 2;
        }
        string = c;
    }
    emit(string);
    emit(clear + 1);
    return codes;
}

static void PutWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

Bytes WriteGif87(uint16_t width, uint16_t height, const uint8_t* palette, const uint8_t* pixels) {
    Bytes out = {'G', 'I', 'F', '8', '7', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0xF7);  // global table of 256 entries, colour resolution 8 bits
    out.push_back(0);     // background
    out.push_back(0);     // aspect ratio
    out.insert(out.end(), palette, palette + 768);
    out.push_back(',');
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);
    const Bytes data = SubBlocks(PackCodes(EncodeCodes(pixels, size_t{width} * height, 8), 8));
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(';');
    return out;
}

Bytes AnimationStart(uint16_t width, uint16_t height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0x70);  // no global table, colour resolution 8 bits
    out.push_back(0);     // background
    out.push_back(0);     // aspect ratio
    static const uint8_t LOOP[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                   'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    out.insert(out.end(), LOOP, LOOP + sizeof LOOP);
    return out;
}

Bytes AnimationFrame(uint16_t width, uint16_t height, const uint8_t* palette, const uint8_t* pixels,
                     uint16_t delay) {
    // Disposal 1: the frame stays as the next one is drawn over it.
    Bytes out = {0x21, 0xF9, 4, 1 << 2};
    PutWord(out, delay);
    out.push_back(0);  // transparent index, unused
    out.push_back(0);
    out.push_back(',');
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0x87);  // a local table of 256 entries, not interlaced
    out.insert(out.end(), palette, palette + 768);
    out.push_back(8);
    const Bytes data = SubBlocks(PackCodes(EncodeCodes(pixels, size_t{width} * height, 8), 8));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes AnimationEnd() {
    return {';'};
}

}  // namespace gif

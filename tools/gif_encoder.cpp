// The GIF writer: an LZW encoder that keeps step with the decoder's table, so that every code
// goes out exactly as wide as the decoder will read it; and the animation writer built on it.
#include "tools/gif_encoder.h"

#include <algorithm>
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
        if (next < TABLE_ENTRIES)
            child[static_cast<size_t>(string) * 256 + c] = static_cast<uint16_t>(next++);
        // Start afresh once the decoder's table is full too.
        if (decoder.next == TABLE_ENTRIES) {
            emit(clear);
            std::memset(child.get(), 0, sizeof(uint16_t) * TABLE_ENTRIES * 256);
            next = clear + 2;
        }
        string = c;
    }
    emit(string);
    emit(clear + 1);
    return codes;
}

std::vector<uint16_t> EncodeCodesEither(const uint8_t* pixels, const uint8_t* either, size_t count,
                                        int minimumCodeSize, uint8_t other, int lookahead) {
    const int clear = 1 << minimumCodeSize;
    std::unique_ptr<uint16_t[]> child(new uint16_t[TABLE_ENTRIES * 256]());
    std::vector<uint32_t> used;  // the entries of child set since the last clear
    std::vector<uint16_t> codes;
    DecoderState decoder(minimumCodeSize);
    auto emit = [&](int code) {
        codes.push_back(static_cast<uint16_t>(code));
        decoder.Took(code);
    };
    emit(clear);
    // A string of the table the pixels up to end can be read as, and the slot of child the
    // decoder fills when it takes the code (NONE when that entry is there already).
    constexpr size_t NONE = SIZE_MAX;
    struct Reading {
        uint16_t code;
        size_t end;
        size_t made;
    };
    // Readings still to extend: at most one for each string of the table and its child.
    std::unique_ptr<Reading[]> open(new Reading[2 * TABLE_ENTRIES]);
    std::vector<Reading> by;
    // The readings of the pixels from at on, depth first, for each first pixel the string may
    // begin with, each handed to visit: each string is met at most once, as two readings of the
    // same pixels are two different strings. With previous set, the entry the decoder makes of
    // the string before and this first pixel when it takes this code is in the table for the
    // search, as the decoder can read that code too.
    const auto search = [&](size_t at, int previous, auto&& visit) {
        const int firsts = either[at] && other != pixels[at] ? 2 : 1;
        for (int f = 0; f < firsts; ++f) {
            const uint8_t first = f == 0 ? pixels[at] : other;
            size_t slot = NONE;
            if (previous >= 0 && decoder.next < TABLE_ENTRIES) {
                slot = static_cast<size_t>(previous) * 256 + first;
                if (child[slot] == 0)
                    child[slot] = static_cast<uint16_t>(decoder.next);
                else
                    slot = NONE;
            }
            size_t waiting = 0;
            open[waiting++] = Reading{first, at + 1, slot};
            while (waiting > 0) {
                const Reading r = open[--waiting];
                visit(r);
                if (r.end == count) continue;
                const uint8_t own = pixels[r.end];
                const size_t base = static_cast<size_t>(r.code) * 256;
                if (const uint16_t next = child[base + own])
                    open[waiting++] = Reading{next, r.end + 1, slot};
                if (either[r.end] && other != own) {
                    if (const uint16_t next = child[base + other])
                        open[waiting++] = Reading{next, r.end + 1, slot};
                }
            }
            if (slot != NONE) child[slot] = 0;
        }
    };
    int previous = -1;
    for (size_t at = 0; at < count;) {
        // by[n - 1]: the first reading met of the next n pixels, end 0 for none.
        size_t longest = at;
        search(at, previous, [&](const Reading& r) {
            const size_t n = r.end - at;
            if (by.size() < n) by.resize(n, Reading{0, 0, NONE});
            while (longest < r.end) by[longest++ - at] = Reading{0, 0, NONE};
            if (by[n - 1].end == 0) by[n - 1] = r;
        });
        // The longest string, unless a shorter one of the few longest lets the next code reach
        // far enough further: the longest every time can leave the next one short, but a
        // shorter string also makes a shorter entry of the table, so it must win by a margin.
        Reading best = by[longest - at - 1];
        if (lookahead > 0 && longest < count) {
            const size_t most = longest - at;
            // Where the next code can reach from: the end of its longest reading.
            const auto reach = [&](size_t from) {
                // While no pixel may be read two ways there is one reading of each length: its
                // end is the furthest, found by walking the table without the search.
                const auto two = [&](size_t k) { return either[k] && other != pixels[k]; };
                size_t end = from + 1;
                if (!two(from)) {
                    size_t code = pixels[from];
                    for (; end < count && !two(end); ++end) {
                        const uint16_t next = child[code * 256 + pixels[end]];
                        if (next == 0) return end;
                        code = next;
                    }
                    if (end == count) return end;
                }
                size_t furthest = from + 1;
                search(from, -1, [&](const Reading& s) { furthest = std::max(furthest, s.end); });
                return furthest;
            };
            const size_t greedy = reach(longest);
            size_t bestReach = greedy;
            const size_t needed = greedy + static_cast<size_t>(lookahead);
            for (size_t n = most - 1; n > 0 && n + LOOKAHEAD_CANDIDATES > most; --n) {
                const Reading& r = by[n - 1];
                if (r.end == 0) continue;
                const size_t further = reach(r.end);
                if (further > bestReach && further >= needed) {
                    bestReach = further;
                    best = r;
                }
            }
        }
        if (best.made != NONE) {
            child[best.made] = static_cast<uint16_t>(decoder.next);
            used.push_back(static_cast<uint32_t>(best.made));
        }
        emit(best.code);
        previous = best.code;
        at = best.end;
        if (decoder.next == TABLE_ENTRIES) {
            emit(clear);
            for (uint32_t slot : used) child[slot] = 0;
            used.clear();
            previous = -1;
        }
    }
    emit(clear + 1);
    return codes;
}

static void PutWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The signature, the logical screen of width x height with a global table of 256 entries
// (palette, or black where there is none yet) and no background or aspect ratio.
static Bytes Header(const char (&signature)[7], uint16_t width, uint16_t height,
                    const uint8_t* palette) {
    Bytes out(signature, signature + 6);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0xF7);  // global table of 256 entries, colour resolution 8 bits
    out.push_back(0);     // background
    out.push_back(0);     // aspect ratio
    if (palette != nullptr) {
        out.insert(out.end(), palette, palette + 768);
    } else {
        out.resize(out.size() + 768, 0);
    }
    return out;
}

// An image descriptor's separator and rectangle; its flags byte follows.
static void PutImageRectangle(Bytes& out, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    out.push_back(',');
    PutWord(out, x);
    PutWord(out, y);
    PutWord(out, w);
    PutWord(out, h);
}

Bytes WriteGif87(uint16_t width, uint16_t height, const uint8_t* palette, const uint8_t* pixels) {
    Bytes out = Header("GIF87a", width, height, palette);
    PutImageRectangle(out, 0, 0, width, height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);
    const Bytes data = SubBlocks(PackCodes(EncodeCodes(pixels, size_t{width} * height, 8), 8));
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(';');
    return out;
}

// ---- Animations ---------------------------------------------------------------------------------

Animation::Animation(uint16_t width, uint16_t height) : width_(width), height_(height) {}

Bytes Animation::Start() const {
    // The global table is filled in at the end, once every frame's colours are known.
    Bytes out = Header("GIF89a", width_, height_, nullptr);
    // The Netscape application extension: loop for ever.
    static const char LOOP[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), LOOP, LOOP + sizeof LOOP - 1);
    return out;
}

namespace {

uint32_t Colour(const uint8_t* table, int k) {
    return static_cast<uint32_t>(table[3 * k]) << 16 |
           static_cast<uint32_t>(table[3 * k + 1]) << 8 | table[3 * k + 2];
}

// Where colour stands among the first n entries of table, -1 for nowhere.
int Find(const uint8_t* table, int n, uint32_t colour) {
    for (int k = 0; k < n; ++k) {
        if (Colour(table, k) == colour) return k;
    }
    return -1;
}

// One way to code a frame's rectangle: the pixels as indices of a table, each unchanged pixel
// that may also be read as the transparent index marked.
struct Coding {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> either;
    int transparent = -1;     // -1 for none
    int tableBits = 0;        // of a table of the frame's own; 0 when coded in the global one
    int codeSize = 2;         // the LZW minimum code size: as small as the indices allow
    uint8_t table[768] = {};  // that table
    Bytes data;               // the LZW data in sub-blocks
    size_t Size() const { return data.size() + (tableBits > 0 ? 3u << tableBits : 0u); }
};

// How many pixels further the code after a shorter string must reach for the animation to
// take it: less, and the shorter entries it makes of the table cost more than it gains.
constexpr int LOOKAHEAD_GAIN = 5;

void Code(Coding& c, int lookahead = 0) {
    int top = std::max(c.transparent, 0);
    for (uint8_t p : c.pixels) top = std::max(top, static_cast<int>(p));
    c.codeSize = 2;
    while ((1 << c.codeSize) <= top) ++c.codeSize;
    const int m = c.codeSize;
    const uint8_t other = static_cast<uint8_t>(c.transparent < 0 ? 0 : c.transparent);
    c.data = SubBlocks(PackCodes(
        EncodeCodesEither(c.pixels.data(), c.either.data(), c.pixels.size(), m, other, lookahead),
        m));
}

}  // namespace

Animation::Coded Animation::CodeFrame(uint16_t width, uint16_t height, const uint8_t* pixels,
                                      const uint8_t* palette, const uint32_t* before,
                                      const uint8_t* globalTable, int globalTableUsed,
                                      uint16_t delay) {
    const size_t w = width;
    const size_t h = height;
    const bool first = before == nullptr;
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) colours[k] = Colour(palette, k);

    // The rectangle that changed: all of the first frame; one pixel of one that did not.
    size_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels + y * w;
        const uint32_t* shown = first ? nullptr : before + y * w;
        for (size_t x = 0; x < w; ++x) {
            if (!first && colours[row[x]] == shown[x]) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
    }
    if (x1 == 0) x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    const size_t rw = x1 - x0;
    const size_t rh = y1 - y0;
    std::vector<uint8_t> changed(rw * rh);
    bool used[256] = {};
    bool unchanged = false;
    for (size_t y = 0; y < rh; ++y) {
        for (size_t x = 0; x < rw; ++x) {
            const size_t p = (y0 + y) * w + x0 + x;
            const bool c = first || colours[pixels[p]] != before[p];
            changed[y * rw + x] = c;
            if (c) used[pixels[p]] = true;
            unchanged |= !c;
        }
    }

    // Each index's entry in the global table, which takes the colours it lacks while it has
    // room, and in a table of the frame's own: the distinct colours of the changed pixels.
    uint8_t table[768];
    std::memcpy(table, globalTable, sizeof table);
    int globalUsed = globalTableUsed;
    bool globalFits = true;
    Coding mine;
    int localUsed = 0;
    int global[256];
    int local[256];
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 256; ++k) {
            if (used[k] != (pass == 0)) continue;
            global[k] = Find(table, globalUsed, colours[k]);
            local[k] = Find(mine.table, localUsed, colours[k]);
            if (!used[k]) continue;
            if (global[k] < 0 && globalUsed < 255) {
                std::memcpy(table + 3 * globalUsed, palette + 3 * k, 3);
                global[k] = globalUsed++;
            }
            globalFits &= global[k] >= 0;
            if (local[k] < 0) {
                std::memcpy(mine.table + 3 * localUsed, palette + 3 * k, 3);
                local[k] = localUsed++;
            }
        }
    }
    // An unchanged pixel may be read as the transparent index, and must be where its colour
    // has no entry.
    const auto fill = [&](Coding& c, const int* entry, int transparent) {
        c.transparent = unchanged ? transparent : -1;
        c.pixels.resize(rw * rh);
        c.either.resize(rw * rh);
        for (size_t y = 0; y < rh; ++y) {
            const uint8_t* row = pixels + (y0 + y) * w + x0;
            for (size_t x = 0; x < rw; ++x) {
                const size_t k = y * rw + x;
                const int e = entry[row[x]];
                c.pixels[k] = static_cast<uint8_t>(changed[k] || e >= 0 ? e : transparent);
                c.either[k] = !changed[k] && e >= 0 && c.transparent >= 0;
            }
        }
    };
    fill(mine, local, localUsed < 256 ? localUsed : -1);
    const int entries = localUsed + (mine.transparent >= 0 ? 1 : 0);
    mine.tableBits = 1;
    while ((1 << mine.tableBits) < entries) ++mine.tableBits;
    Code(mine);
    Coding shared;
    if (globalFits) {
        // The transparent index: the first entry no changed pixel shows (an unchanged pixel
        // coded with it is shown as it was either way); later frames may give it a colour.
        bool shows[256] = {};
        for (size_t k = 0; k < rw * rh; ++k) {
            if (changed[k]) shows[global[pixels[(y0 + k / rw) * w + x0 + k % rw]]] = true;
        }
        int transparent = 0;
        while (transparent < 256 && shows[transparent]) ++transparent;
        fill(shared, global, transparent);
        Code(shared);
    }
    const bool inGlobal = globalFits && shared.Size() <= mine.Size();
    Coding& c = inGlobal ? shared : mine;
    // Then the strings chosen with a look ahead, kept where that is shorter (on most frames).
    Bytes greedy = std::move(c.data);
    Code(c, LOOKAHEAD_GAIN);
    if (c.data.size() >= greedy.size()) c.data = std::move(greedy);
    Coded coded;
    coded.globalUsedBefore = globalTableUsed;
    coded.globalUsedAfter = inGlobal ? globalUsed : globalTableUsed;
    if (inGlobal) std::memcpy(coded.global, table, sizeof table);

    // Graphic control: left in place, the transparent index if any, the delay. (Made with its
    // first bytes: GCC 12 takes an insert of them into an empty vector for an overflow.)
    Bytes out = {0x21, 0xF9, 0x04};
    out.push_back(static_cast<uint8_t>(1 << 2 | (c.transparent >= 0 ? 1 : 0)));
    PutWord(out, delay);
    out.push_back(static_cast<uint8_t>(c.transparent >= 0 ? c.transparent : 0));
    out.push_back(0);
    PutImageRectangle(out, static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                      static_cast<uint16_t>(rw), static_cast<uint16_t>(rh));
    if (c.tableBits > 0) {
        out.push_back(static_cast<uint8_t>(0x80 | (c.tableBits - 1)));
        out.insert(out.end(), c.table, c.table + (3u << c.tableBits));
    } else {
        out.push_back(0);
    }
    out.push_back(static_cast<uint8_t>(c.codeSize));
    out.insert(out.end(), c.data.begin(), c.data.end());

    coded.bytes = std::move(out);
    return coded;
}

Bytes Animation::Take(Coded&& coded, const uint8_t* pixels, const uint8_t* palette,
                      const uint32_t* before, uint16_t delay) {
    if (coded.globalUsedBefore != globalUsed_) {
        coded = CodeFrame(width_, height_, pixels, palette, before, global_, globalUsed_, delay);
    }
    if (coded.globalUsedAfter != globalUsed_) {
        std::memcpy(global_, coded.global, sizeof global_);
        globalUsed_ = coded.globalUsedAfter;
    }
    return std::move(coded.bytes);
}

Bytes Animation::Frame(const uint8_t* pixels, const uint8_t* palette, uint16_t delay) {
    const size_t n = size_t{width_} * height_;
    const uint32_t* before = first_ ? nullptr : shown_.data();
    Bytes out =
        Take(CodeFrame(width_, height_, pixels, palette, before, global_, globalUsed_, delay),
             pixels, palette, before, delay);
    if (first_) shown_.assign(n, 0);
    for (size_t p = 0; p < n; ++p) shown_[p] = Colour(palette, pixels[p]);
    first_ = false;
    return out;
}
}  // namespace gif

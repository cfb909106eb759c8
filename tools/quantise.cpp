// The most frequent colours kept, every other one mapped to the nearest of them by the sum of
// squared differences of its channels.
#include "tools/quantise.h"

#include <algorithm>
#include <vector>

namespace {

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t e =
            static_cast<int32_t>((a >> shift) & 0xFFu) - static_cast<int32_t>((b >> shift) & 0xFFu);
        d += static_cast<uint32_t>(e * e);
    }
    return d;
}

}  // namespace

int Quantise(const uint32_t* pixels, size_t count, uint8_t* indices, uint32_t table[256]) {
    // The picture's colours, each once, with how many pixels show it.
    std::vector<uint32_t> colours(pixels, pixels + count);
    std::sort(colours.begin(), colours.end());
    struct Use {
        uint32_t colour;
        uint32_t pixels;
        uint8_t index;
    };
    std::vector<Use> uses;
    for (size_t k = 0; k < colours.size();) {
        size_t end = k;
        while (end < colours.size() && colours[end] == colours[k]) ++end;
        uses.push_back({colours[k], static_cast<uint32_t>(end - k), 0});
        k = end;
    }
    // The most frequent first; among equals the lower colour, so that a run is the same
    // every time.
    std::vector<Use> byUse = uses;
    std::sort(byUse.begin(), byUse.end(), [](const Use& a, const Use& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.colour < b.colour;
    });
    const int n = static_cast<int>(std::min<size_t>(byUse.size(), 256));
    for (int k = 0; k < n; ++k) table[k] = byUse[static_cast<size_t>(k)].colour;
    for (Use& u : uses) {
        int best = 0;
        uint32_t bestDistance = UINT32_MAX;
        for (int k = 0; k < n && bestDistance != 0; ++k) {
            const uint32_t d = Distance(u.colour, table[k]);
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        u.index = static_cast<uint8_t>(best);
    }
    for (size_t p = 0; p < count; ++p) {
        const auto at = std::lower_bound(uses.begin(), uses.end(), pixels[p],
                                         [](const Use& u, uint32_t c) { return u.colour < c; });
        indices[p] = at->index;
    }
    return n;
}

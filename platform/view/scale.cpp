// The sharp 4:3 scaler: per-axis taps worked out once per output size, then each source row
// widened once and the output rows copied or blended from those widened rows.
#include "platform/view/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scale {

int WholeFactor(int in, int out) {
    const int n = in > 0 ? out / in : 0;
    return n < 1 ? 1 : n;
}

void AxisTaps(int in, int out, int whole, Tap* taps) {
    // Output pixel x has its centre at (x + 1/2) * in * whole / out - 1/2 in the enlarged
    // picture; kept as a fraction over 2 * out so that the taps are exact.
    const int64_t big = static_cast<int64_t>(in) * whole;
    const int64_t den = 2 * static_cast<int64_t>(out);
    for (int x = 0; x < out; ++x) {
        const int64_t num = (2 * static_cast<int64_t>(x) + 1) * big - out;
        Tap t{0, 0};
        if (num > 0) {
            const int64_t i = num / den;
            const int64_t from = i / whole;
            if (i + 1 >= big) {
                t.from = static_cast<uint16_t>(in - 1);
            } else if ((i + 1) / whole == from) {
                t.from = static_cast<uint16_t>(from);  // both enlarged pixels show one source pixel
            } else {
                const int64_t weight = ((num - i * den) * 256 + den / 2) / den;
                t.from = static_cast<uint16_t>(weight == 256 ? from + 1 : from);
                t.weight = static_cast<uint16_t>(weight == 256 ? 0 : weight);
            }
        }
        taps[x] = t;
    }
}

void MakePlan(int w, int h, Plan& plan) {
    plan.w = w < 0 ? 0 : (w > MAX_SIDE ? MAX_SIDE : w);
    plan.h = h < 0 ? 0 : (h > MAX_SIDE ? MAX_SIDE : h);
    AxisTaps(SOURCE_WIDTH, plan.w, WholeFactor(SOURCE_WIDTH, plan.w), plan.columns);
    plan.columnRepeat = plan.w % SOURCE_WIDTH == 0 ? plan.w / SOURCE_WIDTH : 0;
    AxisTaps(SOURCE_HEIGHT, plan.h, WholeFactor(SOURCE_HEIGHT, plan.h), plan.rows);
}

namespace {

// A source row widened to the plan's width, in colours: the row through the colour table
// first, so that each output pixel is one load or a blend of two.
void Widen(const uint8_t* row, const uint32_t colours[256], const Plan& plan, uint32_t* out) {
    if (plan.columnRepeat > 0) {
        // Every column a plain copy (960 is three times 320): no taps to look at.
        const int n = plan.columnRepeat;
        for (int x = 0; x < SOURCE_WIDTH; ++x, out += n) {
            const uint32_t c = colours[row[x]];
            for (int k = 0; k < n; ++k) out[k] = c;
        }
        return;
    }
    uint32_t c[SOURCE_WIDTH + 1];
    for (int x = 0; x < SOURCE_WIDTH; ++x) c[x] = colours[row[x]];
    c[SOURCE_WIDTH] = c[SOURCE_WIDTH - 1];
    for (int x = 0; x < plan.w; ++x) {
        const Tap t = plan.columns[x];
        out[x] = t.weight == 0 ? c[t.from] : Mix(c[t.from], c[t.from + 1], t.weight);
    }
}

// out = a and b blended by w / 256 of b, n pixels: the same sums as Mix, eight lanes of 16
// bits at a time where the processor has them.
void Blend(const uint32_t* a, const uint32_t* b, uint32_t w, int n, uint32_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(w));
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - w));
    for (; x + 4 <= n; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        // Each lane at most 255 * 256: the sums stay within 16 bits unsigned.
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) out[x] = Mix(a[x], b[x], w);
}

}  // namespace

void Picture(const uint8_t* indices, const uint32_t colours[256], const Plan& plan, uint32_t* out,
             ptrdiff_t pitch) {
    // Two widened rows at a time: the rows an output row needs are r and r + 1, which land in
    // different slots, and r only grows down the output.
    static uint32_t widened[2][MAX_SIDE];
    int held[2] = {-1, -1};
    const auto row = [&](int r) -> const uint32_t* {
        uint32_t* slot = widened[r & 1];
        if (held[r & 1] != r) {
            Widen(indices + r * SOURCE_WIDTH, colours, plan, slot);
            held[r & 1] = r;
        }
        return slot;
    };
    const size_t bytes = static_cast<size_t>(plan.w) * sizeof(uint32_t);
    for (int y = 0; y < plan.h; ++y, out += pitch) {
        const Tap t = plan.rows[y];
        const uint32_t* a = row(t.from);
        if (t.weight == 0) {
            std::memcpy(out, a, bytes);
            continue;
        }
        Blend(a, row(t.from + 1), t.weight, plan.w, out);
    }
}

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

int Reindex(const uint32_t* pixels, size_t count, uint8_t* indices, uint32_t table[256]) {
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

}  // namespace scale

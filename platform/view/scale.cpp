// The sharp 4:3 scaler: per-axis taps worked out once per output size, then each source row
// widened once and the output rows copied or blended from those widened rows.
#include "platform/view/scale.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Output columns x0 to x1 of a source row widened to the plan's width, in colours: the row
// through the colour table first, so that each output pixel is one load or a blend of two.
void Widen(const uint8_t* row, const uint32_t colours[256], const Plan& plan, int x0, int x1,
           uint32_t* out) {
    if (plan.columnRepeat > 0) {
        // Every column a plain copy (960 is three times 320): no taps to look at.
        const int n = plan.columnRepeat;
        int x = x0;
        int from = x0 / n;
        // A block cut by the part's left edge, then whole blocks, then one cut by its right.
        for (const int end = std::min(x1, (from + 1) * n); x < end; ++x)
            *out++ = colours[row[from]];
        for (++from; x + n <= x1; x += n, ++from, out += n) {
            const uint32_t c = colours[row[from]];
            for (int k = 0; k < n; ++k) out[k] = c;
        }
        for (; x < x1; ++x) *out++ = colours[row[from]];
        return;
    }
    if (x0 >= x1) return;
    uint32_t c[SOURCE_WIDTH + 1];
    const int first = plan.columns[x0].from;
    const int last = std::min<int>(plan.columns[x1 - 1].from + 1, SOURCE_WIDTH - 1);
    for (int x = first; x <= last; ++x) c[x] = colours[row[x]];
    c[last + 1] = c[last];  // past the last column, the last column again
    for (int x = x0; x < x1; ++x) {
        const Tap t = plan.columns[x];
        *out++ = t.weight == 0 ? c[t.from] : Mix(c[t.from], c[t.from + 1], t.weight);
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

void PicturePart(const uint8_t* indices, const uint32_t colours[256], const Plan& plan,
                 const view::Rect& part, uint32_t* out, ptrdiff_t pitch) {
    // Two widened rows at a time: the rows an output row needs are r and r + 1, which land in
    // different slots, and r only grows down the output. One pair a thread: kulvo-capture
    // scales several frames at once.
    thread_local uint32_t widened[2][MAX_SIDE];
    int held[2] = {-1, -1};
    const int x0 = part.x;
    const int x1 = part.x + part.w;
    const auto row = [&](int r) -> const uint32_t* {
        uint32_t* slot = widened[r & 1];
        if (held[r & 1] != r) {
            Widen(indices + r * SOURCE_WIDTH, colours, plan, x0, x1, slot);
            held[r & 1] = r;
        }
        return slot;
    };
    const size_t bytes = static_cast<size_t>(part.w) * sizeof(uint32_t);
    for (int y = part.y; y < part.y + part.h; ++y, out += pitch) {
        const Tap t = plan.rows[y];
        const uint32_t* a = row(t.from);
        if (t.weight == 0) {
            std::memcpy(out, a, bytes);
            continue;
        }
        Blend(a, row(t.from + 1), t.weight, part.w, out);
    }
}

void Picture(const uint8_t* indices, const uint32_t colours[256], const Plan& plan, uint32_t* out,
             ptrdiff_t pitch) {
    PicturePart(indices, colours, plan, {0, 0, plan.w, plan.h}, out, pitch);
}

int FindChanges(const uint8_t* before, const uint8_t* after, const uint8_t* beforeLevels,
                const uint8_t* afterLevels, view::Rect* rects) {
    constexpr int T = CHANGE_TILE;
    constexpr int COLUMNS = SOURCE_WIDTH / T;
    constexpr int ROWS = SOURCE_HEIGHT / T;
    static_assert(T == 8 && SOURCE_WIDTH % T == 0 && SOURCE_HEIGHT % T == 0 && REACH < T,
                  "a square's row of pixels is one 64-bit word");
    // The colour table entries that changed; a pixel showing one of them changed too. A few
    // are looked for eight pixels at a time (the intro changes one at a time).
    constexpr int FEW = 4;
    constexpr uint64_t ONES = 0x0101010101010101u;
    bool recoloured[256];
    uint64_t few[FEW];
    int colours = 0;
    for (int k = 0; k < 256; ++k) {
        recoloured[k] = std::memcmp(beforeLevels + k * 3, afterLevels + k * 3, 3) != 0;
        if (recoloured[k] && colours < FEW) few[colours] = ONES * static_cast<uint64_t>(k);
        colours += recoloured[k];
    }
    // The bytes of w that show one of the few: 0x80 in each such byte (exact for a byte's
    // lowest, and whether there is any).
    const auto showing = [&](uint64_t w) {
        uint64_t found = 0;
        for (int k = 0; k < colours; ++k) {
            const uint64_t v = w ^ few[k];
            found |= (v - ONES) & ~v & (ONES << 7);
        }
        return found;
    };
    // The first REACH pixels of a square's row, in a word read from memory.
    constexpr uint64_t FIRST = (uint64_t{1} << (8 * REACH)) - 1;
    static_assert(std::endian::native == std::endian::little, "pixel 0 in the low byte");
    uint64_t changed[ROWS] = {};  // bit k: square k of that row of squares
    for (int y = 0; y < SOURCE_HEIGHT; ++y) {
        const uint8_t* a = before + y * SOURCE_WIDTH;
        const uint8_t* b = after + y * SOURCE_WIDTH;
        uint64_t inside = 0;  // squares of this row with a changed pixel
        uint64_t first = 0;   // squares with one among their first REACH pixels
        for (int k = 0; k < COLUMNS; ++k) {
            uint64_t wa;
            uint64_t wb;
            std::memcpy(&wa, a + k * T, sizeof wa);
            std::memcpy(&wb, b + k * T, sizeof wb);
            uint64_t diff = wa ^ wb;
            if (colours > FEW) {
                for (int x = 0; x < T; ++x) {
                    if (recoloured[b[k * T + x]]) diff |= uint64_t{0xFF} << (8 * x);
                }
            } else if (colours > 0) {
                // A recoloured first pixel sets its own byte's top bit: only the bytes above
                // can be marked by a borrow.
                const uint64_t found = showing(wb);
                diff |= (found & ~FIRST) != 0 ? ~FIRST : 0;
                diff |= found & FIRST;
            }
            inside |= static_cast<uint64_t>(diff != 0) << k;
            first |= static_cast<uint64_t>((diff & FIRST) != 0) << k;
        }
        // A changed pixel is read by the output pixels of the REACH pixels before it too.
        const uint64_t marks = inside | first >> 1;
        changed[y / T] |= marks;
        if (y % T < REACH && y >= T) changed[y / T - 1] |= marks;
    }
    // Runs of squares, each joined to the same run of the row of squares above when there is
    // one: by where it begins, the rectangle that last took a run beginning there.
    int count = 0;
    int last[COLUMNS];
    for (int& j : last) j = -1;
    for (int r = 0; r < ROWS; ++r) {
        for (int k = 0; k < COLUMNS;) {
            if ((changed[r] >> k & 1) == 0) {
                ++k;
                continue;
            }
            const int k0 = k;
            while (k < COLUMNS && (changed[r] >> k & 1) != 0) ++k;
            const view::Rect run{k0 * T, r * T, (k - k0) * T, T};
            const int j = last[k0];
            if (j >= 0 && rects[j].w == run.w && rects[j].y + rects[j].h == run.y) {
                rects[j].h += T;
            } else {
                last[k0] = count;
                rects[count++] = run;
            }
        }
    }
    return count;
}

namespace {

// The output pixels of one axis whose taps fall in source pixels from to from + n: taps only
// grow along an axis, so they are one run.
void CoveredAxis(const Tap* taps, int out, int from, int n, int* first, int* count) {
    const auto below = [](const Tap& t, int v) { return t.from < v; };
    const Tap* begin = std::lower_bound(taps, taps + out, from, below);
    const Tap* end = std::lower_bound(begin, taps + out, from + n, below);
    *first = static_cast<int>(begin - taps);
    *count = static_cast<int>(end - begin);
}

}  // namespace

view::Rect Covered(const Plan& plan, const view::Rect& source) {
    view::Rect r{0, 0, 0, 0};
    CoveredAxis(plan.columns, plan.w, source.x, source.w, &r.x, &r.w);
    CoveredAxis(plan.rows, plan.h, source.y, source.h, &r.y, &r.h);
    if (r.w == 0 || r.h == 0) return {0, 0, 0, 0};
    return r;
}

}  // namespace scale

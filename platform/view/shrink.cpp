// The area-averaging shrink: per-axis coverage weights worked out once per size, then every
// source row averaged across, and the output rows averaged down from those.
#include "platform/view/shrink.h"

#include <algorithm>

#include "platform/view/scale.h"

namespace shrink {

view::Rect Fit(int columns, int rows) {
    if (columns <= 0 || rows <= 0) return {0, 0, 0, 0};
    return scale::Area(scale::Mode::SHARP, columns, 2 * rows);
}

void MakeAxis(int in, int out, Axis& axis) {
    axis.out = out < 0 ? 0 : (out > MAX_SIDE ? MAX_SIDE : out);
    // On a line where a source pixel is out units long and an output pixel in units, output
    // pixel x covers [x in, (x + 1) in) and source pixel s [s out, (s + 1) out): the overlap is
    // the weight, exact, and an output pixel's weights sum to in.
    const int64_t n = axis.out;
    uint32_t at = 0;
    for (int64_t x = 0; x < n; ++x) {
        const int64_t lo = x * in;
        const int64_t hi = lo + in;
        const int64_t first = lo / n;
        Span& span = axis.spans[x];
        span.first = static_cast<uint16_t>(first);
        span.at = at;
        span.count = 0;
        for (int64_t s = first; s < in && s * n < hi; ++s) {
            const int64_t a = s * n > lo ? s * n : lo;
            const int64_t b = (s + 1) * n < hi ? (s + 1) * n : hi;
            // At most the smaller of in and out (320 here): 16 bits hold it.
            axis.weights[at++] = static_cast<uint16_t>(b - a);
            ++span.count;
        }
    }
}

namespace {

// Sums across source row y, per channel (at most 255 * 320 each), for the w output columns.
void Across(const uint8_t* row, const uint32_t colours[256], const Axis& columns, uint32_t* sums) {
    for (int x = 0; x < columns.out; ++x) {
        const Span& span = columns.spans[x];
        uint32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < span.count; ++k) {
            const uint32_t c = colours[row[span.first + k]];
            const uint32_t wt = columns.weights[span.at + k];
            r += ((c >> 16) & 0xFFu) * wt;
            g += ((c >> 8) & 0xFFu) * wt;
            b += (c & 0xFFu) * wt;
        }
        sums[3 * x] = r;
        sums[3 * x + 1] = g;
        sums[3 * x + 2] = b;
    }
}

}  // namespace

void Box(const uint8_t* indices, const uint32_t colours[256], const Axis& columns, const Axis& rows,
         uint32_t* out) {
    // The row sums of two source rows at a time: consecutive output rows share at most the row
    // between them, which lands in the other slot than the next one, and rows only grow down.
    static uint32_t across[2][3 * MAX_SIDE];
    static uint32_t sum[3 * MAX_SIDE];
    int held[2] = {-1, -1};
    const int w = columns.out;
    // Each output pixel's weights sum to 320 across and 200 down: 64000 in all, and the sums
    // stay below 255 * 64000.
    constexpr uint32_t TOTAL = SOURCE_WIDTH * SOURCE_HEIGHT;
    for (int y = 0; y < rows.out; ++y, out += w) {
        const Span& span = rows.spans[y];
        std::fill(sum, sum + 3 * w, 0u);
        for (int k = 0; k < span.count; ++k) {
            const int r = span.first + k;
            uint32_t* a = across[r & 1];
            if (held[r & 1] != r) {
                Across(indices + r * SOURCE_WIDTH, colours, columns, a);
                held[r & 1] = r;
            }
            const uint32_t wt = rows.weights[span.at + k];
            for (int i = 0; i < 3 * w; ++i) sum[i] += a[i] * wt;
        }
        for (int x = 0; x < w; ++x) {
            const uint32_t r = (sum[3 * x] + TOTAL / 2) / TOTAL;
            const uint32_t g = (sum[3 * x + 1] + TOTAL / 2) / TOTAL;
            const uint32_t b = (sum[3 * x + 2] + TOTAL / 2) / TOTAL;
            out[x] = (r << 16) | (g << 8) | b;
        }
    }
}

}  // namespace shrink

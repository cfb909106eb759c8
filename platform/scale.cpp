// The sharp 4:3 scaler: per-axis taps worked out once per output size, then each source row
// widened once and the output rows copied or blended from those widened rows.
#include "platform/scale.h"

#include <cstring>

namespace scale {

window::Rect Area(Mode mode, int width, int height) {
    if (mode == Mode::INTEGER) {
        const int wn = width / SOURCE_WIDTH;
        const int hn = height / SOURCE_HEIGHT;
        const int n = wn < hn ? wn : hn;
        if (n >= 1) {
            const int w = n * SOURCE_WIDTH;
            const int h = n * SOURCE_HEIGHT;
            return {(width - w) / 2, (height - h) / 2, w, h};
        }
    }
    return window::Letterbox(width, height);
}

int WholeFactor(int w, int h) {
    const int wn = w / SOURCE_WIDTH;
    const int hn = h / SOURCE_HEIGHT;
    const int n = wn < hn ? wn : hn;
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
    const int whole = WholeFactor(plan.w, plan.h);
    AxisTaps(SOURCE_WIDTH, plan.w, whole, plan.columns);
    AxisTaps(SOURCE_HEIGHT, plan.h, whole, plan.rows);
}

namespace {

// Source row r widened to the plan's width, in colours.
void Widen(const uint8_t* row, const uint32_t colours[256], const Plan& plan, uint32_t* out) {
    for (int x = 0; x < plan.w; ++x) {
        const Tap t = plan.columns[x];
        const uint32_t a = colours[row[t.from]];
        out[x] = t.weight == 0 ? a : Mix(a, colours[row[t.from + 1]], t.weight);
    }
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
        const uint32_t* b = row(t.from + 1);
        for (int x = 0; x < plan.w; ++x) out[x] = Mix(a[x], b[x], t.weight);
    }
}

}  // namespace scale

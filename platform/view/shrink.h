// Shrinking the 320 x 200 mode to a character terminal, as pure functions. Each cell shows two
// pixels stacked (a half block), and cells are about twice as tall as wide, so a terminal of
// columns x rows cells is a grid of columns x 2 rows square pixels; the picture is fitted to it
// at 4:3, letterboxed, and shrunk by area averaging so that a one-pixel line still shows as a
// blend where the sharp scaler, made for enlarging, would skip it.
#pragma once

#include <cstdint>

#include "platform/view/geometry.h"

namespace shrink {

constexpr int SOURCE_WIDTH = 320;
constexpr int SOURCE_HEIGHT = 200;
// The widest and tallest pixel grid Box takes: far more than any terminal has cells.
constexpr int MAX_SIDE = 2048;

// Where the picture goes on a terminal of columns x rows cells, in half-block pixels
// (y and h count half cells): the largest 4:3 rectangle in columns x 2 rows, centred.
view::Rect Fit(int columns, int rows);

// The weights of one axis: in source pixels shown on out, each output pixel the average of the
// source pixels it covers, a partly covered one counted by the part. Output pixel x takes the
// count source pixels from first on, each by its weight; the weights of each output pixel sum
// to in.
struct Span {
    uint16_t first;
    uint16_t count;
    uint32_t at;  // index of its first weight in Axis::weights
};
struct Axis {
    int out = 0;
    Span spans[MAX_SIDE];
    // An output pixel covers at most in / out + 2 source pixels; summed, at most in + 2 out.
    uint16_t weights[SOURCE_WIDTH + 2 * MAX_SIDE];
};
void MakeAxis(int in, int out, Axis& axis);

// The 320 x 200 picture of colour indices, shown through colours (0x00RRGGBB), averaged onto
// w x h pixels (each at most MAX_SIDE) into out, row after row. columns and rows are the axes
// MakeAxis made for 320 to w and 200 to h.
void Box(const uint8_t* indices, const uint32_t colours[256], const Axis& columns, const Axis& rows,
         uint32_t* out);

}  // namespace shrink

// Scaling the 320 x 200 mode up to a window or a recording, as pure functions. The sharp way
// enlarges by a whole number with nearest-neighbour and fits that to the 4:3 area with a linear
// filter, so every source row comes out the same height and only the edges between rows (and
// columns) are blended; the integer way shows whole multiples only, letterboxed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/view/geometry.h"

namespace scale {

enum class Mode : uint8_t { SHARP, INTEGER };

constexpr int SOURCE_WIDTH = 320;
constexpr int SOURCE_HEIGHT = 200;
// The widest and tallest output a plan holds.
constexpr int MAX_SIDE = 16384;

// Where the picture goes in an output of width x height pixels: the largest 4:3 rectangle for
// SHARP, the largest whole multiple of 320 x 200 for INTEGER (the 4:3 one when not even one
// fits), centred. The one place the picture's shape on a host is worked out (geometry.cpp).
view::Rect Area(Mode mode, int width, int height);

// The whole number the sharp way enlarges an axis of in source pixels by before the linear
// fit to out: the largest that still fits, at least 1. Each axis has its own, so that an axis
// that is a whole multiple (960 of 320, or both ways at 1600 x 1200) is not blended at all.
int WholeFactor(int in, int out);

// One output pixel along an axis: the source pixel it shows, blended with the next one by
// weight / 256.
struct Tap {
    uint16_t from;
    uint16_t weight;
};

// The taps of one axis for in source pixels shown on out output pixels: nearest-neighbour
// enlargement by whole, then linear to out, each output pixel sampled at its centre.
void AxisTaps(int in, int out, int whole, Tap* taps);

struct Plan {
    int w = 0;
    int h = 0;
    int columnRepeat = 0;  // n when w is n times 320 (every column a plain copy), else 0
    Tap columns[MAX_SIDE];
    Tap rows[MAX_SIDE];
};

// The plan for showing the picture on w x h pixels (w and h at most MAX_SIDE), the sharp way:
// the integer way is the same with w and h whole multiples.
void MakePlan(int w, int h, Plan& plan);

// a and b, four 8-bit lanes each, blended by w / 256 of b.
constexpr uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t even = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t odd =
        (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return even | odd;
}

// Scales a 320 x 200 picture of colour indices, shown through colours, into out: plan.h rows
// of plan.w pixels, row y beginning pitch pixels after row y - 1.
void Picture(const uint8_t* indices, const uint32_t colours[256], const Plan& plan, uint32_t* out,
             ptrdiff_t pitch);

// Scales only the output pixels of part (a rectangle of the plan's w x h) into out, which
// points at part's first pixel: each comes out exactly as Picture makes it.
void PicturePart(const uint8_t* indices, const uint32_t colours[256], const Plan& plan,
                 const view::Rect& part, uint32_t* out, ptrdiff_t pitch);

// How far an output pixel reads past its tap along each axis: it blends the source pixel
// from with from + 1, so a changed pixel is seen by the output pixels of its own taps and of
// those of the pixel before it.
constexpr int REACH = 1;

// What of the picture must be scaled again when video memory goes from before to after and
// the colour table (768 levels each) from beforeLevels to afterLevels: every pixel that
// changed, or whose colour table entry did, in squares of CHANGE_TILE x CHANGE_TILE source
// pixels. A square counts as changed when a changed pixel lies in it or within REACH past its
// right or lower edge, since its output pixels read that far. Writes at most MAX_CHANGES
// rectangles of whole squares to rects, top to bottom and not overlapping, and returns how
// many: each run of changed squares along a row of squares, with the same run of the rows of
// squares below it joined on. The output pixels to draw again are those whose taps fall in one
// of them (Covered).
constexpr int CHANGE_TILE = 8;
constexpr int MAX_CHANGES = SOURCE_HEIGHT / CHANGE_TILE * (SOURCE_WIDTH / CHANGE_TILE / 2);
int FindChanges(const uint8_t* before, const uint8_t* after, const uint8_t* beforeLevels,
                const uint8_t* afterLevels, view::Rect* rects);

// The output pixels of plan whose column and row taps fall in source (a rectangle of source
// pixels); empty (w or h 0) when none do.
view::Rect Covered(const Plan& plan, const view::Rect& source);

}  // namespace scale

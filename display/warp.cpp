// The picture warp: every screen column of the trapezoid shows one whole picture row, stretched
// or squeezed to the column's height. The columns' ends and rows are the floating-point walk's
// (in integers where that gives the same, which is everywhere but on exact halves), the pixels
// of a column are walked in 16.16 fixed point.
#include "display/display.h"

// The integer nearest to v, a half going away from zero. The warp's products stay within
// 16 bits of either side of zero (each is less than the 16-bit difference or the row count it
// divides up), so the truncation is always defined.
static int32_t Nearest(double v) {
    const int32_t t = static_cast<int32_t>(v);
    const double rest = v - t;
    return t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

// Nearest(i * numerator / d) for i = 0, 1, 2, ... in the direction of d, walked in integers:
// with m = |d|, the numerator 2 |i| |numerator| + m over 2 m has the nearest integer to
// |i| |numerator| / m as its quotient, and a rest of 0 just where that is a half. A product
// lies at least 1 / (2 m) from any half unless it is one, far more than the floating-point
// product can be off, so both round alike everywhere but on exact halves, where the product
// may fall on either side: those few take the floating-point way. A step is two additions
// and a carry, where a product, a truncation and its rest in floating point are what the 386
// and its 387 pay most for.
struct RoundedWalk {
    uint32_t quotient, rest;  // of the numerator over 2 m
    uint32_t quotientStep, restStep, twiceM;
    bool negative;  // i has the sign of d, so the product has the numerator's
};

static uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

static RoundedWalk StartWalk(int32_t numerator, int32_t d) {
    const uint32_t n = Magnitude(numerator), m = Magnitude(d);
    return {0, m, n / m, 2 * (n % m), 2 * m, numerator < 0};
}

// The walk's value at i; slope = numerator / d, for the halves.
static int32_t WalkValue(const RoundedWalk& w, int32_t i, double slope) {
    if (w.rest == 0) return Nearest(i * slope);
    const int32_t k = static_cast<int32_t>(w.quotient);
    return w.negative ? -k : k;
}

static void StepWalk(RoundedWalk& w) {
    StepQuotient(w.quotient, w.rest, w.quotientStep, w.restStep, w.twiceM);
}

// Signed 16-bit arithmetic: the sum or difference wraps as a 16-bit register would.
static int16_t Wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

// DrawScaledColumn for a source of which only the first readable bytes may be read: the rows
// that would sample beyond them are left out. The source index only grows down the column, so
// those rows are the column's last ones.
static void DrawColumn(int16_t x, int16_t top, int16_t bottom, const uint8_t* source,
                       uint16_t length, uint32_t readable, ScreenBytes screen) {
    if (x < 0 || x >= static_cast<int16_t>(SCREEN_WIDTH)) return;
    if (length == 0) return;  // no pixel to show
    uint32_t step = 0;
    if (top != bottom) {
        if (top > bottom) {
            // Ordering the ends keeps source index 0 at the top and leaves out the last pixel.
            const int16_t t = top;
            top = bottom;
            bottom = t;
            --length;
        }
        const uint32_t distance = static_cast<uint32_t>(static_cast<int32_t>(bottom) - top);
        step = (static_cast<uint32_t>(length) << 16) / distance;
    }
    const int16_t firstRow = top >= 0 ? top : 0;
    if (firstRow >= static_cast<int16_t>(SCREEN_HEIGHT)) return;
    // Rows above the screen still advance the accumulator: as many steps at once as the loop
    // would have taken one by one, so the first visible row samples what it would unclipped.
    // No row of the column samples beyond index length, so the accumulator never wraps.
    const uint32_t accumulator = static_cast<uint32_t>(static_cast<int32_t>(firstRow) - top) * step;
    int32_t lastRow = bottom < static_cast<int16_t>(SCREEN_HEIGHT - 1)
                          ? bottom
                          : static_cast<int16_t>(SCREEN_HEIGHT - 1);
    if (readable <= length) {
        // Row r samples index ((r - top) * step) >> 16, which stays below readable as long as
        // (r - top) * step < readable * 65,536.
        if (readable == 0) return;
        if (step != 0) {
            const uint32_t within = ((readable << 16) - 1) / step;
            if (within < static_cast<uint32_t>(lastRow - top)) {
                lastRow = top + static_cast<int32_t>(within);
            }
        }
    }
    if (lastRow < firstRow) return;
    DrawScreenColumn(screen, static_cast<uint16_t>(firstRow * SCREEN_WIDTH + x),
                     static_cast<uint16_t>(lastRow - firstRow + 1), source, accumulator, step);
}

static bool Fits16(int32_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}

// Takes the box of the warp's columns into DrawnBox, once for all of them: the columns run
// from the start column toward the end column (not reaching it when it lies to the right),
// every top lies between the start top and the
// top the walk heads for, every bottom likewise, and a column's rows lie between its top and
// its bottom. Where a value wraps around 16 bits (never with the driver's trapezoid) the box is
// the whole screen. False when no column can reach the screen.
static bool MarkWarp(int16_t startColumn, int16_t startTop, int16_t startBottom, int16_t d,
                     int16_t topRise, int16_t bottomRise) {
    const int32_t endTop = int32_t{startTop} - topRise,
                  endBottom = int32_t{startBottom} + bottomRise;
    const int32_t first = d > 0 ? startColumn : int32_t{startColumn} + d + 1;
    const int32_t last = d > 0 ? int32_t{startColumn} + d - 1 : startColumn;
    if (!Fits16(endTop) || !Fits16(endBottom) || !Fits16(first) || !Fits16(last)) {
        MarkDrawn(0, SCREEN_HEIGHT - 1, 0, SCREEN_WIDTH - 1);
        return true;
    }
    int32_t low = startTop < endTop ? startTop : endTop;
    int32_t high = startTop < endTop ? endTop : startTop;
    if (startBottom < low) low = startBottom;
    if (startBottom > high) high = startBottom;
    if (endBottom < low) low = endBottom;
    if (endBottom > high) high = endBottom;
    if (low < 0) low = 0;
    if (high > SCREEN_HEIGHT - 1) high = SCREEN_HEIGHT - 1;
    const int32_t left = first < 0 ? 0 : first;
    const int32_t right = last > SCREEN_WIDTH - 1 ? SCREEN_WIDTH - 1 : last;
    if (low > high || left > right) return false;
    MarkDrawn(static_cast<int16_t>(low), static_cast<int16_t>(high), static_cast<int16_t>(left),
              static_cast<int16_t>(right));
    return true;
}

void DrawPictureWarp(int16_t startColumn, int16_t startTop, int16_t startBottom, int16_t endColumn,
                     int16_t endTop, int16_t endBottom, uint16_t rowLength, uint16_t rowCount,
                     const uint8_t* picture, ScreenBytes screen) {
    int16_t d = Wrap16(endColumn - startColumn - 1);
    if (d == 0) d = 1;
    const int16_t topRise = Wrap16(startTop - endTop);
    const int16_t bottomRise = Wrap16(endBottom - startBottom);
    const double topSlope = static_cast<double>(topRise) / d;
    const double bottomSlope = static_cast<double>(bottomRise) / d;
    const double rowStep = static_cast<double>(rowCount) / d;
    if (!MarkWarp(startColumn, startTop, startBottom, d, topRise, bottomRise)) return;
    const int32_t along = d > 0 ? 1 : -1;
    RoundedWalk tops = StartWalk(topRise, d), bottoms = StartWalk(bottomRise, d),
                rows = StartWalk(rowCount, d);
    int32_t i = 0;
    do {
        const int16_t x = Wrap16(startColumn + i);
        const int16_t top = Wrap16(startTop - WalkValue(tops, i, topSlope));
        const int16_t bottom = Wrap16(startBottom + WalkValue(bottoms, i, bottomSlope));
        const uint32_t row = static_cast<uint32_t>(WalkValue(rows, i, rowStep));
        // A column can sample the byte just after its row, and a row far enough along lies
        // partly or wholly past the buffer: only the pixels whose source lies inside it are
        // drawn. With the driver's picture the last byte ever read is at 26,100.
        const uint32_t from = row < PICTURE_BUFFER_BYTES ? row * rowLength : PICTURE_BUFFER_BYTES;
        if (from < PICTURE_BUFFER_BYTES) {
            DrawColumn(x, top, bottom, picture + from, rowLength, PICTURE_BUFFER_BYTES - from,
                       screen);
        }
        StepWalk(tops);
        StepWalk(bottoms);
        StepWalk(rows);
        i += along;
    } while (i != d);
}

void DrawScaledColumn(int16_t x, int16_t top, int16_t bottom, const uint8_t* source,
                      uint16_t length, ScreenBytes screen) {
    if (x >= 0 && x < static_cast<int16_t>(SCREEN_WIDTH)) {
        const int16_t low = top < bottom ? top : bottom, high = top < bottom ? bottom : top;
        if (high >= 0 && low < static_cast<int16_t>(SCREEN_HEIGHT)) {
            MarkDrawn(low < 0 ? 0 : low, high >= SCREEN_HEIGHT ? SCREEN_HEIGHT - 1 : high, x, x);
        }
    }
    // The caller's row can be read up to the byte just after it.
    DrawColumn(x, top, bottom, source, length, static_cast<uint32_t>(length) + 1, screen);
}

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

static uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Nearest(i * slope) for slope = numerator / d, in integers. i * numerator / d lies at least
// 1 / (2 |d|) from any half unless it is one, far more than the floating-point product can be
// off, so both round alike everywhere but on exact halves, where the product may fall on
// either side: those few take the floating-point way. One division instead of a product, a
// truncation and its rest in floating point, which is what the 386 and its 387 pay most for.
static int32_t NearestOfProduct(int32_t i, int32_t numerator, int32_t d, double slope) {
    // |i| < 32,768 and |numerator| < 65,536: the product fits 32 bits unsigned.
    const uint32_t n = Magnitude(i) * Magnitude(numerator);
    const uint32_t m = Magnitude(d);
    const uint32_t q = n / m;
    const uint32_t twiceRest = 2 * (n - q * m);  // below 2 |d| <= 65,536
    if (twiceRest == m) return Nearest(i * slope);
    const int32_t k = static_cast<int32_t>(q + (twiceRest > m ? 1u : 0u));
    return ((i < 0) != (numerator < 0)) != (d < 0) ? -k : k;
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
    const int32_t along = d > 0 ? 1 : -1;
    int32_t i = 0;
    do {
        const int16_t x = Wrap16(startColumn + i);
        const int16_t top = Wrap16(startTop - NearestOfProduct(i, topRise, d, topSlope));
        const int16_t bottom =
            Wrap16(startBottom + NearestOfProduct(i, bottomRise, d, bottomSlope));
        const uint32_t row = static_cast<uint32_t>(NearestOfProduct(i, rowCount, d, rowStep));
        // A column can sample the byte just after its row, and a row far enough along lies
        // partly or wholly past the buffer: only the pixels whose source lies inside it are
        // drawn. With the driver's picture the last byte ever read is at 26,100.
        const uint32_t from = row < PICTURE_BUFFER_BYTES ? row * rowLength : PICTURE_BUFFER_BYTES;
        if (from < PICTURE_BUFFER_BYTES) {
            DrawColumn(x, top, bottom, picture + from, rowLength, PICTURE_BUFFER_BYTES - from,
                       screen);
        }
        i += along;
    } while (i != d);
}

void DrawScaledColumn(int16_t x, int16_t top, int16_t bottom, const uint8_t* source,
                      uint16_t length, ScreenBytes screen) {
    // The caller's row can be read up to the byte just after it.
    DrawColumn(x, top, bottom, source, length, static_cast<uint32_t>(length) + 1, screen);
}

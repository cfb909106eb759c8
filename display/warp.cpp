// The picture warp: every screen column of the trapezoid shows one whole picture row, stretched
// or squeezed to the column's height. The columns' ends and rows are those of the
// floating-point walk, Nearest(i * (numerator / d)) in double precision, found in integers
// (halves included); the pixels of a column are walked in 16.16 fixed point.
#include "display/display.h"

// Nearest(i * numerator / d) for i = 0, 1, 2, ... in the direction of d, walked in integers:
// with m = |d|, the numerator 2 |i| |numerator| + m over 2 m has the nearest integer to
// |i| |numerator| / m as its quotient, and a rest of 0 just where that is a half. A product
// lies at least 1 / (2 m) from any half unless it is one, far more than the floating-point
// product can be off, so both round alike everywhere but on exact halves (see HalfRoundsDown).
// A step is two additions and a carry, where a product, a truncation and its rest in floating
// point are what a 386 pays most for.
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

static int16_t BitLength(uint32_t v) {
    return static_cast<int16_t>(32 - __builtin_clz(v));
}

// For a product a n / m that is exactly h = H / 2 (H odd; n, m > 0, below 2^17): whether a
// times the double slope s = n / m, rounded to double, lies below h, so that Nearest gives
// (H - 1) / 2 rather than (H + 1) / 2. s has the 53-bit significand S = floor(n 2^f / m) or
// S + 1, f = 52 - floor(log2(n / m)); the remainder r = n 2^f mod m decides which (2 r = m
// cannot occur: 2^f holds more factors of 2 than m). Rounded up, s is above n / m and no half
// rounds down. Rounded down, a s = h - a r / (m 2^f) lies within h's spacing of it, and
// rounds below h when the shortfall passes half the spacing just below h,
// 2^(floor(log2 h) - 53), or a quarter of it for h = 1/2, the one power of two among halves
// (a tie goes to h, whose significand is even). Rare, so kept out of the column loop.
[[gnu::noinline]] static bool HalfRoundsDown(uint32_t a, uint32_t H, uint32_t n, uint32_t m) {
    int16_t order = static_cast<int16_t>(BitLength(n) - BitLength(m));
    if (order >= 0 ? n < (m << order) : (n << -order) < m) --order;
    uint32_t r = n % m;
    for (int16_t f = static_cast<int16_t>(52 - order); f > 0; f = static_cast<int16_t>(f - 15)) {
        r = (r << (f < 15 ? f : 15)) % m;  // r < 2^17: never beyond 32 bits
    }
    if (2 * r > m || r == 0) return false;
    const int16_t log2h = static_cast<int16_t>(BitLength(H) - 2);
    // a r 2^(53 + c - log2h) > m 2^f, c = 1 for h = 1/2; the exponent g lies within -16 to 2.
    const int16_t g = static_cast<int16_t>(1 + (H == 1 ? 1 : 0) + order - log2h);
    const uint64_t x = static_cast<uint64_t>(a) * r;
    return g >= 0 ? (x << g) > m : x > (static_cast<uint64_t>(m) << -g);
}

// The walk's value at i, for the numerator and d it was started with.
static int32_t WalkValue(const RoundedWalk& w, int32_t i, int32_t numerator, int32_t d) {
    uint32_t k = w.quotient;
    if (w.rest == 0 &&
        HalfRoundsDown(Magnitude(i), 2 * k - 1, Magnitude(numerator), Magnitude(d))) {
        --k;
    }
    return w.negative ? -static_cast<int32_t>(k) : static_cast<int32_t>(k);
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

// Takes the box of the warp's columns into WarpBox, once for all of them: the columns run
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
        MarkBox(WarpBox, 0, SCREEN_HEIGHT - 1, 0, SCREEN_WIDTH - 1);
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
    MarkBox(WarpBox, static_cast<int16_t>(low), static_cast<int16_t>(high),
            static_cast<int16_t>(left), static_cast<int16_t>(right));
    return true;
}

void DrawPictureWarp(int16_t startColumn, int16_t startTop, int16_t startBottom, int16_t endColumn,
                     int16_t endTop, int16_t endBottom, uint16_t rowLength, uint16_t rowCount,
                     const uint8_t* picture, ScreenBytes screen) {
    int16_t d = Wrap16(endColumn - startColumn - 1);
    if (d == 0) d = 1;
    const int16_t topRise = Wrap16(startTop - endTop);
    const int16_t bottomRise = Wrap16(endBottom - startBottom);
    if (!MarkWarp(startColumn, startTop, startBottom, d, topRise, bottomRise)) return;
    ReachScreen(screen);
    ReachSource(picture);
    const int32_t along = d > 0 ? 1 : -1;
    RoundedWalk tops = StartWalk(topRise, d), bottoms = StartWalk(bottomRise, d),
                rows = StartWalk(rowCount, d);
    int32_t i = 0;
    do {
        const int16_t x = Wrap16(startColumn + i);
        const int16_t top = Wrap16(startTop - WalkValue(tops, i, topRise, d));
        const int16_t bottom = Wrap16(startBottom + WalkValue(bottoms, i, bottomRise, d));
        const uint32_t row = static_cast<uint32_t>(WalkValue(rows, i, rowCount, d));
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
            MarkBox(WarpBox, low < 0 ? 0 : low, high >= SCREEN_HEIGHT ? SCREEN_HEIGHT - 1 : high, x,
                    x);
        }
    }
    // The caller's row can be read up to the byte just after it.
    ReachScreen(screen);
    ReachSource(source);
    DrawColumn(x, top, bottom, source, length, static_cast<uint32_t>(length) + 1, screen);
}

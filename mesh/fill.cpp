// The facing test and the flat triangle fill. Faces turned away are dropped; the rest are
// filled one solid span per row in the pulse colour, edges stepped in 16.16 fixed point;
// faces wholly on the screen take a shorter way without clipping or divisions.
#include "display/display.h"
#include "mesh/mesh.h"

static constexpr int32_t LAST_COLUMN = SCREEN_WIDTH - 1;
static constexpr int32_t LAST_ROW = SCREEN_HEIGHT - 1;

static int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

static void FillFace(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     uint8_t colour, ScreenBytes screen);

void DrawFaces() {
    // The screen is reached once for all the faces.
    ReachScreen(WorkScreen);
    for (uint16_t i = 0; i < FaceCount; ++i) {
        const Face& f = MeshFaces[FaceOrder[i].face - 1];
        const Vec3& a = ScreenVertices[f.a - 1];
        const Vec3& b = ScreenVertices[f.b - 1];
        const Vec3& c = ScreenVertices[f.c - 1];
        // Screen points are the low 16 bits of the transformed values.
        const int16_t x1 = static_cast<int16_t>(a.x), y1 = static_cast<int16_t>(a.y);
        const int16_t x2 = static_cast<int16_t>(b.x), y2 = static_cast<int16_t>(b.y);
        const int16_t x3 = static_cast<int16_t>(c.x), y3 = static_cast<int16_t>(c.y);
        if (FacingValue(x1, y1, x2, y2, x3, y3) < 0) {
            FillFace(x1, y1, x2, y2, x3, y3, PULSE_COLOUR, WorkScreen);
        }
    }
}

int16_t FacingValue(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
    // Every difference and product keeps its low 16 bits, as in 16-bit registers.
    const uint32_t dx2 = static_cast<uint16_t>(x2 - x1), dy3 = static_cast<uint16_t>(y3 - y1);
    const uint32_t dy2 = static_cast<uint16_t>(y2 - y1), dx3 = static_cast<uint16_t>(x3 - x1);
    return static_cast<int16_t>(static_cast<uint16_t>(dx2 * dy3 - dy2 * dx3));
}

// A 16.16 edge position to a column: halves round up.
// The integer part plus the highest fraction bit is the integer part of edge + 1/2, taken
// in 64 bits so that it cannot overflow.
static int32_t Column(int32_t edge) {
    return static_cast<int32_t>((static_cast<int64_t>(edge) + 0x8000) >> 16);
}

// Row y (on the screen) between the edges e1 and e2, clipped to the columns; row is y * 320.
static inline void EdgeSpan(ScreenBytes screen, uint16_t row, int32_t e1, int32_t e2,
                            uint8_t colour) {
    int32_t left = Column(e1 < e2 ? e1 : e2);
    int32_t right = Column(e1 < e2 ? e2 : e1);
    if (right < 0 || left > LAST_COLUMN) return;
    if (left < 0) left = 0;
    if (right > LAST_COLUMN) right = LAST_COLUMN;
    FillScreenRun(screen, static_cast<uint16_t>(row + left),
                  static_cast<uint16_t>(right - left + 1), colour);
}

// A coordinate close enough to the screen that no difference of two of them wraps in 16.16 and
// an edge's truncation over its rows stays below half a column.
static bool Near(int32_t v) {
    return v >= -4096 && v < 4096;
}

// (to - from) / rows in 16.16, or 0 for an edge that spans no rows.
static int32_t Slope(int32_t from, int32_t to, int32_t rows) {
    return rows == 0 ? 0 : Sub(to, from) / rows;
}

// k steps of slope at once: the same as k additions, as both wrap modulo 2^32.
static int32_t Steps(int32_t edge, int32_t k, int32_t slope) {
    return static_cast<int32_t>(static_cast<uint32_t>(edge) +
                                static_cast<uint32_t>(k) * static_cast<uint32_t>(slope));
}

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, ScreenBytes screen) {
    ReachScreen(screen);
    FillFace(x1, y1, x2, y2, x3, y3, colour, screen);
}

// FillTriangle into the screen reached already.
static void FillFace(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     uint8_t colour, ScreenBytes screen) {
    // The faces wholly on the screen, nearly all of them, go through the pixel layer's own fill.
    if (FillTriangleOnScreen(screen, x1, y1, x2, y2, x3, y3, colour)) return;
    uint32_t pa = Pack(x1, y1), pb = Pack(x2, y2), pc = Pack(x3, y3);
    OrderByRow(pa, pb, pc);
    const int32_t ya = RowOf(pa), yb = RowOf(pb), yc = RowOf(pc);
    const int16_t ax = ColumnOf(pa), bx = ColumnOf(pb), cx = ColumnOf(pc);
    if (yc < 0 || ya > LAST_ROW) return;  // no row on the screen

    if (ya == yc) {
        int32_t left = ax, right = ax;
        if (bx < left) left = bx;
        if (cx < left) left = cx;
        if (bx > right) right = bx;
        if (cx > right) right = cx;
        if (right < 0 || left > LAST_COLUMN) return;
        if (left < 0) left = 0;
        if (right > LAST_COLUMN) right = LAST_COLUMN;
        MarkDrawn(static_cast<int16_t>(ya), static_cast<int16_t>(ya), static_cast<int16_t>(left),
                  static_cast<int16_t>(right));
        FillScreenRun(screen, static_cast<uint16_t>(ya * SCREEN_WIDTH + left),
                      static_cast<uint16_t>(right - left + 1), colour);
        return;
    }

    // Columns of 16 bits fit a 16.16 value exactly; differences of them may wrap.
    const int32_t xa = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(ax)) << 16);
    const int32_t xb = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(bx)) << 16);
    const int32_t xc = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(cx)) << 16);
    const int32_t slopeAB = Slope(xa, xb, yb - ya);
    const int32_t slopeBC = Slope(xb, xc, yc - yb);
    const int32_t slopeAC = Slope(xa, xc, yc - ya);
    // e1 runs along the long edge A to C, e2 along A to B and on along B to C. At row B, e2
    // carries on from where A to B left it.
    int32_t e1 = xa;
    int32_t e2 = ya == yb ? xb : xa;

    // Edges whose differences wrapped can run anywhere along a row: the rows are taken in
    // whole. Few faces come this way. Otherwise each edge stays between its ends' columns (a
    // truncated slope never carries it past its end; the part from B on starts less than half a
    // column from B) and rounds to one of them or between: the spans lie within the points'
    // columns, one more column each side kept as a margin.
    int32_t left = 0, right = LAST_COLUMN;
    if (Near(ax) && Near(bx) && Near(cx) && Near(ya) && Near(yc)) {
        int32_t low = ax, high = ax;
        if (bx < low) low = bx;
        if (cx < low) low = cx;
        if (bx > high) high = bx;
        if (cx > high) high = cx;
        if (high + 1 < 0 || low - 1 > LAST_COLUMN) return;  // every span lies off the screen
        if (low - 1 > left) left = low - 1;
        if (high + 1 < right) right = high + 1;
    }
    MarkDrawn(static_cast<int16_t>(ya < 0 ? 0 : ya),
              static_cast<int16_t>(yc < LAST_ROW ? yc : LAST_ROW), static_cast<int16_t>(left),
              static_cast<int16_t>(right));
    int32_t y = ya;
    if (y < 0) {
        // The rows above the screen are stepped through in one go; they all lie before C.
        const int32_t above = -y;
        const int32_t alongAB = above < yb - ya ? above : yb - ya;
        e1 = Steps(e1, above, slopeAC);
        e2 = Steps(Steps(e2, alongAB, slopeAB), above - alongAB, slopeBC);
        y = 0;
    }
    uint16_t row = static_cast<uint16_t>(y * SCREEN_WIDTH);
    const int32_t middle = yb < SCREEN_HEIGHT ? yb : SCREEN_HEIGHT;
    for (; y < middle; ++y) {
        EdgeSpan(screen, row, e1, e2, colour);
        e1 = Add(e1, slopeAC);
        e2 = Add(e2, slopeAB);
        row = static_cast<uint16_t>(row + SCREEN_WIDTH);
    }
    const int32_t last = yc < LAST_ROW ? yc : LAST_ROW;
    for (; y <= last; ++y) {
        EdgeSpan(screen, row, e1, e2, colour);
        e1 = Add(e1, slopeAC);
        e2 = Add(e2, slopeBC);
        row = static_cast<uint16_t>(row + SCREEN_WIDTH);
    }
}

void FillSpan(ScreenBytes screen, int16_t row, int16_t left, int16_t right, uint8_t colour) {
    MarkDrawn(row, row, left, right);
    ReachScreen(screen);
    FillScreenRun(screen, static_cast<uint16_t>(row * SCREEN_WIDTH + left),
                  static_cast<uint16_t>(right - left + 1), colour);
}

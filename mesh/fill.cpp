// The facing test and the flat triangle fill. Faces turned away are dropped; the rest are
// filled one solid span per row in the pulse colour, edges stepped in 16.16 fixed point and
// spans written with as few stores as their alignment allows.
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

void DrawFaces() {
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
            FillTriangle(x1, y1, x2, y2, x3, y3, PULSE_COLOUR, WorkScreen);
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
static int32_t Column(int32_t edge) {
    return (edge >> 16) + ((edge >> 15) & 1);
}

static int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

// Draws the columns left to right of row y, clipped; nothing when the span misses the screen.
static void ClippedSpan(ScreenBytes screen, int32_t y, int32_t left, int32_t right,
                        uint8_t colour) {
    if (right < 0 || left > LAST_COLUMN) return;
    FillSpan(screen, static_cast<int16_t>(y), static_cast<int16_t>(Clamp(left, 0, LAST_COLUMN)),
             static_cast<int16_t>(Clamp(right, 0, LAST_COLUMN)), colour);
}

struct Point {
    int16_t x;
    int16_t y;
};

static void OrderByRow(Point& p, Point& q) {
    if (p.y > q.y) {
        const Point t = p;
        p = q;
        q = t;
    }
}

// (to - from) / rows in 16.16, or 0 for an edge that spans no rows.
static int32_t Slope(int32_t from, int32_t to, int32_t rows) {
    return rows == 0 ? 0 : Sub(to, from) / rows;
}

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, ScreenBytes screen) {
    Point a{x1, y1}, b{x2, y2}, c{x3, y3};
    OrderByRow(a, b);
    OrderByRow(a, c);
    OrderByRow(b, c);

    if (a.y == c.y) {
        if (a.y < 0 || a.y > LAST_ROW) return;
        int32_t left = a.x, right = a.x;
        if (b.x < left) left = b.x;
        if (c.x < left) left = c.x;
        if (b.x > right) right = b.x;
        if (c.x > right) right = c.x;
        ClippedSpan(screen, a.y, left, right, colour);
        return;
    }

    // Columns of 16 bits fit a 16.16 value exactly; differences of them may wrap.
    const int32_t xa = static_cast<int32_t>(static_cast<uint32_t>(a.x) << 16);
    const int32_t xb = static_cast<int32_t>(static_cast<uint32_t>(b.x) << 16);
    const int32_t xc = static_cast<int32_t>(static_cast<uint32_t>(c.x) << 16);
    const int32_t slopeAB = Slope(xa, xb, b.y - a.y);
    const int32_t slopeBC = Slope(xb, xc, c.y - b.y);
    const int32_t slopeAC = Slope(xa, xc, c.y - a.y);
    // e1 runs along the long edge A to C, e2 along A to B and on along B to C.
    int32_t e1 = xa;
    int32_t e2 = a.y == b.y ? xb : xa;

    for (int32_t y = a.y; y <= c.y; ++y) {
        if (y > LAST_ROW) return;
        if (y >= 0) {
            const int32_t left = e1 < e2 ? e1 : e2;
            const int32_t right = e1 < e2 ? e2 : e1;
            ClippedSpan(screen, y, Column(left), Column(right), colour);
        }
        // Rows above the screen are stepped through all the same. At row B, e2 carries on from
        // where A to B left it.
        if (y < b.y) e2 = Add(e2, slopeAB);
        if (y < c.y) e1 = Add(e1, slopeAC);
        if (y >= b.y) e2 = Add(e2, slopeBC);
    }
}

void FillSpan(ScreenBytes screen, int16_t row, int16_t left, int16_t right, uint8_t colour) {
    // The work screen starts on a paragraph, so offsets are aligned as the addresses are.
    uint16_t offset = static_cast<uint16_t>(row * SCREEN_WIDTH + left);
    uint16_t remaining = static_cast<uint16_t>(right - left + 1);
    const uint32_t fill = colour * 0x01010101u;
    if ((offset & 1) != 0) {
        StoreScreenByte(screen, offset, colour);
        ++offset;
        --remaining;
    }
    if (remaining >= 2 && (offset & 3) == 2) {
        StoreScreenWord(screen, offset, static_cast<uint16_t>(fill));
        offset += 2;
        remaining -= 2;
    }
    while (remaining >= 4) {
        StoreScreenDword(screen, offset, fill);
        offset += 4;
        remaining -= 4;
    }
    if (remaining >= 2) {
        StoreScreenWord(screen, offset, static_cast<uint16_t>(fill));
        offset += 2;
        remaining -= 2;
    }
    if (remaining == 1) StoreScreenByte(screen, offset, colour);
}

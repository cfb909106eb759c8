// Whole frames as the intro presents them, and the drawing routines of a frame side by side with
// plain copies of them kept here: the fill, the face sort and the warp must write exactly the
// same pixels however they are made faster.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "mesh/mesh.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

namespace {

constexpr uint8_t ESC = 0x01;

uint64_t Fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        hash ^= bytes[k];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Picture bytes scattered over 1-249: never the cleared screen's 0 nor the mesh's colour.
uint8_t PatternAt(uint32_t o) {
    return static_cast<uint8_t>(1 + ((o * 2654435761u) >> 16) % 249);
}

// ---- The intro as it is presented ---------------------------------------------------------------

// The intro with a fixed pattern in its picture buffer and its colour table, whatever the loader
// does: there is no program file to load from, so the loader gives up at once. The flags start
// clear as in a fresh process.
void PatternedIntro() {
    FrameReady = 0;
    QuitRequested = 0;
    StartUp();
    for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) PictureBuffer[o] = PatternAt(o);
    RunFrameLoop();
    ShutDown();
    PrintExitBox();
    ExitProcess(0);
}

// Every presented frame, video memory and colour table, folded into one value. The value was
// recorded from the drawing code as it was before any of it was made faster; a change to what
// a frame shows changes it.
TEST(PresentedFrames, ElevenHundredFramesHashAsRecorded) {
    constexpr uint64_t FRAMES = 1100;
    constexpr uint64_t RECORDED = 0xf86f65f3cda2b19cull;
    uint64_t hash = 0xcbf29ce484222325ull;
    uint64_t last = 0;
    std::string console;
    host::Options options;
    options.console = &console;
    options.programPath = "/nonexistent/kulvo-no-program-file";
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        if (frame > FRAMES) return;
        last = frame;
        hash = Fnv1a(hash, video, SCREEN_BYTES);
        hash = Fnv1a(hash, dac, 768);
        if (frame == FRAMES) host::PressKey(ESC);
    };
    for (uint32_t k = 0; k < 768; ++k) Palette[k] = static_cast<uint8_t>((k * 7) % 64);
    host::Reset(options);
    ASSERT_EQ(host::Run(PatternedIntro), 0);
    ASSERT_EQ(last, FRAMES);
    EXPECT_EQ(hash, RECORDED) << std::hex << "0x" << hash;
}

// ---- The triangle fill against a plain copy -----------------------------------------------------

namespace plain {

int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Column(int32_t edge) {
    return (edge >> 16) + ((edge >> 15) & 1);
}
int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}
void Span(uint8_t* screen, int32_t y, int32_t left, int32_t right, uint8_t colour) {
    if (right < 0 || left > 319) return;
    left = Clamp(left, 0, 319);
    right = Clamp(right, 0, 319);
    for (int32_t x = left; x <= right; ++x) screen[y * 320 + x] = colour;
}
struct Point {
    int16_t x, y;
};
void OrderByRow(Point& p, Point& q) {
    if (p.y > q.y) std::swap(p, q);
}
int32_t Slope(int32_t from, int32_t to, int32_t rows) {
    return rows == 0 ? 0 : Sub(to, from) / rows;
}

// Row by row, every edge stepped on every row, as the fill is defined.
void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* screen) {
    Point a{x1, y1}, b{x2, y2}, c{x3, y3};
    OrderByRow(a, b);
    OrderByRow(a, c);
    OrderByRow(b, c);
    if (a.y == c.y) {
        if (a.y < 0 || a.y > 199) return;
        Span(screen, a.y, std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), colour);
        return;
    }
    const int32_t xa = static_cast<int32_t>(static_cast<uint32_t>(a.x) << 16);
    const int32_t xb = static_cast<int32_t>(static_cast<uint32_t>(b.x) << 16);
    const int32_t xc = static_cast<int32_t>(static_cast<uint32_t>(c.x) << 16);
    const int32_t slopeAB = Slope(xa, xb, b.y - a.y);
    const int32_t slopeBC = Slope(xb, xc, c.y - b.y);
    const int32_t slopeAC = Slope(xa, xc, c.y - a.y);
    int32_t e1 = xa;
    int32_t e2 = a.y == b.y ? xb : xa;
    for (int32_t y = a.y; y <= c.y; ++y) {
        if (y > 199) return;
        if (y >= 0) Span(screen, y, Column(std::min(e1, e2)), Column(std::max(e1, e2)), colour);
        if (a.y <= y && y < b.y) e2 = Add(e2, slopeAB);
        if (a.y <= y && y < c.y) e1 = Add(e1, slopeAC);
        if (b.y <= y && y <= c.y) e2 = Add(e2, slopeBC);
    }
}

}  // namespace plain

// Two screens on the heap at their exact size, so that AddressSanitizer sees any stray store.
class FillAgainstPlain : public ::testing::Test {
  protected:
    void SetUp() override {
        fast.reset(new uint8_t[SCREEN_BYTES]);
        slow.reset(new uint8_t[SCREEN_BYTES]);
        std::memset(fast.get(), 0, SCREEN_BYTES);
        std::memset(slow.get(), 0, SCREEN_BYTES);
    }
    // Both fills of one triangle; the screens must then agree byte for byte.
    void Compare(const std::array<int16_t, 6>& p, uint8_t colour) {
        FillTriangle(p[0], p[1], p[2], p[3], p[4], p[5], colour, fast.get());
        plain::FillTriangle(p[0], p[1], p[2], p[3], p[4], p[5], colour, slow.get());
        if (std::memcmp(fast.get(), slow.get(), SCREEN_BYTES) != 0) {
            ++mismatches;
            if (mismatches <= 5) {
                ADD_FAILURE() << "triangle " << p[0] << "," << p[1] << " " << p[2] << "," << p[3]
                              << " " << p[4] << "," << p[5];
            }
            std::memcpy(fast.get(), slow.get(), SCREEN_BYTES);
        }
    }
    std::unique_ptr<uint8_t[]> fast, slow;
    uint32_t mismatches = 0;
};

TEST_F(FillAgainstPlain, RandomTrianglesOfEveryKind) {
    std::mt19937 random(20240611);
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    constexpr int KINDS = 8;
    for (uint32_t n = 0; n < 120000; ++n) {
        std::array<int16_t, 6> p{};
        switch (n % KINDS) {
            case 0:  // small, around the screen and over its edges
            case 1: {
                const int16_t cx = in(-30, 350), cy = in(-30, 230);
                for (int k = 0; k < 3; ++k) {
                    p[2 * k] = static_cast<int16_t>(cx + in(-12, 12));
                    p[2 * k + 1] = static_cast<int16_t>(cy + in(-12, 12));
                }
                break;
            }
            case 2:  // as large as the screen and larger
                for (int k = 0; k < 3; ++k) {
                    p[2 * k] = in(-400, 720);
                    p[2 * k + 1] = in(-300, 500);
                }
                break;
            case 3:  // anywhere in 16 bits: differences wrap
                if (n % (8 * KINDS) == 3) {
                    for (int k = 0; k < 6; ++k) p[k] = in(INT16_MIN, INT16_MAX);
                } else {
                    for (int k = 0; k < 3; ++k) {
                        p[2 * k] = in(INT16_MIN, INT16_MAX);
                        p[2 * k + 1] = in(-600, 800);
                    }
                }
                break;
            case 4: {  // two or three points on one row
                const int16_t y = in(-3, 202);
                p = {in(-50, 370), y, in(-50, 370), y, in(-50, 370), in(-3, 202)};
                if (n % 3 == 0) p[5] = y;
                if (n % 3 == 1) std::swap(p[1], p[5]);
                break;
            }
            case 5: {  // on one line, or points repeated
                const int16_t x = in(-20, 340), y = in(-20, 220), dx = in(-9, 9), dy = in(-9, 9);
                const int16_t k = in(1, 20);
                p = {x,
                     y,
                     static_cast<int16_t>(x + dx),
                     static_cast<int16_t>(y + dy),
                     static_cast<int16_t>(x + k * dx),
                     static_cast<int16_t>(y + k * dy)};
                if (n % 7 == 0) p[2] = p[0], p[3] = p[1];
                break;
            }
            case 6:  // long and thin, steep or flat, edges meeting at halves
                p = {in(0, 319), in(-50, 250), in(0, 319), in(-50, 250), 0, 0};
                p[4] = static_cast<int16_t>(p[0] + in(-2, 2));
                p[5] = static_cast<int16_t>(p[1] + in(-2, 2));
                break;
            default:  // the mesh's own kind: columns 55-265, rows -5-205
                for (int k = 0; k < 3; ++k) {
                    p[2 * k] = in(55, 265);
                    p[2 * k + 1] = in(-5, 205);
                }
                break;
        }
        Compare(p, static_cast<uint8_t>(1 + n % 255));
    }
    const int16_t lo = INT16_MIN, hi = INT16_MAX;
    const std::array<int16_t, 6> extremes[] = {
        {lo, lo, hi, hi, lo, hi},  {hi, lo, lo, hi, hi, hi}, {lo, 0, hi, 0, 0, 199},
        {0, lo, hi, 100, lo, 100}, {lo, lo, hi, lo, 0, hi},  {0, -1, 319, 200, 0, 200},
        {hi, -1, lo, 0, hi, 1},    {0, lo, 319, lo, 160, 0}, {5, 199, 6, 200, 7, 32767},
    };
    for (const auto& p : extremes) Compare(p, 77);
    EXPECT_EQ(mismatches, 0u);
}

// Faces wholly on the screen take their own way through the fill: every kind of them, up to
// the screen's edges and corners, against the plain copy.
TEST_F(FillAgainstPlain, TrianglesWhollyOnTheScreen) {
    std::mt19937 random(1996);
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    const int16_t edgeColumns[] = {0, 1, 318, 319};
    const int16_t edgeRows[] = {0, 1, 198, 199};
    for (uint32_t n = 0; n < 60000; ++n) {
        std::array<int16_t, 6> p{};
        for (int k = 0; k < 3; ++k) {
            // Each point anywhere, on an edge or in a corner of the screen.
            const int where = in(0, 3);
            p[2 * k] = where & 1 ? edgeColumns[in(0, 3)] : in(0, 319);
            p[2 * k + 1] = where & 2 ? edgeRows[in(0, 3)] : in(0, 199);
        }
        if (n % 5 == 0) p[3] = p[1];  // flat tops and bottoms
        if (n % 7 == 0) p[5] = static_cast<int16_t>(p[1] + in(0, 1));
        Compare(p, static_cast<uint8_t>(1 + n % 255));
    }
    EXPECT_EQ(mismatches, 0u);
}

// ---- The face sort against a plain copy -------------------------------------------------------

namespace plain {

OrderEntry* Entries = nullptr;
void PartitionSort(int16_t low, int16_t high) {
    OrderEntry* e = Entries;
    if (low == high) return;
    const int32_t pivot = e[low].depth;
    int16_t i = low, j = high;
    do {
        while (i <= high && e[i].depth > pivot) ++i;
        while (j >= low && e[j].depth < pivot) --j;
        if (i <= j) {
            std::swap(e[i], e[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (i < high) PartitionSort(i, high);
    if (j > low) PartitionSort(low, j);
}

}  // namespace plain

// Equal depths come out in the order the partition steps leave them; that order decides which
// of two equally deep faces is drawn last, so it must be kept to the entry.
TEST(SortAgainstPlain, RandomDepthsWithManyTies) {
    std::mt19937 random(7);
    std::array<OrderEntry, 1000> fast{}, slow{};
    for (int n = 0; n < 4000; ++n) {
        const int count = n % 10 == 0 ? std::uniform_int_distribution<int>(0, 1000)(random)
                                      : std::uniform_int_distribution<int>(1, 130)(random);
        const int spread = std::array<int, 4>{1, 3, 30, 1 << 30}[n % 4];
        for (int k = 0; k < count; ++k) {
            slow[k] = {static_cast<int16_t>(k + 1),
                       std::uniform_int_distribution<int32_t>(-spread, spread)(random)};
        }
        if (n % 9 == 1)
            std::sort(slow.begin(), slow.begin() + count,
                      [](auto a, auto b) { return a.depth < b.depth; });
        fast = slow;
        SortFaceOrder(fast.data(), MESH_HIGH, static_cast<uint16_t>(count));
        plain::Entries = slow.data();
        plain::PartitionSort(0, static_cast<int16_t>(count - 1));
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(fast[k].face, slow[k].face) << "run " << n << " entry " << k;
            ASSERT_EQ(fast[k].depth, slow[k].depth) << "run " << n << " entry " << k;
        }
    }
}

// ---- The picture warp against a plain copy ----------------------------------------------------

namespace plain {

int16_t Wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}
int32_t Nearest(double v) {
    return static_cast<int32_t>(std::round(v));
}

// Every row walked from the top, the accumulator stepped on each.
void DrawScaledColumn(int16_t x, int16_t top, int16_t bottom, const uint8_t* source,
                      uint16_t length, uint8_t* screen) {
    if (x < 0 || x > 319) return;
    uint32_t step = 0;
    if (top != bottom) {
        if (top > bottom) {
            std::swap(top, bottom);
            --length;
        }
        step = (static_cast<uint32_t>(length) << 16) / static_cast<uint32_t>(bottom - top);
    }
    const int32_t first = top >= 0 ? top : 0;
    if (first > 199) return;
    uint32_t position = static_cast<uint32_t>(first * 320 + x);
    uint32_t accumulator = 0;
    for (int32_t r = top;; ++r) {
        if (r >= 0) {
            if (r > 199 || r > bottom) break;
            screen[position] = source[accumulator >> 16];
            position += 320;
        }
        accumulator += step;
    }
}

void DrawPictureWarp(int16_t startColumn, int16_t startTop, int16_t startBottom, int16_t endColumn,
                     int16_t endTop, int16_t endBottom, uint16_t rowLength, uint16_t rowCount,
                     const uint8_t* picture, uint8_t* screen) {
    int16_t d = Wrap16(endColumn - startColumn - 1);
    if (d == 0) d = 1;
    const double topSlope = static_cast<double>(Wrap16(startTop - endTop)) / d;
    const double bottomSlope = static_cast<double>(Wrap16(endBottom - startBottom)) / d;
    const double rowStep = static_cast<double>(rowCount) / d;
    int32_t i = 0;
    do {
        DrawScaledColumn(Wrap16(startColumn + i), Wrap16(startTop - Nearest(i * topSlope)),
                         Wrap16(startBottom + Nearest(i * bottomSlope)),
                         picture + rowLength * static_cast<uint32_t>(Nearest(i * rowStep)),
                         rowLength, screen);
        i += d > 0 ? 1 : -1;
    } while (i != d);
}

}  // namespace plain

class WarpAgainstPlain : public ::testing::Test {
  protected:
    void SetUp() override {
        picture.reset(new uint8_t[PICTURE_BUFFER_BYTES]);
        for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) picture[o] = PatternAt(o);
        fast.reset(new uint8_t[SCREEN_BYTES]);
        slow.reset(new uint8_t[SCREEN_BYTES]);
    }
    bool Same() const { return std::memcmp(fast.get(), slow.get(), SCREEN_BYTES) == 0; }
    void Clear() {
        std::memset(fast.get(), 0, SCREEN_BYTES);
        std::memset(slow.get(), 0, SCREEN_BYTES);
    }
    std::unique_ptr<uint8_t[]> picture, fast, slow;
};

TEST_F(WarpAgainstPlain, RandomColumns) {
    std::mt19937 random(99);
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    Clear();
    for (int n = 0; n < 200000; ++n) {
        const int16_t x = in(-3, 322);
        int16_t top = in(-260, 460), bottom = in(-260, 460);
        if (n % 5 == 0) bottom = static_cast<int16_t>(top + in(-3, 3));
        if (n % 97 == 0) top = in(INT16_MIN, INT16_MAX);
        const uint16_t length = static_cast<uint16_t>(in(1, 200));
        const uint8_t* source = picture.get() + in(0, 20000);
        DrawScaledColumn(x, top, bottom, source, length, fast.get());
        plain::DrawScaledColumn(x, top, bottom, source, length, slow.get());
        ASSERT_TRUE(Same()) << x << " " << top << " " << bottom << " " << length;
    }
}

TEST_F(WarpAgainstPlain, TrapezoidsOfTheDriversRanges) {
    std::mt19937 random(5);
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    for (int n = 0; n < 6000; ++n) {
        Clear();
        const int16_t start = in(-2, 323), end = in(-2, 323);
        const int16_t t0 = in(-8, 208), b0 = in(-8, 208), t1 = in(-8, 208), b1 = in(-8, 208);
        DrawPictureWarp(start, t0, b0, end, t1, b1, 90, 290, picture.get(), fast.get());
        plain::DrawPictureWarp(start, t0, b0, end, t1, b1, 90, 290, picture.get(), slow.get());
        ASSERT_TRUE(Same()) << start << " " << t0 << " " << b0 << " " << end << " " << t1 << " "
                            << b1;
    }
}

// Steep sides and long pictures: slopes and row steps far from the driver's, exact halves
// among them (an even column count with an odd rise), rows one byte long so that every row
// sampled lies inside the buffer.
TEST_F(WarpAgainstPlain, SteepSidesAndLongPictures) {
    std::mt19937 random(17);
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    for (int n = 0; n < 6000; ++n) {
        Clear();
        const int16_t start = in(-40, 360), end = in(-40, 360);
        const int16_t t0 = in(-3000, 3000), b0 = in(-3000, 3000);
        const int16_t t1 = in(-3000, 3000), b1 = in(-3000, 3000);
        const uint16_t rows = static_cast<uint16_t>(in(1, 63000));
        DrawPictureWarp(start, t0, b0, end, t1, b1, 1, rows, picture.get(), fast.get());
        plain::DrawPictureWarp(start, t0, b0, end, t1, b1, 1, rows, picture.get(), slow.get());
        ASSERT_TRUE(Same()) << start << " " << t0 << " " << b0 << " " << end << " " << t1 << " "
                            << b1 << " " << rows;
    }
}

}  // namespace

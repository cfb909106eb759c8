// The picture warp: which screen columns a trapezoid covers, which picture row each shows and
// which source pixel lands on each screen row; then the warp inside the running intro.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

namespace {

constexpr uint16_t ROW = 90;    // the driver's row length
constexpr uint16_t ROWS = 290;  // and row count
constexpr uint8_t ESC = 0x01;

// Picture byte at buffer offset o: scattered over 1-249, so that a screen pixel names the
// source byte it came from with little chance of a coincidence, never 0 (the cleared screen)
// and never the mesh's colour.
uint8_t PatternAt(uint32_t o) {
    return static_cast<uint8_t>(1 + ((o * 2654435761u) >> 16) % 249);
}
uint8_t Pic(uint32_t row, uint32_t index) {
    return PatternAt(row * ROW + index);
}

void FillPattern(uint8_t* picture) {
    for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) picture[o] = PatternAt(o);
}

// A picture buffer of exactly its real size on the heap, so AddressSanitizer sees any read
// beyond it, and a work screen.
class Warp : public ::testing::Test {
  protected:
    void SetUp() override {
        FillPattern(picture.get());
        Clear();
    }
    void Clear() { screen.fill(0); }
    uint8_t At(int x, int y) const { return screen[static_cast<size_t>(y) * 320 + x]; }
    bool ColumnBlank(int x) const {
        for (int y = 0; y < 200; ++y) {
            if (At(x, y) != 0) return false;
        }
        return true;
    }
    // The column covers exactly rows top to bottom (as far as they are on the screen) and
    // starts with the first pixel of the picture row.
    void ExpectColumn(int x, int top, int bottom, uint32_t row) const {
        SCOPED_TRACE(::testing::Message() << "column " << x);
        for (int y = 0; y < 200; ++y) {
            EXPECT_EQ(At(x, y) != 0, y >= top && y <= bottom) << "row " << y;
        }
        if (top >= 0 && top < 200) {
            EXPECT_EQ(At(x, top), Pic(row, 0));
        }
    }
    void Warp6(int16_t sc, int16_t st, int16_t sb, int16_t ec, int16_t et, int16_t eb) {
        DrawPictureWarp(sc, st, sb, ec, et, eb, ROW, ROWS, picture.get(), screen.data());
    }

    std::unique_ptr<uint8_t[]> picture{new uint8_t[PICTURE_BUFFER_BYTES]};
    std::array<uint8_t, SCREEN_BYTES> screen{};
};

struct ColumnShown {
    int16_t x, top, bottom;
    uint16_t row;
};
struct WarpCase {
    const char* name;
    int16_t startColumn, startTop, startBottom, endColumn, endTop, endBottom;
    int16_t firstDrawn, lastDrawn;  // the screen columns covered, inclusive
    std::array<ColumnShown, 4> shown;
    uint8_t shownCount;
};

const WarpCase WARP_CASES[] = {
    {"start-up trapezoid, d = 99",
     100,
     20,
     140,
     200,
     60,
     170,
     100,
     198,
     {{{100, 20, 140, 0}, {101, 20, 140, 3}, {102, 21, 141, 6}, {198, 60, 170, 287}}},
     4},
    {"first frame",
     101,
     22,
     139,
     201,
     64,
     167,
     101,
     199,
     {{{101, 22, 139, 0}, {150, 43, 153, 144}, {199, 64, 167, 287}}},
     3},
    {"end left of start, d = -51, mirrored",
     150,
     20,
     140,
     100,
     60,
     170,
     100,
     150,
     {{{150, 20, 140, 0}, {101, 58, 169, 279}, {100, 59, 169, 284}}},
     3},
    {"end one right of start", 100, 20, 140, 101, 60, 170, 100, 100, {{{100, 20, 140, 0}}}, 1},
    {"end on start", 100, 20, 140, 100, 60, 170, 100, 100, {{{100, 20, 140, 0}}}, 1},
    {"turned over by two columns",
     238,
     30,
     120,
     236,
     60,
     90,
     236,
     238,
     {{{238, 30, 120, 0}, {237, 40, 110, 97}, {236, 50, 100, 193}}},
     3},
    {"left part off the screen",
     -10,
     20,
     140,
     90,
     60,
     170,
     0,
     88,
     {{{0, 24, 143, 29}, {1, 24, 143, 32}}},
     2},
    {"right part off the screen",
     250,
     20,
     140,
     350,
     60,
     170,
     250,
     319,
     {{{250, 20, 140, 0}, {319, 48, 161, 202}}},
     2},
    {"top and bottom meet",
     100,
     50,
     50,
     200,
     50,
     50,
     100,
     198,
     {{{100, 50, 50, 0}, {150, 50, 50, 146}, {198, 50, 50, 287}}},
     3},
};

TEST_F(Warp, TrapezoidsCoverTheirColumnsWithTheirRows) {
    for (const WarpCase& c : WARP_CASES) {
        SCOPED_TRACE(c.name);
        Clear();
        Warp6(c.startColumn, c.startTop, c.startBottom, c.endColumn, c.endTop, c.endBottom);
        for (int x = 0; x < 320; ++x) {
            EXPECT_EQ(!ColumnBlank(x), x >= c.firstDrawn && x <= c.lastDrawn) << "column " << x;
        }
        for (uint8_t k = 0; k < c.shownCount; ++k) {
            const ColumnShown& s = c.shown[k];
            ExpectColumn(s.x, s.top, s.bottom, s.row);
        }
    }
}

// Clipped columns still take their place and their picture row: the columns left on the
// screen are the same as those of the same trapezoid standing wholly on it.
TEST_F(Warp, ColumnsOffTheScreenKeepTheirPlace) {
    struct Shift {
        int16_t startColumn, endColumn, onScreenStart;
    };
    const Shift shifts[] = {{-10, 90, 100}, {-98, 2, 100}, {250, 350, 150}, {330, 230, 200}};
    for (const Shift& s : shifts) {
        SCOPED_TRACE(::testing::Message() << "start column " << s.startColumn);
        Clear();
        Warp6(s.startColumn, 20, 140, s.endColumn, 60, 170);
        const auto clipped = screen;
        Clear();
        const int16_t by = static_cast<int16_t>(s.onScreenStart - s.startColumn);
        Warp6(s.onScreenStart, 20, 140, static_cast<int16_t>(s.endColumn + by), 60, 170);
        for (int x = 0; x < 320; ++x) {
            const int moved = x + by;
            for (int y = 0; y < 200; ++y) {
                const uint8_t expected =
                    moved >= 0 && moved < 320 ? screen[static_cast<size_t>(y) * 320 + moved] : 0;
                ASSERT_EQ(clipped[static_cast<size_t>(y) * 320 + x], expected)
                    << "x " << x << " y " << y;
            }
        }
    }
}

struct Sample {
    int16_t y;
    uint16_t index;
};
struct ColumnCase {
    const char* name;
    int16_t x, top, bottom;
    uint16_t length;
    int16_t firstRow, lastRow;  // screen rows drawn; firstRow > lastRow when none
    std::array<Sample, 3> samples;
    uint8_t sampleCount;
};

const ColumnCase COLUMN_CASES[] = {
    {"distance 120, step 49,152",
     100,
     20,
     140,
     90,
     20,
     140,
     {{{138, 88}, {139, 89}, {140, 90}}},
     3},
    {"ends exchanged, 89 pixels, step 145,817",
     5,
     30,
     -10,
     90,
     0,
     30,
     {{{0, 22}, {1, 24}, {30, 88}}},
     3},
    {"above the screen, step 147,456", 5, -10, 30, 90, 0, 30, {{{0, 22}, {30, 90}}}, 2},
    {"top = bottom: one pixel", 7, 50, 50, 90, 50, 50, {{{50, 0}}}, 1},
    {"one pixel long, exchanged", 7, 20, 10, 1, 10, 20, {{{10, 0}, {20, 0}}}, 2},
    {"past the bottom edge", 9, 150, 260, 90, 150, 199, {{{150, 0}, {199, 40}}}, 2},
    {"wholly below", 5, 200, 250, 90, 1, 0, {}, 0},
    {"wholly below, exchanged", 5, 250, 200, 90, 1, 0, {}, 0},
    {"wholly above", 5, -50, -1, 90, 1, 0, {}, 0},
    {"wholly above, exchanged", 5, -1, -50, 90, 1, 0, {}, 0},
    {"left of the screen", -1, 10, 20, 90, 1, 0, {}, 0},
    {"right of the screen", 320, 10, 20, 90, 1, 0, {}, 0},
};

TEST_F(Warp, ScaledColumnSamplesAndClips) {
    constexpr uint16_t source = 1;  // picture row 1, so index 90 is row 2's first pixel
    for (const ColumnCase& c : COLUMN_CASES) {
        SCOPED_TRACE(c.name);
        Clear();
        DrawScaledColumn(c.x, c.top, c.bottom, picture.get() + source * ROW, c.length,
                         screen.data());
        for (int x = 0; x < 320; ++x) {
            for (int y = 0; y < 200; ++y) {
                const bool drawn = x == c.x && y >= c.firstRow && y <= c.lastRow;
                ASSERT_EQ(At(x, y) != 0, drawn) << "x " << x << " y " << y;
            }
        }
        for (uint8_t k = 0; k < c.sampleCount; ++k) {
            EXPECT_EQ(At(c.x, c.samples[k].y), Pic(source, c.samples[k].index))
                << "screen row " << c.samples[k].y;
        }
    }
}

// The exchange orders the ends but never turns the column upside down.
TEST_F(Warp, SourceRunsDownwardsWhicheverEndIsHigher) {
    for (const int16_t bottom : {int16_t{0}, int16_t{60}, int16_t{199}, int16_t{260}}) {
        Clear();
        DrawScaledColumn(3, 100, bottom, picture.get(), ROW, screen.data());
        const int first = bottom < 100 ? bottom : 100;
        EXPECT_EQ(At(3, first), Pic(0, 0)) << "bottom " << bottom;
    }
}

// A picture that fills the whole buffer: the pixels of a column that would sample past the
// buffer are left out, the rest of the column is drawn. Under AddressSanitizer the heap block
// catches any read beyond it.
TEST_F(Warp, NoReadBeyondTheBuffer) {
    // 320 x 200 pixels, columns 0 to 419 with distance 128 (divides 320 * 65,536): the last
    // rows sample index 320 at their bottom row.
    Clear();
    DrawPictureWarp(-100, 10, 138, 320, 10, 138, 320, 200, picture.get(), screen.data());
    EXPECT_FALSE(ColumnBlank(300));
    // i = 418 shows row 200 (one past the picture): nothing of it can be read.
    EXPECT_TRUE(ColumnBlank(318));
    // i = 417 and 416 show row 199: all but the bottom pixel, which would read byte 64,000.
    for (const int x : {316, 317}) {
        for (int y = 0; y < 200; ++y)
            EXPECT_EQ(At(x, y) != 0, y >= 10 && y <= 137) << x << " " << y;
        EXPECT_EQ(At(x, 10), PatternAt(199 * 320)) << x;
        EXPECT_EQ(At(x, 137), PatternAt(199 * 320 + 317)) << x;  // 127 rows of 2.5 pixels
    }
    // Distance 127 does not divide it: row 199 stays within the buffer and is drawn whole.
    Clear();
    DrawPictureWarp(-100, 10, 137, 320, 10, 137, 320, 200, picture.get(), screen.data());
    EXPECT_FALSE(ColumnBlank(317));
    EXPECT_EQ(At(317, 10), PatternAt(199 * 320));
    EXPECT_EQ(At(317, 137), PatternAt(199 * 320 + 319));
    EXPECT_TRUE(ColumnBlank(318));
    // The driver's picture over every span the trapezoid can take, both ways round.
    for (int16_t start = -2; start <= 322; start += 4) {
        for (int16_t end = -2; end <= 322; end += 3) {
            Warp6(start, -3, 205, end, 206, -4);
        }
    }
}

// A column whose row runs past the end of the buffer shows the part of it that lies inside:
// what is read is clipped, not the column.
TEST_F(Warp, ARowPartlyPastTheBufferShowsWhatLiesInside) {
    const struct {
        const char* name;
        int16_t bottom;
        uint16_t rowLength, rowCount;
        int lastDrawn;  // the last screen row of column 11 drawn
    } cases[] = {
        // Row 711 begins at 63,990; the 200 visible pixels sample indices 0 to 8 of it, all
        // inside, while the rows below the screen would have read on to index 90.
        {"only the part below the screen reaches past", 2000, 90, 1422, 199},
        // Row 639 of 100 pixels begins at 63,900 and ends flush with the buffer; the bottom
        // row would sample index 100, the byte after the buffer.
        {"the byte after the last row", 100, 100, 1278, 99},
        // Row 711 of 90: only 10 of its bytes lie inside; distance 90 samples index r at row r.
        {"a row cut short by the end of the buffer", 90, 90, 1422, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        DrawPictureWarp(10, 0, c.bottom, 13, 0, c.bottom, c.rowLength, c.rowCount, picture.get(),
                        screen.data());
        const uint32_t from = static_cast<uint32_t>(c.rowCount / 2) * c.rowLength;
        const uint32_t distance = static_cast<uint32_t>(c.bottom);
        const uint32_t step = (static_cast<uint32_t>(c.rowLength) << 16) / distance;
        for (int y = 0; y < 200; ++y) {
            if (y <= c.lastDrawn) {
                ASSERT_EQ(At(11, y), PatternAt(from + ((static_cast<uint32_t>(y) * step) >> 16)))
                    << "row " << y;
            } else {
                ASSERT_EQ(At(11, y), 0) << "row " << y;
            }
        }
        EXPECT_EQ(At(10, 0), PatternAt(0));  // column 10 shows row 0
        EXPECT_TRUE(ColumnBlank(12));
    }
}

// ---- The warp in the running intro ------------------------------------------------------------

// The intro with the test pattern in its picture buffer from the first frame on; the loader
// (whatever it found) has run by then. The flags start clear as in a fresh process: the Esc
// that ended an earlier run in this one is still in QuitRequested.
void PatternedIntro() {
    FrameReady = 0;
    QuitRequested = 0;
    StartUp();
    FillPattern(PictureBuffer);
    RunFrameLoop();
    ShutDown();
    PrintExitBox();
    ExitProcess(0);
}

struct FrameRecord {
    std::array<int16_t, TRAPEZOID_COORDINATES> trapezoid;
    uint64_t mismatches = 0;
};

TEST(WarpInIntro, EveryFrameShowsThePictureOnItsTrapezoid) {
    constexpr uint64_t FRAMES = 2048;
    std::array<FrameRecord, FRAMES + 1> seen{};
    uint64_t last = 0;
    std::array<uint8_t, SCREEN_BYTES> expected{};
    std::string console;
    host::Options options;
    options.console = &console;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t*) {
        if (frame > FRAMES) return;
        last = frame;
        FrameRecord& record = seen[frame];
        const int16_t* c = Trapezoid.coordinate;
        for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k) record.trapezoid[k] = c[k];
        expected.fill(0);
        DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                        c[END_BOTTOM], ROW, ROWS, PictureBuffer, expected.data());
        // The mesh is drawn over the picture in its own colour, which the pattern never uses.
        for (uint32_t o = 0; o < SCREEN_BYTES; ++o) {
            if (video[o] != expected[o] && video[o] != PULSE_COLOUR) ++record.mismatches;
        }
        if (frame == FRAMES) host::PressKey(ESC);
    };
    host::Reset(options);
    ASSERT_EQ(host::Run(PatternedIntro), 0);
    ASSERT_EQ(last, FRAMES);

    // Start column, end column, start top, start bottom, end top, end bottom.
    const std::array<int16_t, 6> first = {101, 201, 22, 139, 64, 167};
    EXPECT_EQ(seen[1].trapezoid, first);
    EXPECT_EQ(seen[138].trapezoid[START_COLUMN], 238);
    EXPECT_EQ(seen[138].trapezoid[END_COLUMN], 236);
    for (uint64_t frame = 1; frame <= FRAMES; ++frame) {
        ASSERT_EQ(seen[frame].mismatches, 0u) << "frame " << frame;
    }
}

// The first frame and the first turned-over frame as they reach video memory.
TEST(WarpInIntro, FirstFrameAndFirstMirroredFrame) {
    std::array<uint8_t, SCREEN_BYTES> frame1{}, frame138{};
    host::Options options;
    std::string console;
    options.console = &console;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t*) {
        if (frame == 1) std::copy(video, video + SCREEN_BYTES, frame1.begin());
        if (frame == 138) {
            std::copy(video, video + SCREEN_BYTES, frame138.begin());
            host::PressKey(ESC);
        }
    };
    host::Reset(options);
    ASSERT_EQ(host::Run(PatternedIntro), 0);

    auto at = [](const std::array<uint8_t, SCREEN_BYTES>& s, int x, int y) {
        return s[static_cast<size_t>(y) * 320 + x];
    };
    // The mesh may cover any pixel in its own colour, which the pattern never uses.
    auto shows = [](uint8_t pixel, uint8_t expected) {
        return pixel == expected || pixel == PULSE_COLOUR;
    };
    auto blank = [&](const std::array<uint8_t, SCREEN_BYTES>& s, int x) {
        for (int y = 0; y < 200; ++y) {
            if (!shows(at(s, x, y), 0)) return false;
        }
        return true;
    };
    // Frame 1: columns 101 to 199, picture row 0 at the left from row 22 down, the end column
    // itself not drawn.
    EXPECT_TRUE(blank(frame1, 100));
    EXPECT_FALSE(blank(frame1, 101));
    EXPECT_FALSE(blank(frame1, 199));
    EXPECT_TRUE(blank(frame1, 200));
    EXPECT_TRUE(shows(at(frame1, 101, 21), 0));
    EXPECT_TRUE(shows(at(frame1, 101, 22), Pic(0, 0)));
    EXPECT_TRUE(shows(at(frame1, 199, 64), Pic(287, 0)));
    // Frame 138: start column 238, end column 236, three columns drawn right to left, picture
    // row 0 at the right.
    EXPECT_TRUE(blank(frame138, 239));
    EXPECT_TRUE(blank(frame138, 235));
    auto topPixel = [&](int x) {
        for (int y = 0; y < 200; ++y) {
            if (at(frame138, x, y) != 0) return at(frame138, x, y);
        }
        return uint8_t{0};
    };
    EXPECT_TRUE(shows(topPixel(238), Pic(0, 0)));
    EXPECT_TRUE(shows(topPixel(237), Pic(97, 0)));
    EXPECT_TRUE(shows(topPixel(236), Pic(193, 0)));
}

}  // namespace

// ---- The walk of the columns' ends and rows against double precision ---------------------------
// The warp's own walk, reached through its file: every value equals Nearest(i * (numerator / d))
// computed in doubles, exact halves included.
namespace walk {
// NOLINTNEXTLINE(bugprone-suspicious-include): the file's static walk is what is tested here.
#include "display/warp.cpp"
}  // namespace walk

namespace {

// Walks i = 0, 1, ... toward d and compares every value; false at the first difference.
bool WalkMatchesDoubles(int32_t numerator, int32_t d) {
    walk::RoundedWalk w = walk::StartWalk(numerator, d);
    const double slope = static_cast<double>(numerator) / d;
    const int32_t along = d > 0 ? 1 : -1;
    for (int32_t i = 0; i != d; i += along) {
        const int32_t expected = static_cast<int32_t>(std::round(i * slope));
        if (walk::WalkValue(w, i, numerator, d) != expected) {
            ADD_FAILURE() << numerator << " / " << d << " at " << i << ": expected " << expected;
            return false;
        }
        walk::StepWalk(w);
    }
    return true;
}

TEST(WarpWalk, EveryValueWithinTheDriversRangesEqualsTheDoubleWalk) {
    for (int32_t d = -400; d <= 400; ++d) {
        for (int32_t numerator = -400; d != 0 && numerator <= 400; ++numerator) {
            ASSERT_TRUE(WalkMatchesDoubles(numerator, d));
        }
    }
}

TEST(WarpWalk, SixteenBitNumeratorsAndDistancesEqualTheDoubleWalk) {
    std::mt19937 random(11);
    auto in = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    const int32_t cases[][2] = {{1, 2},         {-1, 2},         {1, -2},         {3, 6},
                                {65535, 32767}, {65535, -32768}, {-32768, 32767}, {32767, -32768},
                                {1, 32767},     {-1, -32768}};
    for (const auto& c : cases) ASSERT_TRUE(WalkMatchesDoubles(c[0], c[1]));
    for (int n = 0; n < 3000; ++n) {
        int32_t d = in(-32768, 32767);
        if (d == 0) d = 1;
        // Numerators sharing factors with d give the most halves.
        const int32_t numerator = n % 3 == 0   ? in(0, 65535)
                                  : n % 3 == 1 ? in(-32768, 32767)
                                               : d / in(1, 64) * in(-3, 3);
        ASSERT_TRUE(WalkMatchesDoubles(numerator, d));
    }
}

}  // namespace

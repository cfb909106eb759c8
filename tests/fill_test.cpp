// The facing test and the fill: exact spans, the on-screen fast path, clipping and the bytes
// around each span.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "mesh/mesh.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/mesh_fixture.h"

namespace {

// ---- Facing test and fill ---------------------------------------------------------------------

TEST(FacingValue, SignsAndSixteenBitWrap) {
    // The value is (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1) cut to its low 16 bits, and its
    // sign tells the facing. In the last case the first difference is 65,535, which is -1 in 16
    // bits; times 1 that gives -1.
    struct {
        int16_t x1, y1, x2, y2, x3, y3, value;
    } cases[] = {
        {0, 0, 10, 0, 0, 10, 100},       // clockwise on the screen: turned away
        {0, 0, 0, 10, 10, 0, -100},      // toward the viewer
        {1, 1, 2, 2, 3, 3, 0},           // on one line
        {0, 0, 300, 0, 0, 300, 24464},   // 90,000 keeps its low 16 bits
        {0, 0, 200, 0, 0, 200, -25536},  // 40,000 reads as negative
        {-32768, 0, 32767, 0, -32768, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FacingValue(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.value)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
    }
}

class FillTest : public ::testing::Test {
  protected:
    // Screen is a global that outlives a test, so each test starts from a zeroed one.
    void SetUp() override { std::memset(Screen, 0, sizeof Screen); }
};

TEST_F(FillTest, TrianglesFillTheirExactSpans) {
    // A span is row, first column and last column, both ends included. An edge's column is
    // interpolated by row and rounded: from (0,0) to (3,2) row 1 lies at 1.5 and ends at 2.
    // Clipping must not move an edge: from (-5,198) to (100,201) the column grows by 35 a row, so
    // row 199 starts at 30, while its other end, 330, is cut to 319. A triangle on a single row
    // runs from its smallest x to its largest, whatever the order of its points.
    struct {
        const char* name;
        int16_t p[6];
        std::vector<Span> spans;
    } cases[] = {
        {"point right",
         {0, 0, 4, 2, 0, 4},
         {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {3, 0, 2}, {4, 0, 0}}},
        {"a half rounds up",
         {0, 0, 3, 2, 0, 4},
         {{0, 0, 0}, {1, 0, 2}, {2, 0, 3}, {3, 0, 2}, {4, 0, 0}}},
        {"points in another order",
         {0, 4, 0, 0, 4, 2},
         {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {3, 0, 2}, {4, 0, 0}}},
        {"flat bottom", {0, 0, 1, 2, 5, 2}, {{0, 0, 0}, {1, 1, 3}, {2, 1, 5}}},
        {"flat top", {0, 0, 4, 0, 2, 2}, {{0, 0, 4}, {1, 1, 3}, {2, 2, 2}}},
        {"above the top", {10, -2, 12, 2, 8, 3}, {{0, 9, 11}, {1, 9, 12}, {2, 8, 12}, {3, 8, 8}}},
        {"below the bottom and past the right", {-5, 198, 330, 199, 100, 201}, {{199, 30, 319}}},
        {"one row", {5, 7, 1, 7, 9, 7}, {{7, 1, 9}}},
        {"one row above the screen", {5, -1, 1, -1, 9, -1}, {}},
        {"one row below the screen", {5, 200, 1, 200, 9, 200}, {}},
        {"one row clipped both ends", {-3, 50, 400, 50, 9, 50}, {{50, 0, 319}}},
        {"one row left of the screen", {-3, 50, -1, 50, -9, 50}, {}},
        {"one row right of the screen", {320, 50, 330, 50, 321, 50}, {}},
        {"one point", {319, 199, 319, 199, 319, 199}, {{199, 319, 319}}},
        {"wholly left of the screen", {-20, 10, -1, 12, -5, 14}, {}},
        {"on a line", {0, 0, 1, 1, 2, 2}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
    };
    for (const auto& c : cases) {
        std::memset(Screen, 0, sizeof Screen);
        FillTriangle(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], 9, Screen);
        const std::vector<Span> spans = SpansOf(Screen);
        EXPECT_EQ(spans, c.spans) << c.name << ": " << Describe(spans);
        // Spans tell only where something was drawn, so the colour is checked apart: each byte is
        // background or the 9 passed in.
        for (uint16_t k = 0; k < SCREEN_BYTES; ++k) ASSERT_TRUE(Screen[k] == 0 || Screen[k] == 9);
    }
}

// The pixel layer's fill of a face wholly on the screen takes exactly those faces, as the
// general fill would draw them, and leaves every other one, screen and box untouched.
TEST_F(FillTest, OnScreenFillTakesJustTheFacesWhollyOnTheScreen) {
    // Being on the screen is not enough: a face whose points share one row is refused even when
    // all of it is visible. The four cases just outside miss by a single row or column (-1, 200 or
    // 320), which pins the limits of the check at 0 to 199 and 0 to 319.
    const struct {
        const char* name;
        int16_t p[6];
        bool taken;
    } cases[] = {
        {"inside", {10, 20, 60, 25, 30, 90}, true},
        {"corners of the screen", {0, 0, 319, 0, 0, 199}, true},
        {"flat top", {0, 0, 4, 0, 2, 2}, true},
        {"flat bottom", {0, 0, 1, 2, 5, 2}, true},
        {"points in another order", {0, 4, 0, 0, 4, 2}, true},
        {"one row", {5, 7, 1, 7, 9, 7}, false},
        {"one point", {319, 199, 319, 199, 319, 199}, false},
        {"a row above the screen", {10, -1, 12, 2, 8, 3}, false},
        {"a row below the screen", {10, 190, 12, 200, 8, 195}, false},
        {"a column left of the screen", {-1, 10, 12, 20, 8, 30}, false},
        {"a column right of the screen", {10, 10, 320, 20, 8, 30}, false},
        {"the ends of 16 bits", {INT16_MIN, 0, INT16_MAX, 5, 0, INT16_MAX}, false},
    };
    static uint8_t general[SCREEN_BYTES];
    for (const auto& c : cases) {
        std::memset(general, 0, sizeof general);
        // ClearScreen leaves the drawn box empty, so the box read after the fill describes this
        // one triangle.
        ClearScreen(general);
        FillTriangle(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], 9, general);
        // The box has to be copied now, since the second ClearScreen and fill work on the same
        // global record.
        const DrawnBoxRecord generalBox = DrawnBox;

        std::memset(Screen, 0, sizeof Screen);
        ClearScreen(Screen);
        const bool taken =
            FillTriangleOnScreen(Screen, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], 9);
        EXPECT_EQ(taken, c.taken) << c.name;
        if (taken) {
            // Pixels alone would not do: a fill that draws correctly but records another box must
            // fail too.
            EXPECT_EQ(std::memcmp(Screen, general, SCREEN_BYTES), 0) << c.name;
            EXPECT_EQ(DrawnBox.top, generalBox.top) << c.name;
            EXPECT_EQ(DrawnBox.bottom, generalBox.bottom) << c.name;
            EXPECT_EQ(DrawnBox.left, generalBox.left) << c.name;
            EXPECT_EQ(DrawnBox.right, generalBox.right) << c.name;
        } else {
            EXPECT_TRUE(SpansOf(Screen).empty()) << c.name;
            // An empty box is one whose top lies below its bottom; a refused face must leave it
            // so.
            EXPECT_GT(DrawnBox.top, DrawnBox.bottom) << c.name << ": the box is no longer empty";
        }
    }
}

TEST(FillHuge, TrianglesAtTheEndsOfSixteenBitsFillWhatTheRuleSaysAndNoMore) {
    // Coordinates at the ends of 16 bits: edge differences wrap, the fill still writes in bounds
    // and exactly the spans the rule gives, on the fast path's side of the check and off it.
    const int16_t lo = INT16_MIN, hi = INT16_MAX;
    const int16_t cases[][6] = {
        {lo, lo, hi, hi, lo, hi},  {hi, lo, lo, hi, hi, hi},   {lo, 0, hi, 0, 0, 199},
        {0, lo, hi, 100, lo, 100}, {lo, lo, hi, lo, 0, hi},    {-5, 198, 330, 199, 100, 201},
        {10, -2, 12, 2, 8, 3},     {lo, 50, 160, 60, hi, 199}, {160, lo, 0, 100, 319, hi},
    };
    // Zeroed bytes on both sides of the screen catch a write up to 64 bytes outside it, which a
    // bare buffer would not show.
    constexpr size_t GUARD = 64;
    alignas(16) static uint8_t fill[GUARD + SCREEN_BYTES + GUARD];
    alignas(16) static uint8_t reference[SCREEN_BYTES];
    for (const auto& p : cases) {
        const std::string what = std::to_string(p[0]) + "," + std::to_string(p[1]) + " " +
                                 std::to_string(p[2]) + "," + std::to_string(p[3]) + " " +
                                 std::to_string(p[4]) + "," + std::to_string(p[5]);
        std::memset(fill, 0, sizeof fill);
        std::memset(reference, 0, sizeof reference);
        FillTriangle(p[0], p[1], p[2], p[3], p[4], p[5], 3, fill + GUARD);
        // The reference works out the same triangle into its own buffer, so no spans need to be
        // listed by hand for these coordinates.
        ReferenceFill(p[0], p[1], p[2], p[3], p[4], p[5], 3, reference);
        EXPECT_TRUE(std::all_of(fill, fill + GUARD, [](uint8_t b) { return b == 0; })) << what;
        EXPECT_TRUE(std::all_of(fill + GUARD + SCREEN_BYTES, fill + sizeof fill, [](uint8_t b) {
            return b == 0;
        })) << what;
        EXPECT_EQ(SpansOf(fill + GUARD), SpansOf(reference)) << what;
    }
}

TEST_F(FillTest, SpansAtEveryAlignmentWriteExactlyTheirBytes) {
    for (int16_t row : {int16_t{0}, int16_t{117}, int16_t{199}}) {
        // Eight neighbouring left columns meet every offset within eight bytes, and lengths up to
        // 13 let spans end at varied offsets as well. The second base, 299, repeats this near the
        // right edge, where the longest span ends at column 318.
        for (int16_t left = 0; left < 8; ++left) {
            for (int16_t length = 1; length <= 13; ++length) {
                for (int16_t base : {int16_t{0}, int16_t{307 - 8}}) {
                    const int16_t l = static_cast<int16_t>(base + left);
                    const int16_t r = static_cast<int16_t>(l + length - 1);
                    if (r > 319) continue;
                    std::memset(Screen, 0, sizeof Screen);
                    FillSpan(Screen, row, l, r, 0xA5);
                    const std::vector<Span> spans = SpansOf(Screen);
                    ASSERT_EQ(spans, (std::vector<Span>{{row, l, r}}))
                        << row << " " << l << "-" << r << ": " << Describe(spans);
                    // The two end bytes are checked for the colour itself, since the spans
                    // compared above carry only positions.
                    ASSERT_EQ(Screen[row * SCREEN_WIDTH + l], 0xA5);
                    ASSERT_EQ(Screen[row * SCREEN_WIDTH + r], 0xA5);
                }
            }
        }
    }
    std::memset(Screen, 0, sizeof Screen);
    // A full last row ends on the final byte of the screen.
    FillSpan(Screen, 199, 0, 319, 1);
    EXPECT_EQ(SpansOf(Screen), (std::vector<Span>{{199, 0, 319}}));
}

// A span over a drawn background changes its own bytes and no other, whatever its length
// and wherever it lies in the row, up to the very last bytes of the screen.
TEST_F(FillTest, SpansLeaveTheBytesAroundThemAsTheyWere) {
    static uint8_t before[SCREEN_BYTES];
    // The background runs through 1 to 251 and is never 0, so a stray zero shows. As 251 does not
    // divide the row's 320 bytes, the pattern also shifts from row to row, and a byte put back
    // from a neighbour or from the row above differs from what was there.
    for (uint32_t o = 0; o < SCREEN_BYTES; ++o) before[o] = static_cast<uint8_t>(1 + o % 251);
    for (int16_t row : {int16_t{0}, int16_t{198}, int16_t{199}}) {
        // The left columns crowd toward the right edge, where a write wider than the span would
        // spill into the next row or, on row 199, past the screen. From column 304, a length of 16
        // ends exactly at 319.
        for (int16_t l : {0, 1, 2, 3, 5, 8, 150, 283, 290, 299, 303, 304, 305, 310, 318, 319}) {
            for (int16_t length = 1; length <= 24 && l + length - 1 <= 319; ++length) {
                const int16_t r = static_cast<int16_t>(l + length - 1);
                // The whole background is restored each time, or the previous span would count as
                // a change.
                std::memcpy(Screen, before, sizeof Screen);
                FillSpan(Screen, row, l, r, PULSE_COLOUR);
                // All bytes are compared, not just the neighbours, so a write to a distant row is
                // caught as well.
                for (uint32_t o = 0; o < SCREEN_BYTES; ++o) {
                    const bool inside = o >= static_cast<uint32_t>(row * SCREEN_WIDTH + l) &&
                                        o <= static_cast<uint32_t>(row * SCREEN_WIDTH + r);
                    ASSERT_EQ(Screen[o], inside ? PULSE_COLOUR : before[o])
                        << "span " << row << ": " << l << "-" << r << ", byte " << o;
                }
            }
        }
    }
}

TEST_F(MeshTest, DrawFacesDrawsNothingWithoutFaces) {
    // The vertices go through the steps in order: rotation writes ScreenVertices, then projection
    // and the move to the middle of the screen (160, 100) change them in place, and the face order
    // is built from the result.
    RotateVertices(MeshVertices, MESH_HIGH, ScreenVertices, MESH_HIGH, VertexCount, 0, 530, 0);
    ProjectVertices(ScreenVertices, MESH_HIGH, VertexCount, PROJECTION_SHIFT, VIEW_DISTANCE);
    TranslateVertices(ScreenVertices, MESH_HIGH, VertexCount, 160, 100, 0);
    BuildFaceOrder();
    // The count is zeroed only after the order is built, so valid entries are there and the count
    // alone must stop the drawing.
    FaceCount = 0;
    DrawFaces();
    EXPECT_TRUE(SpansOf(Screen).empty());
    // With the count back and all else unchanged, the same call draws, which shows that the empty
    // screen came from the zero count and not from a mesh out of view.
    FaceCount = BUILT_IN_FACE_COUNT;
    DrawFaces();
    EXPECT_FALSE(SpansOf(Screen).empty());
}

}  // namespace

// Where the picture goes: the one 4:3 area and the whole-multiple one (scale::Area), and the
// size of a window on a desktop.
#include "platform/view/geometry.h"

#include <gtest/gtest.h>

#include "platform/view/scale.h"

namespace {

// Checks tables of worked sizes against the functions that place the picture in a window and the
// window on a desktop. Each table row holds the inputs and the exact rectangle expected, so a
// change in rounding by one pixel shows up. This helper compares the four fields with non-fatal
// expectations, so one bad row reports every wrong field, labelled with the input size, and the
// rows after it still run.
void ExpectRect(const view::Rect& got, const view::Rect& want, int w, int h) {
    EXPECT_EQ(got.x, want.x) << w << "x" << h;
    EXPECT_EQ(got.y, want.y) << w << "x" << h;
    EXPECT_EQ(got.w, want.w) << w << "x" << h;
    EXPECT_EQ(got.h, want.h) << w << "x" << h;
}

TEST(Letterbox, KeepsFourToThreeCentred) {
    // The tighter side decides and fractions are dropped: at 640x400 the height allows 400 * 4 / 3
    // = 533 columns, and the spare 107 leave 53 on the left. An area with no whole pixel in one
    // direction comes back as all zeros, its position included.
    const struct {
        int w, h;
        view::Rect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},   {1920, 1080, {240, 0, 1440, 1080}},
        {800, 800, {0, 100, 800, 600}}, {321, 240, {0, 0, 320, 240}},
        {1, 1, {0, 0, 0, 0}},           {0, 720, {0, 0, 0, 0}},
        {640, 400, {53, 0, 533, 400}},
    };
    for (const auto& c : cases) {
        const view::Rect r = scale::Area(scale::Mode::SHARP, c.w, c.h);
        ExpectRect(r, c.r, c.w, c.h);
    }
}

TEST(Scale, AreaOfEachMode) {
    // The multiples are of 320x200, not of a 4:3 shape. 1920x1080 takes five, 1600x1000, because a
    // sixth would need 1200 rows; 639x400 is one column short of two and drops to one.
    const struct {
        scale::Mode mode;
        int w, h;
        view::Rect r;
    } cases[] = {
        // The sharp mode's area is the letterbox above.
        {scale::Mode::INTEGER, 960, 720, {0, 60, 960, 600}},
        {scale::Mode::INTEGER, 1920, 1080, {160, 40, 1600, 1000}},
        {scale::Mode::INTEGER, 640, 400, {0, 0, 640, 400}},
        {scale::Mode::INTEGER, 639, 400, {159, 100, 320, 200}},
        // Not even one whole multiple fits: the 4:3 area, scaled down.
        {scale::Mode::INTEGER, 300, 200, {17, 0, 266, 200}},
    };
    for (const auto& c : cases) {
        const view::Rect r = scale::Area(c.mode, c.w, c.h);
        ExpectRect(r, c.r, c.w, c.h);
    }
}

// ---- First window size ------------------------------------------------------------------------

TEST(FirstWindow, LargestComfortableFourToThreeInsideTheDesktop) {
    // The expected sizes are the largest 4:3 steps within nine tenths of each side, capped at
    // 960x720. For 1024x768 that is 921x691, which holds 230 steps of 4x3, so 920x690. The window
    // is centred from the usable area's own origin: with a panel of 28 rows, y is 28 + (740 - 666)
    // / 2 = 65.
    const struct {
        view::Rect usable;
        view::Rect first;
    } cases[] = {
        {{0, 0, 1920, 1080}, {480, 180, 960, 720}},     {{0, 0, 1280, 1024}, {160, 152, 960, 720}},
        {{0, 0, 1067, 800}, {53, 40, 960, 720}},  // just fits
        {{0, 0, 800, 600}, {40, 30, 720, 540}},         {{0, 0, 1024, 768}, {52, 39, 920, 690}},
        {{0, 28, 1366, 740}, {239, 65, 888, 666}},       // a panel at the top
        {{0, 0, 600, 1000}, {30, 297, 540, 405}},        // a portrait screen
        {{1920, 0, 1280, 1024}, {2080, 152, 960, 720}},  // the second monitor
        {{0, 0, 320, 240}, {16, 12, 288, 216}},
    };
    for (const auto& c : cases) {
        const view::Rect r = view::FirstWindow(c.usable);
        const std::string at = std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h);
        EXPECT_EQ(r.x, c.first.x) << at;
        EXPECT_EQ(r.y, c.first.y) << at;
        EXPECT_EQ(r.w, c.first.w) << at;
        EXPECT_EQ(r.h, c.first.h) << at;
        // Cross-multiplied so the ratio is tested exactly in integers; a size such as 533x400,
        // accepted for the picture area, would fail here.
        EXPECT_EQ(r.w * 3, r.h * 4) << at;
        // Never off the usable area.
        EXPECT_GE(r.x, c.usable.x) << at;
        EXPECT_GE(r.y, c.usable.y) << at;
        EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w) << at;
        EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h) << at;
    }
}

TEST(FitWindow, AnAskedSizeTooLargeShrinksToTheRoomKeepingItsShape) {
    // The room is again nine tenths of each side, 1152x921 on 1280x1024, but without the 960x720
    // cap. A size over it shrinks by the tighter side: 1153x864 becomes 1152 wide and 864 * 1152 /
    // 1153 = 863 high.
    const struct {
        view::Rect usable;
        int w, h;
        view::Rect fitted;
    } cases[] = {
        {{0, 0, 1280, 1024}, 4000, 3000, {64, 80, 1152, 864}},   // 4:3 stays exactly 4:3
        {{0, 0, 1280, 1024}, 640, 480, {320, 272, 640, 480}},    // fits: as asked
        {{0, 0, 1280, 1024}, 1152, 921, {64, 51, 1152, 921}},    // just fits
        {{0, 0, 1280, 1024}, 1153, 864, {64, 80, 1152, 863}},    // one column too wide
        {{0, 0, 1280, 1024}, 2000, 1000, {64, 224, 1152, 576}},  // 2:1 stays 2:1
        {{0, 0, 1280, 1024}, 800, 2000, {456, 51, 368, 921}},    // too tall
        {{0, 0, 1280, 1024}, 1001, 750, {139, 137, 1001, 750}},
        {{0, 0, 1000, 700}, 4000, 3000, {80, 35, 840, 630}},         // 630 is a multiple of 3
        {{0, 0, 1001, 701}, 16384, 12288, {80, 35, 840, 630}},       // 9/10: 900 x 630
        {{0, 28, 1366, 740}, 16384, 16384, {350, 65, 666, 666}},     // a panel at the top
        {{1920, 0, 1280, 1024}, 4000, 3000, {1984, 80, 1152, 864}},  // the second monitor
        {{0, 0, 8, 8}, 4000, 3000, {2, 2, 4, 3}},                    // never less than one 4:3 step
    };
    for (const auto& c : cases) {
        const view::Rect r = view::FitWindow(c.usable, c.w, c.h);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " on " +
                               std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h);
        EXPECT_EQ(r.x, c.fitted.x) << at;
        EXPECT_EQ(r.y, c.fitted.y) << at;
        EXPECT_EQ(r.w, c.fitted.w) << at;
        EXPECT_EQ(r.h, c.fitted.h) << at;
        // Only sizes asked for in exact 4:3 must stay so; other shapes lose a fraction to
        // rounding, as 800x2000 does in becoming 368x921.
        if (c.w * 3 == c.h * 4) {
            EXPECT_EQ(r.w * 3, r.h * 4) << at;
        }
        // Leaves the 8x8 desktop out of the bounds checks; its rectangle is still compared exactly
        // above.
        if (c.usable.w >= 10) {
            EXPECT_GE(r.x, c.usable.x) << at;
            EXPECT_GE(r.y, c.usable.y) << at;
            EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w) << at;
            EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h) << at;
        }
    }
}

TEST(StartWindow, TheSizeAskedForOrTheFirstOneFittedWhereTheDesktopIsKnown) {
    const view::Rect desktop{0, 0, 1280, 1024};
    // The expected values come from the two functions tested above, so these rows check only which
    // one is chosen. A width and height of 0 mean no size was asked for. With no known desktop
    // nothing is shrunk or centred: 4000x3000 is kept, at position 0, 0.
    const struct {
        const view::Rect* usable;
        int w, h;
        view::Rect start;
    } cases[] = {
        {&desktop, 0, 0, view::FirstWindow(desktop)},
        {&desktop, 4000, 3000, view::FitWindow(desktop, 4000, 3000)},
        {&desktop, 640, 480, view::FitWindow(desktop, 640, 480)},
        {nullptr, 0, 0, {0, 0, 960, 720}},
        {nullptr, 4000, 3000, {0, 0, 4000, 3000}},
    };
    for (const auto& c : cases) {
        ExpectRect(view::StartWindow(c.usable, c.w, c.h), c.start, c.w, c.h);
    }
}

}  // namespace

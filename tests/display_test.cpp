// The display operations as the VGA sees them: the mode switch, the retrace wait, the palette
// upload's port bytes, clearing and presenting, and where the work screen sits in its block;
// clearing only what the warp and the fill drew against clearing the whole screen.
#include "display/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "driver/intro.h"
#include "mesh/mesh.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

namespace {

using host::PortAccess;

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Options options;
        options.logPorts = true;
        host::Reset(options);
    }
};

TEST(WorkScreenPlacement, InsideItsBlockForEveryStartInAParagraph) {
    for (uintptr_t into = 0; into < 16; ++into) {
        const uintptr_t block = 0x12340 + into;
        const uintptr_t screen = PlaceWorkScreen(block);
        EXPECT_EQ(screen % 16, 0u) << into;
        EXPECT_GE(screen - block, 1u) << into;
        EXPECT_LE(screen - block, 16u) << into;
        EXPECT_LE(screen + SCREEN_BYTES - 1, block + WORK_SCREEN_BLOCK_BYTES - 1) << into;
    }
    EXPECT_EQ(PlaceWorkScreen(0x12340) - 0x12340, 16u);
    EXPECT_EQ(PlaceWorkScreen(0x1234F) - 0x1234F, 1u);
}

TEST_F(DisplayTest, AllocateWorkScreenTakesOneBlock) {
    ScreenBytes screen = AllocateWorkScreen();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(screen) % 16, 0u);
    EXPECT_EQ(host::HeapInUse(), WORK_SCREEN_BLOCK_BYTES);
}

TEST_F(DisplayTest, SetVideoModeSelectsGraphicsOnlyForOne) {
    const struct {
        uint8_t flag;
        uint8_t mode;
    } cases[] = {{1, 0x13}, {0, 0x03}, {2, 0x03}, {255, 0x03}};
    for (const auto& c : cases) {
        SetVideoMode(c.flag);
        EXPECT_EQ(host::VideoMode(), c.mode) << int(c.flag);
    }
}

TEST_F(DisplayTest, UploadPaletteWritesIndexOnceThenAllLevels) {
    uint8_t palette[768];
    for (int k = 0; k < 768; ++k) palette[k] = static_cast<uint8_t>((k * 7) & 63);
    UploadPalette(palette, 256, 0);
    std::vector<PortAccess> log = host::TakePortLog();
    std::vector<PortAccess> writes;
    for (const PortAccess& a : log) {
        if (a.out) writes.push_back(a);
    }
    ASSERT_EQ(writes.size(), 769u);
    EXPECT_EQ(writes[0].port, 0x3C8);
    EXPECT_EQ(writes[0].value, 0);
    for (int k = 0; k < 768; ++k) {
        ASSERT_EQ(writes[1 + k].port, 0x3C9);
        ASSERT_EQ(writes[1 + k].value, palette[k]);
    }
    EXPECT_EQ(std::memcmp(host::DacLevels(), palette, 768), 0);
    // The retrace was waited for before the first write.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].port, 0x3DA);
    EXPECT_FALSE(log[0].out);
}

TEST_F(DisplayTest, UploadPaletteWithCountZeroTouchesNothing) {
    uint8_t palette[3] = {63, 63, 63};
    const uint64_t before = host::Now();
    UploadPalette(palette, 0, 0);
    EXPECT_TRUE(host::TakePortLog().empty());
    EXPECT_EQ(host::Now(), before);
}

TEST_F(DisplayTest, UploadPaletteFromAnotherIndex) {
    uint8_t palette[6] = {1, 2, 3, 4, 5, 6};
    UploadPalette(palette, 2, 254);
    const uint8_t* dac = host::DacLevels();
    EXPECT_EQ(dac[254 * 3], 1);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
}

TEST_F(DisplayTest, WaitRetraceDuringARetraceWaitsForTheNext) {
    // Virtual time starts at the beginning of a retrace.
    ASSERT_EQ(PortIn(0x3DA) & 8, 8);
    host::TakePortLog();
    const uint64_t start = host::Now();
    WaitRetrace();
    std::vector<PortAccess> log = host::TakePortLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().value & 8, 0);  // the bit went to 0 ...
    EXPECT_EQ(log.back().value & 8, 8);   // ... and back to 1 at the next retrace
    const uint64_t waited = host::Now() - start;
    EXPECT_GT(waited, 14'000'000u);
    EXPECT_LT(waited, 14'400'000u);
}

TEST_F(DisplayTest, RetracesComeAtTheRefreshRate) {
    // Time starts at the beginning of a retrace, so each wait takes one whole refresh.
    const uint64_t start = host::Now();
    for (int k = 0; k < 700; ++k) WaitRetrace();
    const double seconds = static_cast<double>(host::Now() - start) / 1e9;
    EXPECT_NEAR(700.0 / seconds, 70.086, 0.001);
}

TEST_F(DisplayTest, ClearAndPresent) {
    ScreenBytes screen = AllocateWorkScreen();
    std::memset(screen, 7, SCREEN_BYTES);
    ClearScreen(screen);
    for (int k = 0; k < SCREEN_BYTES; ++k) ASSERT_EQ(screen[k], 0) << k;
    screen[0] = 1;
    screen[SCREEN_BYTES - 1] = 2;
    SetVideoMode(1);
    PresentScreen(screen);
    EXPECT_EQ(host::Presents(), 1u);
    EXPECT_EQ(std::memcmp(host::VideoMemory(), screen, SCREEN_BYTES), 0);
    SetVideoMode(0);  // the mode switch clears video memory
    EXPECT_EQ(host::VideoMemory()[0], 0);
}

// ---- Clearing what was drawn -------------------------------------------------------------------

bool AllZero(const uint8_t* screen) {
    static const std::vector<uint8_t> zero(SCREEN_BYTES, 0);
    return std::memcmp(screen, zero.data(), SCREEN_BYTES) == 0;
}

class ClearDrawnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset(host::Options{});
        host::Run([] {
            BuildAngleTables(ANGLE_TABLE_BITS);
            LoadBuiltInMesh();
        });
        for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) {
            picture[o] = static_cast<uint8_t>(1 + o % 251);
        }
        std::memset(screen, 0x5A, SCREEN_BYTES);
        WorkScreen = screen;
    }
    alignas(16) uint8_t screen[SCREEN_BYTES];
    uint8_t picture[PICTURE_BUFFER_BYTES];
};

// The intro's own frames, further than the first of them: the trapezoid stretches over the
// screen's edges and its widest and tallest, the mesh turns through several whole turns.
TEST_F(ClearDrawnTest, AfterEveryFrameOfTheIntroTheScreenIsAllZero) {
    SetStartingMotion();
    for (int frame = 1; frame <= 5000; ++frame) {
        ClearDrawnArea(screen);
        ASSERT_TRUE(AllZero(screen)) << frame;
        MoveTrapezoid();
        const int16_t* c = Trapezoid.coordinate;
        DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                        c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, picture, screen);
        RenderMesh();
        AdvanceMeshAngle();
    }
}

// Warps and triangles anywhere, on the screen, across its edges and far off it, with
// coordinates whose differences wrap: each round presented (video memory then equals the
// screen, whichever way the boxes lie to each other) and cleared.
TEST_F(ClearDrawnTest, AfterWarpsAndTrianglesAnywhereTheScreenIsAllZero) {
    std::mt19937 random(12);
    std::uniform_int_distribution<int> near(-60, 380), any(-32768, 32767), kind(0, 3);
    auto coordinate = [&] {
        return static_cast<int16_t>(kind(random) == 0 ? any(random) : near(random));
    };
    ClearScreen(screen);
    SetVideoMode(1);
    for (int round = 0; round < 3000; ++round) {
        const int draws = 1 + round % 4;
        for (int k = 0; k < draws; ++k) {
            const int what = kind(random);
            if (what == 1 && k == 0) {
                DrawScaledColumn(coordinate(), coordinate(), coordinate(),
                                 picture + 90 * (round % 290), 90, screen);
            } else if (what == 0) {
                DrawPictureWarp(coordinate(), coordinate(), coordinate(), coordinate(),
                                coordinate(), coordinate(), 90, 290, picture, screen);
            } else {
                FillTriangle(coordinate(), coordinate(), coordinate(), coordinate(), coordinate(),
                             coordinate(), PULSE_COLOUR, screen);
            }
        }
        if (round % 7 == 0) {
            const int16_t row = static_cast<int16_t>(round % SCREEN_HEIGHT);
            const int16_t left = static_cast<int16_t>(round % SCREEN_WIDTH);
            FillSpan(screen, row, left, static_cast<int16_t>(SCREEN_WIDTH - 1), 3);
        }
        PresentScreen(screen);
        ASSERT_EQ(std::memcmp(host::VideoMemory(), screen, SCREEN_BYTES), 0) << round;
        ClearDrawnArea(screen);
        ASSERT_TRUE(AllZero(screen)) << round;
    }
}

// A present copies only the box around this frame's and the last frame's drawing: video memory
// still equals the screen after every frame, after a mode switch (which clears video memory),
// and after another screen was presented.
TEST_F(ClearDrawnTest, AfterEveryPresentVideoMemoryHoldsTheScreen) {
    alignas(16) static uint8_t other[SCREEN_BYTES];
    SetStartingMotion();
    SetVideoMode(1);
    for (int frame = 1; frame <= 3000; ++frame) {
        if (frame == 900) {
            std::memset(other, 9, SCREEN_BYTES);
            PresentScreen(other);
        }
        if (frame == 1700) SetVideoMode(1);
        ClearDrawnArea(screen);
        MoveTrapezoid();
        const int16_t* c = Trapezoid.coordinate;
        DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                        c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, picture, screen);
        RenderMesh();
        PresentScreen(screen);
        ASSERT_EQ(std::memcmp(host::VideoMemory(), screen, SCREEN_BYTES), 0) << frame;
        AdvanceMeshAngle();
    }
}

TEST_F(ClearDrawnTest, AnotherScreenIsClearedWhole) {
    alignas(16) static uint8_t other[SCREEN_BYTES];
    ClearDrawnArea(screen);
    FillTriangle(10, 10, 20, 10, 15, 20, PULSE_COLOUR, screen);
    std::memset(other, 7, SCREEN_BYTES);
    ClearDrawnArea(other);  // not the screen cleared last: whole
    EXPECT_TRUE(AllZero(other));
    ClearDrawnArea(screen);  // cleared whole as well, having been left for another
    EXPECT_TRUE(AllZero(screen));
    // ClearScreen still clears everything, whatever was drawn and however.
    std::memset(screen, 9, SCREEN_BYTES);
    ClearScreen(screen);
    EXPECT_TRUE(AllZero(screen));
}

}  // namespace

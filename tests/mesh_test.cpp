// The mesh renderer as a whole: the turning shape as it appears in the intro's presented frames.
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/services.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/mesh_fixture.h"

namespace {

// ---- The intro as it is seen -----------------------------------------------------------------

// Every pixel the mesh pass fills for a frame's angle shows the pulse colour in that frame.
TEST(IntroFrames, PresentedFramesShowTheTurningShapeCentred) {
    static std::vector<std::vector<uint8_t>> frames;
    frames.clear();
    host::Options options;
    options.keys = {{2'000'000'000, 0x01}};
    options.onPresent = [](uint64_t frame, const uint8_t* vram, const uint8_t*) {
        if (frame <= 60) frames.emplace_back(vram, vram + SCREEN_BYTES);
    };
    host::Reset(options);
    // The intro expects the zero state of a fresh process; an earlier run here left Esc set.
    FrameReady = 0;
    QuitRequested = 0;
    ASSERT_EQ(host::Run(ProgramEntry), 0);
    ASSERT_GE(frames.size(), 60u);

    const ScreenBytes saved = WorkScreen;
    for (size_t k = 0; k < 60; ++k) {
        std::memset(Screen, 0, sizeof Screen);
        WorkScreen = Screen;
        AngleX = 0;
        AngleY = 530;
        AngleZ = static_cast<int16_t>((k * ANGLE_STEP) & 1023);
        RenderMesh();
        int left = SCREEN_WIDTH, right = -1, top = SCREEN_HEIGHT, bottom = -1;
        for (uint16_t p = 0; p < SCREEN_BYTES; ++p) {
            if (Screen[p] == 0) continue;
            ASSERT_EQ(frames[k][p], PULSE_COLOUR) << "frame " << k + 1 << " pixel " << p;
            left = std::min(left, p % SCREEN_WIDTH);
            right = std::max(right, p % SCREEN_WIDTH);
            top = std::min(top, p / SCREEN_WIDTH);
            bottom = std::max(bottom, p / SCREEN_WIDTH);
        }
        // The shape turns about the screen's centre, inside the columns it can reach.
        EXPECT_LT(left, 160) << k + 1;
        EXPECT_GT(right, 160) << k + 1;
        EXPECT_LT(top, 100) << k + 1;
        EXPECT_GT(bottom, 100) << k + 1;
        EXPECT_GE(left, 55) << k + 1;
        EXPECT_LE(right, 265) << k + 1;
    }
    WorkScreen = saved;
}

}  // namespace

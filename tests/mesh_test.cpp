// The mesh renderer as a whole: the turning shape as it appears in the intro's presented frames.
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/mesh_fixture.h"

namespace {

// ---- The intro as it is seen -----------------------------------------------------------------

// The shape as the transform's rule gives it for one frame's angles, worked out here from the
// built-in tables in 64-bit arithmetic and drawn with the fixture's reference fill: the pulse
// colour pixels a frame must show.
std::vector<uint8_t> ExpectedShape(int16_t angleX, int16_t angleY, int16_t angleZ) {
    const auto sine = [](int16_t a) { return int64_t{SineTable[a & AngleMask]}; };
    const auto cosine = [](int16_t a) { return int64_t{CosineTable[a & AngleMask]}; };
    const auto shift8 = [](int64_t v) {  // division by 256 rounding toward minus infinity
        return static_cast<int64_t>(std::floor(static_cast<double>(v) / 256.0));
    };
    const int64_t s1 = sine(angleX), c1 = cosine(angleX), s2 = sine(angleY), c2 = cosine(angleY),
                  s3 = sine(angleZ), c3 = cosine(angleZ);
    std::vector<std::array<int16_t, 2>> points;
    for (const Vertex16& v : BuiltInVertices) {
        const int64_t y1 = shift8(v.y * c1 + v.z * s1), z1 = shift8(v.z * c1 - v.y * s1);
        const int64_t x2 = shift8(v.x * c2 + z1 * s2), z = shift8(z1 * c2 - v.x * s2);
        const int64_t x = shift8(x2 * c3 + y1 * s3), y = shift8(y1 * c3 - x2 * s3);
        const int64_t d = z + VIEW_DISTANCE;  // never 0 for the built-in mesh
        points.push_back(
            {static_cast<int16_t>(160 + x * 256 / d), static_cast<int16_t>(100 + y * 256 / d)});
    }
    std::vector<uint8_t> screen(SCREEN_BYTES);
    for (const Face16& f : BuiltInFaces) {
        const auto& a = points[f.a - 1];
        const auto& b = points[f.b - 1];
        const auto& c = points[f.c - 1];
        if ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) >= 0) continue;
        ReferenceFill(a[0], a[1], b[0], b[1], c[0], c[1], 1, screen.data());
    }
    return screen;
}

// The first 60 presented frames show the pulse colour exactly where the shape lies for the angles
// the intro had when it presented them, and nowhere else; the angles start at 0, 530, 0 and
// turn by one step about z a frame.
TEST(IntroFrames, PresentedFramesShowTheTurningShapeExactly) {
    struct Seen {
        std::vector<uint8_t> frame, shape;
        int16_t angleX, angleY, angleZ;
    };
    static std::vector<Seen> seen;
    seen.clear();
    host::Options options;
    options.keys = {{2'000'000'000, 0x01}};
    options.onPresent = [](uint64_t frame, const uint8_t* vram, const uint8_t*) {
        if (frame > 60) return;
        seen.push_back({{vram, vram + SCREEN_BYTES},
                        ExpectedShape(AngleX, AngleY, AngleZ),
                        AngleX,
                        AngleY,
                        AngleZ});
    };
    host::Reset(options);
    // The intro expects the zero state of a fresh process; an earlier run here left Esc set.
    FrameReady = 0;
    QuitRequested = 0;
    ASSERT_EQ(host::Run(ProgramEntry), 0);
    ASSERT_GE(seen.size(), 60u);

    for (size_t k = 0; k < 60; ++k) {
        const Seen& s = seen[k];
        EXPECT_EQ(s.angleX, 0) << "frame " << k + 1;
        EXPECT_EQ(s.angleY, 530) << "frame " << k + 1;
        EXPECT_EQ(s.angleZ, static_cast<int16_t>(6 * k)) << "frame " << k + 1;
        size_t drawn = 0;
        for (size_t p = 0; p < SCREEN_BYTES; ++p) {
            drawn += s.shape[p] != 0;
            ASSERT_EQ(s.frame[p] == PULSE_COLOUR, s.shape[p] != 0)
                << "frame " << k + 1 << " pixel " << p % SCREEN_WIDTH << "," << p / SCREEN_WIDTH;
        }
        EXPECT_GT(drawn, 5000u) << "frame " << k + 1;  // the shape is there at all
    }
}

}  // namespace

// The transform: rotation, projection and translation, the angle step, and the shape over a
// whole turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

// ---- Transform --------------------------------------------------------------------------------

TEST_F(MeshTest, VertexOneThroughRotateProjectAndTranslate) {
    // The array is both source and destination, so each stage works on the previous one's result.
    // The number after an array is its highest index, not its length, so 0 means one element; the
    // count of vertices to process comes separately.
    Vec3 v[1] = {MeshVertices[0]};
    RotateVertices(v, 0, v, 0, 1, 0, 530, 0);
    EXPECT_EQ(v[0].x, 56);
    EXPECT_EQ(v[0].y, -149);
    EXPECT_EQ(v[0].z, -7);
    // Each coordinate is shifted left by 8 and divided by distance plus depth, here 500 - 7 = 493:
    // x is 56 * 256 / 493 = 14336 / 493, which truncates to 29. Depth passes through unchanged.
    ProjectVertices(v, 0, 1, PROJECTION_SHIFT, VIEW_DISTANCE);
    EXPECT_EQ(v[0].x, 29);
    EXPECT_EQ(v[0].y, -77);  // -38144 / 493 truncates toward zero
    EXPECT_EQ(v[0].z, -7);
    TranslateVertices(v, 0, 1, 160, 100, 0);
    EXPECT_EQ(v[0].x, 189);
    EXPECT_EQ(v[0].y, 23);
    EXPECT_EQ(v[0].z, -7);
}

TEST_F(MeshTest, AnglesAreMaskedBeforeTheLookUp) {
    // All three equal 530 modulo a turn of 1024: -494 + 1024, 1554 - 1024, and 31 whole turns
    // more. The last is 32274; a 32nd turn would no longer fit in int16_t.
    for (int16_t angleY : {int16_t{-494}, int16_t{1554}, int16_t{530 + 31 * 1024}}) {
        Vec3 v[1];
        RotateVertices(MeshVertices, MESH_HIGH, v, 0, 1, 0, angleY, 0);
        EXPECT_EQ(v[0].x, 56) << angleY;
        EXPECT_EQ(v[0].y, -149) << angleY;
        EXPECT_EQ(v[0].z, -7) << angleY;
    }
}

TEST_F(MeshTest, RotationTurnsAboutXThenYThenZ) {
    // A quarter turn about each axis in turn, with arithmetic shifts rounding down.
    struct {
        // Angles count 1024 to a turn, so 256 is a quarter and 128 an eighth. In the eighth-turn
        // case -7 * 181 = -1267, and the shift gives -5 where a truncating division would give -4.
        int16_t ax, ay, az;
        Vec3 in, out;
    } cases[] = {
        {256, 0, 0, {1, 2, 3}, {1, 3, -2}},  // y1 = z, z1 = -y
        {0, 256, 0, {1, 2, 3}, {3, 2, -1}},  // x2 = z, z = -x
        {0, 0, 256, {1, 2, 3}, {2, -1, 3}},  // x = y, y = -x
        // About x (1, 2, 3) -> (1, 3, -2); about y -> (-2, 3, -1); about z -> (3, 2, -1).
        {256, 256, 256, {1, 2, 3}, {3, 2, -1}},
        {0, 0, 128, {-7, 0, 0}, {-5, 4, 0}},  // -1267 >> 8 is -5, 1267 >> 8 is 4
    };
    for (const auto& c : cases) {
        Vec3 v[1];
        RotateVertices(&c.in, 0, v, 0, 1, c.ax, c.ay, c.az);
        EXPECT_EQ(v[0].x, c.out.x) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_EQ(v[0].y, c.out.y) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_EQ(v[0].z, c.out.z) << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST_F(MeshTest, TransformsWrapModulo2To32AndTouchOnlyCountEntries) {
    Vec3 v[3] = {{0x40000000, 0x40000001, 0}, {INT32_MAX, 0, 0}, {5, 5, 5}};
    // Zero angles still multiply by 256 and shift back by 8, so small values survive but large
    // ones lose their top bits: 0x40000001 * 256 wraps to 256, which shifts down to 1. The count
    // of 2 leaves v[2] alone although the highest index admits it.
    RotateVertices(v, 2, v, 2, 2, 0, 0, 0);
    EXPECT_EQ(v[0].x, 0);  // 2^30 * 256 wraps to 0
    EXPECT_EQ(v[0].y, 1);
    EXPECT_EQ(v[1].x, -1);  // (2^31 - 1) * 256 wraps to -256
    EXPECT_EQ(v[2].x, 5);
    TranslateVertices(v, 2, 2, INT32_MAX, 0, INT32_MIN);
    EXPECT_EQ(v[1].x, INT32_MAX - 1);  // -1 + INT32_MAX
    EXPECT_EQ(v[0].z, INT32_MIN);
    EXPECT_EQ(v[2].x, 5);
}

TEST_F(MeshTest, ProjectionCases) {
    struct {
        const char* name;
        Vec3 in;
        // Only the low five bits of the shift count, so 40 acts as 40 - 32 = 8.
        uint8_t shift;
        // The divisor is distance plus the vertex's z. At -500 + 500 = 0 the vertex stays as it
        // was, not even shifted; at -600 the divisor is -100 and the signs flip: 2560 / -100 gives
        // -25.
        int32_t distance;
        Vec3 out;
    } cases[] = {
        {"depth exactly -500 stays undivided", {37, -41, -500}, 8, 500, {37, -41, -500}},
        {"shift 40 acts as 8", {-57 * 4, 100, -7}, 40, 500, {-118, 51, -7}},
        {"shift 8", {-57 * 4, 100, -7}, 8, 500, {-118, 51, -7}},
        {"negative quotients truncate toward zero", {-149, 149, -7}, 8, 500, {-77, 77, -7}},
        {"divisor below zero", {10, -10, -600}, 8, 500, {-25, 25, -600}},
        {"the left shift wraps", {0x01000001, 0, 0}, 8, 1, {256, 0, 0}},
        // The one quotient that does not fit in 32 bits wraps instead of faulting.
        {"most negative by -1", {-8388608, 1, -501}, 8, 500, {INT32_MIN, -256, -501}},
    };
    for (const auto& c : cases) {
        // The second vertex lies within the highest index but beyond the count of 1, so it shows a
        // write that goes one too far.
        Vec3 v[2] = {c.in, {1, 2, 3}};
        ProjectVertices(v, 1, 1, c.shift, c.distance);
        EXPECT_EQ(v[0].x, c.out.x) << c.name;
        EXPECT_EQ(v[0].y, c.out.y) << c.name;
        EXPECT_EQ(v[0].z, c.out.z) << c.name;
        EXPECT_EQ(v[1].x, 1) << c.name;
    }
}

TEST_F(MeshTest, AngleAdvancesBySixAndWrapsAtTheTurn) {
    AngleZ = 0;
    // 171 steps of 6 make 1026, which wraps to 2.
    for (int k = 0; k < 171; ++k) AdvanceMeshAngle();
    EXPECT_EQ(AngleZ, 2);
    AngleZ = 1020;
    AdvanceMeshAngle();
    EXPECT_EQ(AngleZ, 2);
    AngleZ = -1;
    AdvanceMeshAngle();
    EXPECT_EQ(AngleZ, 5);
    // 512 frames bring every position back.
    AngleZ = 0;
    // 6 and 1024 share the factor 2, so the angle visits 1024 / 2 = 512 even values before it
    // repeats. The index relies on the angle staying within 0 to 1023.
    std::vector<bool> seen(1024, false);
    for (int k = 0; k < 512; ++k) {
        EXPECT_FALSE(seen[AngleZ]) << AngleZ;
        seen[AngleZ] = true;
        AdvanceMeshAngle();
    }
    EXPECT_EQ(AngleZ, 0);
}

// ---- The shape over a whole turn ---------------------------------------------------------------

TEST_F(MeshTest, EveryFaceFacesTheViewerInEveryPositionAndStaysInItsRanges) {
    int minColumn = INT_MAX, maxColumn = INT_MIN, minRow = INT_MAX, maxRow = INT_MIN;
    int minDepth = INT_MAX, maxDepth = INT_MIN, minSum = INT_MAX, maxSum = INT_MIN;
    AngleZ = 0;
    for (int position = 0; position < 512; ++position) {
        // RenderMesh must run first at each position: it leaves the ScreenVertices and FaceOrder
        // that the checks below read.
        RenderMesh();
        for (uint16_t i = 0; i < VertexCount; ++i) {
            const Vec3& v = ScreenVertices[i];
            minColumn = std::min(minColumn, v.x);
            maxColumn = std::max(maxColumn, v.x);
            minRow = std::min(minRow, v.y);
            maxRow = std::max(maxRow, v.y);
            minDepth = std::min(minDepth, v.z);
            maxDepth = std::max(maxDepth, v.z);
        }
        for (uint16_t i = 0; i < FaceCount; ++i) {
            const Face& f = MeshFaces[i];
            // Faces number their vertices from 1, hence the - 1 on each index.
            const Vec3 &a = ScreenVertices[f.a - 1], &b = ScreenVertices[f.b - 1],
                       &c = ScreenVertices[f.c - 1];
            const int16_t facing = FacingValue(a.x, a.y, b.x, b.y, c.x, c.y);
            EXPECT_LT(facing, 0) << "face " << i + 1 << " at AngleZ " << AngleZ;
            // FaceOrder is sorted by falling depth, so i is a rank here and not the face number it
            // is in MeshFaces. Equal depths may stand next to each other.
            minSum = std::min(minSum, FaceOrder[i].depth);
            maxSum = std::max(maxSum, FaceOrder[i].depth);
            if (i > 0) {
                EXPECT_GE(FaceOrder[i - 1].depth, FaceOrder[i].depth);
            }
        }
        AdvanceMeshAngle();
    }
    EXPECT_EQ(minColumn, 55);
    EXPECT_EQ(maxColumn, 265);
    // Rows run from -5 to 205, past both edges of the 200-row screen, so filling has to clip
    // vertically. Columns 55 to 265 stay inside the 320.
    EXPECT_EQ(minRow, -5);
    EXPECT_EQ(maxRow, 205);
    EXPECT_EQ(minDepth, -11);
    EXPECT_EQ(maxDepth, 9);
    EXPECT_EQ(minSum, -29);
    EXPECT_EQ(maxSum, 24);
}

TEST_F(MeshTest, UnturnedAboutYNoFaceFacesTheViewer) {
    AngleY = 0;
    AngleZ = 0;
    for (int position = 0; position < 512; ++position) {
        RenderMesh();
        for (uint16_t i = 0; i < FaceCount; ++i) {
            const Face& f = MeshFaces[i];
            const Vec3 &a = ScreenVertices[f.a - 1], &b = ScreenVertices[f.b - 1],
                       &c = ScreenVertices[f.c - 1];
            // A value of zero, a face seen edge-on, counts as not facing the viewer.
            EXPECT_GE(FacingValue(a.x, a.y, b.x, b.y, c.x, c.y), 0)
                << "face " << i + 1 << " at AngleZ " << AngleZ;
        }
        AdvanceMeshAngle();
    }
    EXPECT_TRUE(SpansOf(Screen).empty());
}

TEST_F(MeshTest, RenderMeshFillsOnlyInThePulseColourAndOnlyOnScreen) {
    // The screen sits between two guard strips of 32 bytes, an offset that also keeps it aligned
    // to 16.
    alignas(16) static uint8_t guarded[SCREEN_BYTES + 64];
    std::memset(guarded, 0, sizeof guarded);
    WorkScreen = guarded + 32;
    AngleZ = 0;
    for (int position = 0; position < 512; ++position) {
        // Only the screen is cleared, never the strips, so a stray write at any position is still
        // there for the check after the loop.
        std::memset(WorkScreen, 0, SCREEN_BYTES);
        RenderMesh();
        int filled = 0;
        for (uint16_t k = 0; k < SCREEN_BYTES; ++k) {
            if (WorkScreen[k] == 0) continue;
            ASSERT_EQ(WorkScreen[k], PULSE_COLOUR);
            ++filled;
        }
        // Without a minimum, a RenderMesh that drew nothing would pass the colour check.
        EXPECT_GT(filled, 1000) << AngleZ;
        AdvanceMeshAngle();
    }
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(guarded[k], 0);
        EXPECT_EQ(guarded[32 + SCREEN_BYTES + k], 0);
    }
}

}  // namespace

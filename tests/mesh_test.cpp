// The mesh renderer: built-in tables, angle tables, transform, face order, facing test and fill,
// and the turning shape as it appears in the intro's presented frames.
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/services.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace {

alignas(16) uint8_t Screen[SCREEN_BYTES];

// The virtual PC freshly reset, the angle tables built for 1,024 steps and the mesh loaded.
class MeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset(host::Options{});
        ASSERT_EQ(host::Run([] {
                      BuildAngleTables(ANGLE_TABLE_BITS);
                      LoadBuiltInMesh();
                  }),
                  0);
        std::memset(Screen, 0, sizeof Screen);
        WorkScreen = Screen;
        AngleX = 0;
        AngleY = 530;
        AngleZ = 0;
    }
    void TearDown() override { WorkScreen = nullptr; }
};

// The screen as spans: every run of non-zero bytes of every row, top to bottom.
struct Span {
    int row;
    int left;
    int right;
    bool operator==(const Span&) const = default;
};

std::vector<Span> SpansOf(const uint8_t* screen) {
    std::vector<Span> spans;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* row = screen + y * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < SCREEN_WIDTH && row[end + 1] != 0) ++end;
            spans.push_back({y, x, end});
            x = end + 1;
        }
    }
    return spans;
}

std::string Describe(const std::vector<Span>& spans) {
    std::string s;
    for (const Span& p : spans) {
        s += std::to_string(p.row) + ":" + std::to_string(p.left) + "-" + std::to_string(p.right) +
             " ";
    }
    return s;
}

// The model-space winding of a face of the built-in tables.
int32_t ModelWinding(const Face16& f) {
    const Vertex16& a = BuiltInVertices[f.a - 1];
    const Vertex16& b = BuiltInVertices[f.b - 1];
    const Vertex16& c = BuiltInVertices[f.c - 1];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// ---- Built-in mesh ----------------------------------------------------------------------------

TEST_F(MeshTest, LoadWidensBothTablesIntoTheWorkingArrays) {
    EXPECT_EQ(VertexCount, 108);
    EXPECT_EQ(FaceCount, 106);
    struct {
        int number;
        Vec3 v;
    } vertices[] = {{1, {-57, -149, 0}}, {19, {-92, -180, 0}}, {108, {-54, -140, 0}}};
    for (const auto& c : vertices) {
        const Vec3& v = MeshVertices[c.number - 1];
        EXPECT_EQ(v.x, c.v.x) << c.number;
        EXPECT_EQ(v.y, c.v.y) << c.number;
        EXPECT_EQ(v.z, c.v.z) << c.number;
    }
    struct {
        int number;
        Face f;
    } faces[] = {{1, {20, 19, 18}}, {20, {17, 2, 1}}, {106, {62, 60, 63}}};
    for (const auto& c : faces) {
        const Face& f = MeshFaces[c.number - 1];
        EXPECT_EQ(f.a, c.f.a) << c.number;
        EXPECT_EQ(f.b, c.f.b) << c.number;
        EXPECT_EQ(f.c, c.f.c) << c.number;
    }
    for (uint16_t i = 0; i < BUILT_IN_VERTEX_COUNT; ++i) {
        EXPECT_EQ(MeshVertices[i].x, BuiltInVertices[i].x);
        EXPECT_EQ(MeshVertices[i].y, BuiltInVertices[i].y);
        EXPECT_EQ(MeshVertices[i].z, 0);
    }
    for (uint16_t i = 0; i < BUILT_IN_FACE_COUNT; ++i) {
        EXPECT_EQ(MeshFaces[i].a, BuiltInFaces[i].a);
        EXPECT_EQ(MeshFaces[i].b, BuiltInFaces[i].b);
        EXPECT_EQ(MeshFaces[i].c, BuiltInFaces[i].c);
    }
}

TEST_F(MeshTest, LoadWritesNothingBeyondTheCounts) {
    MeshVertices[BUILT_IN_VERTEX_COUNT] = Vec3{7, 8, 9};
    MeshFaces[BUILT_IN_FACE_COUNT] = Face{4, 5, 6};
    LoadBuiltInMesh();
    EXPECT_EQ(MeshVertices[BUILT_IN_VERTEX_COUNT].x, 7);
    EXPECT_EQ(MeshFaces[BUILT_IN_FACE_COUNT].a, 4);
}

TEST(BuiltInMesh, EveryFaceWindsTheSameWayAndEveryVertexIsUsed) {
    EXPECT_EQ(ModelWinding(BuiltInFaces[0]), 348);
    std::vector<bool> used(BUILT_IN_VERTEX_COUNT + 1, false);
    for (const Face16& f : BuiltInFaces) {
        EXPECT_GT(ModelWinding(f), 0) << f.a << " " << f.b << " " << f.c;
        for (int16_t n : {f.a, f.b, f.c}) {
            ASSERT_GE(n, 1);
            ASSERT_LE(n, BUILT_IN_VERTEX_COUNT);
            used[n] = true;
        }
    }
    EXPECT_EQ(std::count(used.begin() + 1, used.end(), true), BUILT_IN_VERTEX_COUNT);
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (const Vertex16& v : BuiltInVertices) {
        EXPECT_EQ(v.z, 0);
        minX = std::min<int>(minX, v.x);
        maxX = std::max<int>(maxX, v.x);
        minY = std::min<int>(minY, v.y);
        maxY = std::max<int>(maxY, v.y);
    }
    EXPECT_EQ(minX, -92);
    EXPECT_EQ(maxX, 87);
    EXPECT_EQ(minY, -180);
    EXPECT_EQ(maxY, 119);
}

// ---- Angle tables -----------------------------------------------------------------------------

TEST_F(MeshTest, AngleTablesHoldTheRoundedScaledValues) {
    EXPECT_EQ(AngleMask, 1023);
    EXPECT_EQ(host::HeapInUse(), 2u * 2u * 1024u);
    struct {
        int i, sine, cosine;
    } cases[] = {{0, 0, 256},   {1, 2, 256},    {2, 3, 256},      {64, 98, 237},  {128, 181, 181},
                 {256, 256, 0}, {512, 0, -256}, {530, -28, -254}, {768, -256, 0}, {1023, -2, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(SineTable[c.i], c.sine) << c.i;
        EXPECT_EQ(CosineTable[c.i], c.cosine) << c.i;
    }
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(CosineTable[i], SineTable[(i + 256) & AngleMask]) << i;
        EXPECT_GE(SineTable[i], -256);
        EXPECT_LE(SineTable[i], 256);
    }
}

// Every entry of every table size is the double computation's: sine and cosine of
// i pi / (n / 2), times 256, halves away from zero.
TEST(AngleTables, EveryEntryOfEverySizeEqualsTheDoubleComputation) {
    for (uint8_t bits = 1; bits <= 14; ++bits) {
        static uint8_t b;
        b = bits;
        host::Reset(host::Options{});
        ASSERT_EQ(host::Run([] { BuildAngleTables(b); }), 0) << int{bits};
        const uint32_t n = 1u << bits;
        const double half = static_cast<double>(n) / 2.0;
        for (uint32_t i = 0; i < n; ++i) {
            const double angle = static_cast<double>(i) * std::numbers::pi / half;
            ASSERT_EQ(SineTable[i], static_cast<int16_t>(std::round(std::sin(angle) * 256.0)))
                << int{bits} << " " << i;
            ASSERT_EQ(CosineTable[i], static_cast<int16_t>(std::round(std::cos(angle) * 256.0)))
                << int{bits} << " " << i;
        }
    }
}

TEST(AngleTables, BitsAreClampedIntoOneToFourteen) {
    struct {
        uint8_t bits;
        uint32_t n;
    } cases[] = {{0, 2}, {1, 2}, {2, 4}, {13, 8192}, {14, 16384}, {15, 16384}, {200, 16384}};
    for (const auto& c : cases) {
        static uint8_t bits;
        bits = c.bits;
        host::Reset(host::Options{});
        ASSERT_EQ(host::Run([] { BuildAngleTables(bits); }), 0) << int{c.bits};
        EXPECT_EQ(AngleMask, c.n - 1) << int{c.bits};
        EXPECT_EQ(host::HeapInUse(), 2 * 2 * c.n) << int{c.bits};
        EXPECT_EQ(SineTable[c.n / 4], c.n >= 4 ? 256 : 0) << int{c.bits};
        EXPECT_EQ(CosineTable[c.n / 2], -256) << int{c.bits};
        for (uint32_t i = 0; c.n >= 4 && i < c.n; ++i) {
            ASSERT_EQ(CosineTable[i], SineTable[(i + c.n / 4) & AngleMask]) << int{c.bits};
        }
    }
    // Two steps to a turn: 0 and half a turn.
    host::Reset(host::Options{});
    ASSERT_EQ(host::Run([] { BuildAngleTables(0); }), 0);
    EXPECT_EQ(SineTable[0], 0);
    EXPECT_EQ(SineTable[1], 0);
    EXPECT_EQ(CosineTable[0], 256);
    EXPECT_EQ(CosineTable[1], -256);
}

TEST(AngleTables, AHeapTooSmallForEitherTableStopsWithError203) {
    // Nothing left for the sine table; room for the sine table but not for the cosine table.
    for (uint32_t limit : {100u, 2048u + 100u}) {
        host::Options options;
        options.heapLimit = limit;
        host::Reset(options);
        testing::internal::CaptureStdout();
        const int code = host::Run([] { BuildAngleTables(ANGLE_TABLE_BITS); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 203) << limit;
        EXPECT_EQ(out.rfind("Runtime error 203 at ", 0), 0u) << out;
        EXPECT_EQ(out.size(), std::string("Runtime error 203 at SSSS:OOOO.\n").size()) << out;
        EXPECT_EQ(out.back(), '\n');
    }
}

// ---- Transform --------------------------------------------------------------------------------

TEST_F(MeshTest, VertexOneThroughRotateProjectAndTranslate) {
    Vec3 v[1] = {MeshVertices[0]};
    RotateVertices(v, 0, v, 0, 1, 0, 530, 0);
    EXPECT_EQ(v[0].x, 56);
    EXPECT_EQ(v[0].y, -149);
    EXPECT_EQ(v[0].z, -7);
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
        uint8_t shift;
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
            const Vec3 &a = ScreenVertices[f.a - 1], &b = ScreenVertices[f.b - 1],
                       &c = ScreenVertices[f.c - 1];
            const int16_t facing = FacingValue(a.x, a.y, b.x, b.y, c.x, c.y);
            EXPECT_LT(facing, 0) << "face " << i + 1 << " at AngleZ " << AngleZ;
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
            EXPECT_GE(FacingValue(a.x, a.y, b.x, b.y, c.x, c.y), 0)
                << "face " << i + 1 << " at AngleZ " << AngleZ;
        }
        AdvanceMeshAngle();
    }
    EXPECT_TRUE(SpansOf(Screen).empty());
}

TEST_F(MeshTest, RenderMeshFillsOnlyInThePulseColourAndOnlyOnScreen) {
    alignas(16) static uint8_t guarded[SCREEN_BYTES + 64];
    std::memset(guarded, 0, sizeof guarded);
    WorkScreen = guarded + 32;
    AngleZ = 0;
    for (int position = 0; position < 512; ++position) {
        std::memset(WorkScreen, 0, SCREEN_BYTES);
        RenderMesh();
        int filled = 0;
        for (uint16_t k = 0; k < SCREEN_BYTES; ++k) {
            if (WorkScreen[k] == 0) continue;
            ASSERT_EQ(WorkScreen[k], PULSE_COLOUR);
            ++filled;
        }
        EXPECT_GT(filled, 1000) << AngleZ;
        AdvanceMeshAngle();
    }
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(guarded[k], 0);
        EXPECT_EQ(guarded[32 + SCREEN_BYTES + k], 0);
    }
}

// ---- Face order -------------------------------------------------------------------------------

TEST_F(MeshTest, BuildFaceOrderSumsTheDepthsOfEachFace) {
    for (uint16_t i = 0; i < VertexCount; ++i) ScreenVertices[i].z = i + 1;
    ScreenVertices[0].z = INT32_MAX;  // sums wrap
    BuildFaceOrder();
    for (uint16_t i = 0; i < FaceCount; ++i) {
        const Face& f = MeshFaces[i];
        EXPECT_EQ(FaceOrder[i].face, i + 1);
        if (f.a != 1 && f.b != 1 && f.c != 1) {
            EXPECT_EQ(FaceOrder[i].depth, f.a + f.b + f.c);
        }
    }
    EXPECT_EQ(FaceOrder[19].depth, INT32_MIN + 18);  // face 20 is (17, 2, 1)
}

TEST(FaceOrder, PartitionSortGivesItsOwnOrderOfEqualDepths) {
    struct {
        std::vector<int32_t> depths;
        std::vector<int16_t> faces;
    } cases[] = {
        {{1, 3, 2}, {2, 3, 1}},
        {{5, 5, 5}, {3, 2, 1}},
        {{2, 2, 1, 1}, {2, 1, 4, 3}},
        {{1, 2, 3, 4}, {4, 3, 2, 1}},
        {{-3, 0, 2}, {3, 2, 1}},
        {{7}, {1}},
        {{3, 1, 2, 3, 1, 2}, {4, 1, 3, 6, 5, 2}},
        {{INT32_MIN, INT32_MAX, -1, 0}, {2, 4, 3, 1}},
    };
    for (const auto& c : cases) {
        std::vector<OrderEntry> entries;
        for (size_t k = 0; k < c.depths.size(); ++k) {
            entries.push_back({static_cast<int16_t>(k + 1), c.depths[k]});
        }
        SortFaceOrder(entries.data(), MESH_HIGH, static_cast<uint16_t>(entries.size()));
        std::vector<int16_t> faces;
        for (size_t k = 0; k < entries.size(); ++k) {
            faces.push_back(entries[k].face);
            EXPECT_EQ(entries[k].depth, c.depths[entries[k].face - 1]);
        }
        EXPECT_EQ(faces, c.faces) << testing::PrintToString(c.depths);
    }
}

TEST(FaceOrder, ACountOfZeroChangesNothing) {
    OrderEntry entries[2] = {{2, 1}, {1, 9}};
    SortFaceOrder(entries, 1, 0);
    EXPECT_EQ(entries[0].face, 2);
    EXPECT_EQ(entries[1].face, 1);
    SortFaceOrder(entries, 1, 1);
    EXPECT_EQ(entries[0].face, 2);
    EXPECT_EQ(entries[1].face, 1);
}

TEST(FaceOrder, SortsAThousandEntriesDescending) {
    static OrderEntry entries[MESH_CAPACITY];
    for (int k = 0; k < MESH_CAPACITY; ++k) {
        entries[k] = {static_cast<int16_t>(k + 1), static_cast<int32_t>((k * 7919) % 61) - 30};
    }
    SortFaceOrder(entries, MESH_HIGH, MESH_CAPACITY);
    std::vector<bool> seen(MESH_CAPACITY + 1, false);
    for (int k = 0; k < MESH_CAPACITY; ++k) {
        if (k > 0) {
            EXPECT_GE(entries[k - 1].depth, entries[k].depth);
        }
        seen[entries[k].face] = true;
    }
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), MESH_CAPACITY);
}

// ---- Facing test and fill ---------------------------------------------------------------------

TEST(FacingValue, SignsAndSixteenBitWrap) {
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
    void SetUp() override { std::memset(Screen, 0, sizeof Screen); }
};

TEST_F(FillTest, TrianglesFillTheirExactSpans) {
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
        for (uint16_t k = 0; k < SCREEN_BYTES; ++k) ASSERT_TRUE(Screen[k] == 0 || Screen[k] == 9);
    }
}

// The pixel layer's fill of a face wholly on the screen takes exactly those faces, as the
// general fill would draw them, and leaves every other one, screen and box untouched.
TEST_F(FillTest, OnScreenFillTakesJustTheFacesWhollyOnTheScreen) {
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
        ClearScreen(general);
        FillTriangle(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], 9, general);
        const DrawnBoxRecord generalBox = DrawnBox;

        std::memset(Screen, 0, sizeof Screen);
        ClearScreen(Screen);
        const bool taken =
            FillTriangleOnScreen(Screen, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], 9);
        EXPECT_EQ(taken, c.taken) << c.name;
        if (taken) {
            EXPECT_EQ(std::memcmp(Screen, general, SCREEN_BYTES), 0) << c.name;
            EXPECT_EQ(DrawnBox.top, generalBox.top) << c.name;
            EXPECT_EQ(DrawnBox.bottom, generalBox.bottom) << c.name;
            EXPECT_EQ(DrawnBox.left, generalBox.left) << c.name;
            EXPECT_EQ(DrawnBox.right, generalBox.right) << c.name;
        } else {
            EXPECT_TRUE(SpansOf(Screen).empty()) << c.name;
            EXPECT_GT(DrawnBox.top, DrawnBox.bottom) << c.name << ": the box is no longer empty";
        }
    }
}

TEST_F(FillTest, HugeTrianglesStayOnTheScreen) {
    // Coordinates at the ends of 16 bits: edge differences wrap, the fill still writes in bounds.
    const int16_t lo = INT16_MIN, hi = INT16_MAX;
    const int16_t cases[][6] = {
        {lo, lo, hi, hi, lo, hi},  {hi, lo, lo, hi, hi, hi}, {lo, 0, hi, 0, 0, 199},
        {0, lo, hi, 100, lo, 100}, {lo, lo, hi, lo, 0, hi},
    };
    for (const auto& p : cases) {
        FillTriangle(p[0], p[1], p[2], p[3], p[4], p[5], 3, Screen);
    }
    SUCCEED();
}

TEST_F(FillTest, SpansAtEveryAlignmentWriteExactlyTheirBytes) {
    for (int16_t row : {int16_t{0}, int16_t{117}, int16_t{199}}) {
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
                    ASSERT_EQ(Screen[row * SCREEN_WIDTH + l], 0xA5);
                    ASSERT_EQ(Screen[row * SCREEN_WIDTH + r], 0xA5);
                }
            }
        }
    }
    std::memset(Screen, 0, sizeof Screen);
    FillSpan(Screen, 199, 0, 319, 1);
    EXPECT_EQ(SpansOf(Screen), (std::vector<Span>{{199, 0, 319}}));
}

// A span over a drawn background changes its own bytes and no other, whatever its length
// and wherever it lies in the row, up to the very last bytes of the screen.
TEST_F(FillTest, SpansLeaveTheBytesAroundThemAsTheyWere) {
    static uint8_t before[SCREEN_BYTES];
    for (uint32_t o = 0; o < SCREEN_BYTES; ++o) before[o] = static_cast<uint8_t>(1 + o % 251);
    for (int16_t row : {int16_t{0}, int16_t{198}, int16_t{199}}) {
        for (int16_t l : {0, 1, 2, 3, 5, 8, 150, 283, 290, 299, 303, 304, 305, 310, 318, 319}) {
            for (int16_t length = 1; length <= 24 && l + length - 1 <= 319; ++length) {
                const int16_t r = static_cast<int16_t>(l + length - 1);
                std::memcpy(Screen, before, sizeof Screen);
                FillSpan(Screen, row, l, r, PULSE_COLOUR);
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
    RotateVertices(MeshVertices, MESH_HIGH, ScreenVertices, MESH_HIGH, VertexCount, 0, 530, 0);
    ProjectVertices(ScreenVertices, MESH_HIGH, VertexCount, PROJECTION_SHIFT, VIEW_DISTANCE);
    TranslateVertices(ScreenVertices, MESH_HIGH, VertexCount, 160, 100, 0);
    BuildFaceOrder();
    FaceCount = 0;
    DrawFaces();
    EXPECT_TRUE(SpansOf(Screen).empty());
    FaceCount = BUILT_IN_FACE_COUNT;
    DrawFaces();
    EXPECT_FALSE(SpansOf(Screen).empty());
}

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

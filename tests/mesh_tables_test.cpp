// The built-in mesh: loaded into the working arrays, and every face wound the same way.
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

// ---- Built-in mesh ----------------------------------------------------------------------------

TEST_F(MeshTest, LoadWidensBothTablesIntoTheWorkingArrays) {
    // The counts are pinned as literals because the loops below run to BUILT_IN_VERTEX_COUNT and
    // BUILT_IN_FACE_COUNT and would still pass if a table and its constant changed together.
    EXPECT_EQ(VertexCount, 108);
    EXPECT_EQ(FaceCount, 106);
    struct {
        int number;
        Vec3 v;
    } vertices[] = {{1, {-57, -149, 0}}, {19, {-92, -180, 0}}, {108, {-54, -140, 0}}};
    for (const auto& c : vertices) {
        // Numbers count from 1, as in the face table, so vertex 108 is read from slot 107, the
        // last one.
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
    // The rows above pin a few literal values; this sweep compares every entry with its source, so
    // a slip between them cannot hide.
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

// SetUp has already loaded the mesh once, so the marks go in after it and a second load runs past
// them. Each mark sits in the first slot after the table's entries, which needs working arrays
// longer than the built-in mesh.
TEST_F(MeshTest, LoadWritesNothingBeyondTheCounts) {
    MeshVertices[BUILT_IN_VERTEX_COUNT] = Vec3{7, 8, 9};
    MeshFaces[BUILT_IN_FACE_COUNT] = Face{4, 5, 6};
    LoadBuiltInMesh();
    EXPECT_EQ(MeshVertices[BUILT_IN_VERTEX_COUNT].x, 7);
    EXPECT_EQ(MeshFaces[BUILT_IN_FACE_COUNT].a, 4);
}

TEST(BuiltInMesh, EveryFaceWindsTheSameWayAndEveryVertexIsUsed) {
    EXPECT_EQ(ModelWinding(BuiltInFaces[0]), 348);
    // Slot 0 is spare so that a 1-based vertex number indexes directly; the count below skips it.
    std::vector<bool> used(BUILT_IN_VERTEX_COUNT + 1, false);
    for (const Face16& f : BuiltInFaces) {
        EXPECT_GT(ModelWinding(f), 0) << f.a << " " << f.b << " " << f.c;
        for (int16_t n : {f.a, f.b, f.c}) {
            // A number out of range ends the test here, before it can index used.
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
    // Vertex 19, at -92, -180, supplies both minima.
    EXPECT_EQ(minX, -92);
    EXPECT_EQ(maxX, 87);
    EXPECT_EQ(minY, -180);
    EXPECT_EQ(maxY, 119);
}

}  // namespace

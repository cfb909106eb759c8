// The face order: depth sums and the partition sort.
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

// ---- Face order -------------------------------------------------------------------------------

TEST_F(MeshTest, BuildFaceOrderSumsTheDepthsOfEachFace) {
    // Each z is the vertex's one-based number, the form in which faces name their vertices, so a
    // face's depth must be the sum of its three numbers.
    for (uint16_t i = 0; i < VertexCount; ++i) ScreenVertices[i].z = i + 1;
    ScreenVertices[0].z = INT32_MAX;  // sums wrap
    BuildFaceOrder();
    for (uint16_t i = 0; i < FaceCount; ++i) {
        const Face& f = MeshFaces[i];
        EXPECT_EQ(FaceOrder[i].face, i + 1);
        // Vertex 1 holds INT32_MAX, so the plain sum fails for faces that use it; the last check
        // takes one of them.
        if (f.a != 1 && f.b != 1 && f.c != 1) {
            EXPECT_EQ(FaceOrder[i].depth, f.a + f.b + f.c);
        }
    }
    // 17 + 2 + INT32_MAX goes 19 past the maximum: the first step wraps to INT32_MIN and 18
    // remain.
    EXPECT_EQ(FaceOrder[19].depth, INT32_MIN + 18);  // face 20 is (17, 2, 1)
}

// Depths descend, compared as signed numbers, and the exact order of ties is pinned too. Three
// fives come out as 3, 2, 1, yet the seventh case keeps its depth 2 faces as 3, 6, so neither a
// stable sort nor a reversed one would pass.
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

// The pair stands in ascending order, so a sort that reached past its count would swap it.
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
        // The remainder runs from 0 to 60, so depths lie between -30 and 30 and ties abound.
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
    // With as many entries as faces, every face being marked means none was lost or doubled.
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), MESH_CAPACITY);
}

}  // namespace

// What the mesh renderer's tests share: a screen to draw on, the MeshTest fixture (the virtual PC
// reset, the angle tables built and the mesh loaded), the screen read back as spans, and the
// winding of a face of the built-in tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/services.h"
#include "mesh/mesh.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

alignas(16) inline uint8_t Screen[SCREEN_BYTES];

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

inline std::vector<Span> SpansOf(const uint8_t* screen) {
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

inline std::string Describe(const std::vector<Span>& spans) {
    std::string s;
    for (const Span& p : spans) {
        s += std::to_string(p.row) + ":" + std::to_string(p.left) + "-" + std::to_string(p.right) +
             " ";
    }
    return s;
}

// The model-space winding of a face of the built-in tables.
inline int32_t ModelWinding(const Face16& f) {
    const Vertex16& a = BuiltInVertices[f.a - 1];
    const Vertex16& b = BuiltInVertices[f.b - 1];
    const Vertex16& c = BuiltInVertices[f.c - 1];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

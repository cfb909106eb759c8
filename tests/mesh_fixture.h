// What the mesh renderer's tests share: a screen to draw on, the MeshTest fixture (the virtual PC
// reset, the angle tables built and the mesh loaded), the screen read back as spans, and the
// winding of a face of the built-in tables.
#pragma once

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

// The fill as its rule states it, row by row from the top point with no shortcuts, in 32-bit
// arithmetic that wraps as the 386's does: the independent side of the huge-triangle cases.
inline void ReferenceFill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                          uint8_t colour, uint8_t* screen) {
    struct Point {
        int16_t x, y;
    } p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    const auto order = [&](int i, int j) {
        if (p[i].y > p[j].y) std::swap(p[i], p[j]);
    };
    order(0, 1);
    order(0, 2);
    order(1, 2);
    const int32_t ya = p[0].y, yb = p[1].y, yc = p[2].y;
    const auto span = [&](int32_t y, int32_t left, int32_t right) {
        if (y < 0 || y > 199 || right < 0 || left > 319) return;
        left = std::clamp(left, 0, 319);
        right = std::clamp(right, 0, 319);
        const int32_t length = right - left + 1;
        std::memset(screen + y * SCREEN_WIDTH + left, colour, static_cast<size_t>(length));
    };
    if (ya == yc) {
        span(ya, std::min({p[0].x, p[1].x, p[2].x}), std::max({p[0].x, p[1].x, p[2].x}));
        return;
    }
    const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    const auto fixed = [&](int16_t x) { return wrap(int64_t{x} * 65536); };
    const auto slope = [&](int16_t from, int16_t to, int32_t rows) {
        return rows == 0 ? 0 : wrap(int64_t{fixed(to)} - fixed(from)) / rows;
    };
    const auto column = [](int32_t edge) {
        return static_cast<int32_t>(std::floor(edge / 65536.0)) + ((edge & 0x8000) ? 1 : 0);
    };
    const int32_t ab = slope(p[0].x, p[1].x, yb - ya), bc = slope(p[1].x, p[2].x, yc - yb),
                  ac = slope(p[0].x, p[2].x, yc - ya);
    int32_t e1 = fixed(p[0].x), e2 = ya == yb ? fixed(p[1].x) : fixed(p[0].x);
    for (int32_t y = ya; y <= yc && y <= 199; ++y) {
        if (y >= 0) span(y, column(std::min(e1, e2)), column(std::max(e1, e2)));
        if (y < yb) e2 = wrap(int64_t{e2} + ab);
        if (y < yc) e1 = wrap(int64_t{e1} + ac);
        if (y >= yb) e2 = wrap(int64_t{e2} + bc);
    }
}

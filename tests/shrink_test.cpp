// The area-averaging shrink to a terminal's cells: where the picture goes, the weights of each
// axis, and whole pictures averaged.
#include "platform/view/shrink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(Shrink, FitIsTheLargest4By3InHalfCells) {
    const struct {
        int columns, rows;
        view::Rect r;
    } cases[] = {
        {80, 25, {7, 0, 66, 50}},      // the classic terminal: 66 of 80 columns
        {200, 60, {20, 0, 160, 120}},  // wide: bars left and right
        {80, 50, {0, 20, 80, 60}},     // tall: bars above and below, in half cells
        {4, 2, {0, 0, 4, 3}},         {0, 25, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const view::Rect r = shrink::Fit(c.columns, c.rows);
        EXPECT_EQ(r.x, c.r.x) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.y, c.r.y) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.w, c.r.w) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.h, c.r.h) << c.columns << "x" << c.rows;
    }
}

// Every output pixel's weights sum to in, every source pixel is shared out in full (out), and
// the spans follow each other without a gap.
TEST(Shrink, AxisWeightsCoverEverySourcePixelOnce) {
    const struct {
        int in, out;
    } cases[] = {{320, 66},  {200, 50}, {320, 160}, {200, 120}, {320, 320},
                 {320, 640}, {200, 1},  {320, 7},   {200, 2048}};
    auto axis = std::make_unique<shrink::Axis>();
    for (const auto& c : cases) {
        shrink::MakeAxis(c.in, c.out, *axis);
        ASSERT_EQ(axis->out, c.out);
        std::vector<int64_t> given(static_cast<size_t>(c.in), 0);
        int next = 0;
        for (int x = 0; x < c.out; ++x) {
            const shrink::Span& s = axis->spans[x];
            ASSERT_GE(s.count, 1) << c.in << "->" << c.out << " at " << x;
            EXPECT_TRUE(s.first == next || s.first + 1 == next) << c.in << "->" << c.out;
            int64_t sum = 0;
            for (int k = 0; k < s.count; ++k) {
                EXPECT_GT(axis->weights[s.at + k], 0);
                sum += axis->weights[s.at + k];
                given[s.first + k] += axis->weights[s.at + k];
            }
            EXPECT_EQ(sum, c.in) << c.in << "->" << c.out << " at " << x;
            next = s.first + s.count;
        }
        for (int s = 0; s < c.in; ++s) {
            EXPECT_EQ(given[s], c.out) << c.in << "->" << c.out;
        }
    }
}

struct Shrunk {
    int w, h;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[y * w + x]; }
};

Shrunk Average(const std::vector<uint8_t>& indices, const uint32_t colours[256], int w, int h) {
    static auto columns = std::make_unique<shrink::Axis>();
    static auto rows = std::make_unique<shrink::Axis>();
    shrink::MakeAxis(320, w, *columns);
    shrink::MakeAxis(200, h, *rows);
    Shrunk s{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h))};
    shrink::Box(indices.data(), colours, *columns, *rows, s.pixels.data());
    return s;
}

TEST(Shrink, PicturesAveragedByArea) {
    uint32_t colours[256] = {};
    colours[1] = 0xFFFFFF;
    colours[2] = 0xFF0000;
    colours[3] = 0x0000FF;
    // A one-pixel white column on black: at 66 columns it must still show (the sharp scaler
    // would sample past it), with its share of the light.
    std::vector<uint8_t> line(320 * 200, 0);
    for (int y = 0; y < 200; ++y) line[y * 320 + 101] = 1;
    const Shrunk s = Average(line, colours, 66, 50);
    uint32_t brightest = 0, total = 0;
    for (int x = 0; x < 66; ++x) {
        const uint32_t g = s.at(x, 10) & 0xFF;
        brightest = std::max(brightest, g);
        total += g;
    }
    EXPECT_GE(brightest, 40u);  // 255 * 66 / 320 = 53 when one output pixel holds it all
    EXPECT_NEAR(total, 255.0 * 66 / 320, 2);

    // Red left half, blue right half: 160 of 320 is 33 of 66 exactly, so no column blends.
    std::vector<uint8_t> halves(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) halves[y * 320 + x] = x < 160 ? 2 : 3;
    const Shrunk h = Average(halves, colours, 66, 50);
    for (int y = 0; y < 50; ++y) {
        EXPECT_EQ(h.at(0, y), 0xFF0000u);
        EXPECT_EQ(h.at(32, y), 0xFF0000u);
        EXPECT_EQ(h.at(33, y), 0x0000FFu);
        EXPECT_EQ(h.at(65, y), 0x0000FFu);
    }
    // At 320 x 200 itself the picture comes out as it is.
    std::vector<uint8_t> noise(320 * 200);
    uint32_t seed = 1;
    for (uint8_t& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(1 + (seed >> 16) % 3);
    }
    const Shrunk same = Average(noise, colours, 320, 200);
    for (int k = 0; k < 320 * 200; ++k) {
        ASSERT_EQ(same.pixels[k], colours[noise[k]]);
    }
}

}  // namespace

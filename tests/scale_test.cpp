// The sharp 4:3 scaler and the integer one: the taps of each axis, and whole pictures scaled
// through a colour table. Where the picture goes is in geometry_test.cpp.
#include "platform/view/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using scale::Tap;

std::vector<Tap> Taps(int in, int out) {
    std::vector<Tap> taps(static_cast<size_t>(out));
    scale::AxisTaps(in, out, scale::WholeFactor(in, out), taps.data());
    return taps;
}

TEST(Scale, WholeFactorIsTheLargestThatFits) {
    const struct {
        int in, out, n;
    } cases[] = {
        {320, 960, 3}, {200, 720, 3},  {320, 640, 2},  {200, 480, 2},  {320, 319, 1},
        {200, 75, 1},  {320, 1440, 4}, {200, 1080, 5}, {200, 1200, 6}, {320, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale::WholeFactor(c.in, c.out), c.n) << c.in << "->" << c.out;
    }
}

TEST(Scale, WholeMultiplesArePlainCopies) {
    const struct {
        int in, out;
    } cases[] = {{320, 960}, {320, 320}, {200, 600}, {200, 400}, {320, 1280}};
    for (const auto& c : cases) {
        const std::vector<Tap> taps = Taps(c.in, c.out);
        for (int x = 0; x < c.out; ++x) {
            EXPECT_EQ(taps[x].from, x * c.in / c.out) << c.in << "->" << c.out << " at " << x;
            EXPECT_EQ(taps[x].weight, 0) << c.in << "->" << c.out << " at " << x;
        }
    }
}

// Every source row (and column) covers the same share of the output, give or take a fraction
// of a pixel, where nearest-neighbour gives some rows a whole pixel more than others; the
// blend stays at the edges, and the picture runs in order from its first pixel to its last.
TEST(Scale, EverySourcePixelTheSameSizeBlendedOnlyAtItsEdges) {
    const struct {
        int in, out;
    } cases[] = {{200, 720}, {200, 480},  {200, 1080}, {200, 600 + 7},
                 {200, 768}, {320, 1000}, {320, 1440}};
    for (const auto& c : cases) {
        const std::vector<Tap> taps = Taps(c.in, c.out);
        std::vector<double> share(static_cast<size_t>(c.in));
        int blendRun = 0;
        double last = -1;
        for (int x = 0; x < c.out; ++x) {
            const Tap t = taps[x];
            ASSERT_LT(t.from + (t.weight > 0 ? 1 : 0), c.in);
            share[t.from] += (256 - t.weight) / 256.0;
            if (t.weight > 0) share[t.from + 1] += t.weight / 256.0;
            blendRun = t.weight > 0 ? blendRun + 1 : 0;
            EXPECT_LE(blendRun, 2) << c.in << "->" << c.out << " at " << x;
            const double at = t.from + t.weight / 256.0;
            EXPECT_GE(at, last) << c.in << "->" << c.out << " at " << x;
            last = at;
        }
        EXPECT_EQ(taps.front().from, 0);
        EXPECT_EQ(taps.back().from, c.in - 1);
        EXPECT_EQ(taps.back().weight, 0);
        const double size = static_cast<double>(c.out) / c.in;
        for (int s = 1; s + 1 < c.in; ++s) {
            EXPECT_NEAR(share[s], size, 0.15) << c.in << "->" << c.out << " source " << s;
        }
    }
}

TEST(Scale, MixBlendsEveryLane) {
    const struct {
        uint32_t a, b, w, mixed;
    } cases[] = {
        {0x11223344u, 0xAABBCCDDu, 0, 0x11223344u},   {0x11223344u, 0xAABBCCDDu, 256, 0xAABBCCDDu},
        {0x00000000u, 0xFFFFFFFFu, 128, 0x7F7F7F7Fu}, {0xFF00FF00u, 0x00FF00FFu, 64, 0xBF3FBF3Fu},
        {0x80808080u, 0x80808080u, 77, 0x80808080u},  {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(scale::Mix(c.a, c.b, c.w), c.mixed) << std::hex << c.a;
}

struct Output {
    int w, h;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

// A picture of stripes: colour 1 + x % 3 on even rows, 10 + y % 5 on odd ones.
Output Scaled(int w, int h) {
    static scale::Plan plan;
    std::vector<uint8_t> picture(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture[y * 320 + x] = static_cast<uint8_t>(y % 2 == 0 ? 1 + x % 3 : 10 + y % 5);
        }
    }
    uint32_t colours[256];
    for (uint32_t k = 0; k < 256; ++k) colours[k] = 0xFF000000u | k * 0x010101u;
    scale::MakePlan(w, h, plan);
    Output out{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h + 8, 0xDEADBEEFu)};
    // A pitch wider than the picture: what lies beyond each row must stay untouched.
    const int pitch = w + 8 / (h > 0 ? h : 1);
    out.pixels.assign(static_cast<size_t>(pitch) * h, 0xDEADBEEFu);
    scale::Picture(picture.data(), colours, plan, out.pixels.data(), pitch);
    out.w = pitch;
    return out;
}

TEST(Scale, PictureAtOneTimesIsTheColourTable) {
    const Output out = Scaled(320, 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t k = y % 2 == 0 ? 1 + x % 3 : 10 + y % 5;
            ASSERT_EQ(out.At(x, y), 0xFF000000u | k * 0x010101u) << x << "," << y;
        }
    }
}

TEST(Scale, PictureAtFourToThreeKeepsColumnsSharpAndBlendsRowEdges) {
    const Output out = Scaled(960, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 960; ++x) {
            // 960 is three times 320: every column is a plain copy.
            ASSERT_EQ(out.At(x, y), out.At(x - x % 3, y)) << x << "," << y;
        }
    }
    // Down the first column rows blend only between neighbours: every value lies between
    // the two source rows it comes from.
    for (int y = 0; y < 720; ++y) {
        const uint32_t v = out.At(0, y) & 0xFFu;
        const int r = y * 200 / 720;
        const auto grey = [](int row) {
            return static_cast<uint32_t>(row % 2 == 0 ? 1 : 10 + row % 5);
        };
        uint32_t lo = grey(r), hi = grey(r);
        for (int n = r - 1; n <= r + 1; ++n) {
            if (n < 0 || n >= 200) continue;
            lo = std::min(lo, grey(n));
            hi = std::max(hi, grey(n));
        }
        EXPECT_GE(v, lo) << y;
        EXPECT_LE(v, hi) << y;
    }
}

// Every output pixel is the blend its two taps describe, at sizes whose rows and columns are
// both blended and at widths that are no multiple of the blend's stride.
TEST(Scale, PictureIsWhatItsTapsDescribe) {
    const struct {
        int w, h;
    } cases[] = {{1000, 750}, {1443, 1082}, {643, 483}, {960, 720}, {322, 241}};
    static scale::Plan plan;
    std::vector<uint8_t> picture(64000);
    uint32_t seed = 7;
    for (uint8_t& p : picture) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<uint8_t>(seed >> 24);
    }
    uint32_t colours[256];
    for (uint32_t k = 0; k < 256; ++k) colours[k] = (k * 2654435761u) | 0x01000000u;
    for (const auto& c : cases) {
        scale::MakePlan(c.w, c.h, plan);
        std::vector<uint32_t> out(static_cast<size_t>(c.w) * c.h);
        scale::Picture(picture.data(), colours, plan, out.data(), c.w);
        const auto at = [&](int x, int y) {
            const Tap t = plan.columns[x];
            const int next = t.weight > 0 ? t.from + 1 : t.from;
            return scale::Mix(colours[picture[y * 320 + t.from]], colours[picture[y * 320 + next]],
                              t.weight);
        };
        for (int y = 0; y < c.h; ++y) {
            const Tap t = plan.rows[y];
            const int next = t.weight > 0 ? t.from + 1 : t.from;
            for (int x = 0; x < c.w; ++x) {
                const uint32_t want = scale::Mix(at(x, t.from), at(x, next), t.weight);
                ASSERT_EQ(out[static_cast<size_t>(y) * c.w + x], want)
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
        }
    }
}

TEST(Scale, PictureLeavesWhatLiesBeyondTheRowsAlone) {
    const Output out = Scaled(640, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 640; x < out.w; ++x) EXPECT_EQ(out.At(x, y), 0xDEADBEEFu) << x << "," << y;
    }
}

// Back to 256 colours: exact when the picture has no more; else the frequent colours stay and
// each rare one becomes its nearest.
TEST(Scale, ReindexKeepsTheFrequentColoursAndMapsTheRareToTheNearest) {
    // Few colours: every pixel exactly.
    std::vector<uint32_t> few;
    for (uint32_t k = 0; k < 600; ++k) few.push_back((k % 200) * 0x010305u);
    std::vector<uint8_t> indices(few.size());
    uint32_t table[256];
    EXPECT_EQ(scale::Reindex(few.data(), few.size(), indices.data(), table), 200);
    for (size_t p = 0; p < few.size(); ++p) ASSERT_EQ(table[indices[p]], few[p]) << p;

    // 256 greys of 10 pixels each; 40 rare colours, each one level of red off a grey.
    std::vector<uint32_t> many;
    for (uint32_t k = 0; k < 256; ++k) {
        for (int n = 0; n < 10; ++n) many.push_back(k * 0x010101u);
    }
    for (uint32_t k = 0; k < 40; ++k) many.push_back((k * 5) * 0x010101u + 0x010000u);
    indices.assign(many.size(), 0);
    EXPECT_EQ(scale::Reindex(many.data(), many.size(), indices.data(), table), 256);
    for (size_t p = 0; p < 2560; ++p) ASSERT_EQ(table[indices[p]], many[p]) << p;
    for (size_t p = 2560; p < many.size(); ++p) {
        const uint32_t v = many[p] - 0x010000u;
        const uint32_t got = table[indices[p]];
        // The nearest is the grey one level of red away (the next grey is two levels away).
        EXPECT_EQ(got, v) << std::hex << many[p];
    }
}

}  // namespace

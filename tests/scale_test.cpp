// The sharp 4:3 scaler and the integer one: the taps of each axis, and whole pictures scaled
// through a colour table. Where the picture goes is in geometry_test.cpp.
#include "platform/view/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// ---- What changed --------------------------------------------------------------------------

// A change to a frame: pixels set to a colour, or a colour table entry given new levels.
struct Edit {
    int x, y, w, h;  // a rectangle of pixels set to colour; w 0 for none
    uint8_t colour;
    int recolour;  // a colour table entry whose levels change, or -1
};

struct Frame {
    std::vector<uint8_t> video = std::vector<uint8_t>(64000);
    std::vector<uint8_t> levels = std::vector<uint8_t>(768);
};

// The frame before every change: stripes of colours 0 to 3, and colour 9 in a few places.
Frame Before() {
    Frame f;
    for (int p = 0; p < 64000; ++p) f.video[p] = static_cast<uint8_t>((p / 320) % 4);
    for (const int p : {321 * 40, 320 * 100 + 200, 320 * 101 + 201}) f.video[p] = 9;
    for (int k = 0; k < 768; ++k) f.levels[k] = static_cast<uint8_t>(k * 7 % 64);
    return f;
}

Frame After(const Frame& before, const std::vector<Edit>& edits) {
    Frame f = before;
    for (const Edit& e : edits) {
        for (int y = e.y; y < e.y + e.h; ++y) {
            for (int x = e.x; x < e.x + e.w; ++x) f.video[y * 320 + x] = e.colour;
        }
        if (e.recolour >= 0) f.levels[e.recolour * 3 + 1] ^= 0x20;
    }
    return f;
}

// Squares of 8 x 8 source pixels; a pixel in the first column or row of one is read by the
// output pixels of the square before it too.
TEST(Scale, ChangesAreTheChangedSquaresWidenedByTheReachAndJoined) {
    const struct {
        const char* what;
        std::vector<Edit> edits;
        std::vector<view::Rect> rects;
    } cases[] = {
        {"nothing", {}, {}},
        {"a pixel set to what it was", {{10, 20, 1, 1, 0, -1}}, {}},
        {"a pixel inside a square", {{10, 21, 1, 1, 7, -1}}, {{8, 16, 8, 8}}},
        {"a square's first pixel", {{16, 24, 1, 1, 7, -1}}, {{8, 16, 16, 16}}},
        {"a square's first column", {{16, 27, 1, 1, 7, -1}}, {{8, 24, 16, 8}}},
        {"a square's first row", {{19, 24, 1, 1, 7, -1}}, {{16, 16, 8, 16}}},
        {"the top left corner", {{0, 0, 1, 1, 7, -1}}, {{0, 0, 8, 8}}},
        {"the bottom right corner", {{319, 199, 1, 1, 7, -1}}, {{312, 192, 8, 8}}},
        {"two squares apart",
         {{5, 50, 1, 1, 7, -1}, {100, 50, 1, 1, 7, -1}},
         {{0, 48, 8, 8}, {96, 48, 8, 8}}},
        {"two squares side by side",
         {{5, 50, 1, 1, 7, -1}, {12, 50, 1, 1, 7, -1}},
         {{0, 48, 16, 8}}},
        {"runs of squares alike down joined, unlike not",
         {{9, 9, 15, 23, 7, -1}, {9, 33, 7, 7, 7, -1}},
         {{8, 8, 16, 24}, {8, 32, 8, 8}}},
        {"the whole picture", {{0, 0, 320, 200, 200, -1}}, {{0, 0, 320, 200}}},
        {"a colour shown nowhere", {{0, 0, 0, 0, 0, 77}}, {}},
        {"a colour shown in three places",
         {{0, 0, 0, 0, 0, 9}},
         {{32, 32, 16, 16}, {192, 96, 16, 8}}},
        {"that colour among more changed than are looked for at once",
         {{0, 0, 0, 0, 0, 77},
          {0, 0, 0, 0, 0, 78},
          {0, 0, 0, 0, 0, 9},
          {0, 0, 0, 0, 0, 79},
          {0, 0, 0, 0, 0, 80}},
         {{32, 32, 16, 16}, {192, 96, 16, 8}}},
        {"a colour and a pixel",
         {{0, 0, 0, 0, 0, 9}, {300, 101, 1, 2, 7, -1}},
         {{32, 32, 16, 16}, {192, 96, 16, 8}, {296, 96, 8, 8}}},
        {"a pixel taking a changed colour",
         {{8, 150, 1, 1, 9, -1}, {0, 0, 0, 0, 0, 9}},
         {{32, 32, 16, 16}, {192, 96, 16, 8}, {0, 144, 16, 8}}},
        {"a changed colour on every fourth row", {{0, 0, 0, 0, 0, 2}}, {{0, 0, 320, 200}}},
    };
    const Frame before = Before();
    for (const auto& c : cases) {
        const Frame after = After(before, c.edits);
        view::Rect rects[scale::MAX_CHANGES];
        const int n = scale::FindChanges(before.video.data(), after.video.data(),
                                         before.levels.data(), after.levels.data(), rects);
        EXPECT_EQ(n, static_cast<int>(c.rects.size())) << c.what;
        for (size_t k = 0; k < std::min<size_t>(static_cast<size_t>(n), c.rects.size()); ++k) {
            const view::Rect r = rects[k];
            const view::Rect& want = c.rects[k];
            EXPECT_TRUE(r.x == want.x && r.y == want.y && r.w == want.w && r.h == want.h)
                << c.what << ": rectangle " << k << " is " << r.x << "," << r.y << " " << r.w << "x"
                << r.h << ", not " << want.x << "," << want.y << " " << want.w << "x" << want.h;
        }
    }
}

// Drawing only what changed over the scaled frame before gives, pixel for pixel, the frame
// after scaled whole: at sizes blended both ways, one way, neither, and smaller than 2 x.
TEST(Scale, DrawingTheChangesGivesTheWholePicture) {
    const struct {
        int w, h;
    } sizes[] = {{960, 720}, {1000, 750}, {1600, 1200}, {1443, 1082},
                 {643, 483}, {320, 200},  {322, 241},   {2000, 1500}};
    uint32_t seed = 11;
    const auto random = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    std::vector<std::vector<Edit>> changes = {
        {{0, 0, 1, 1, 7, -1}, {319, 199, 1, 1, 7, -1}, {319, 0, 1, 1, 7, -1}},
        {{100, 40, 120, 90, 5, -1}},
        {{0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 3}},
        {{17, 33, 1, 1, 8, 9}, {18, 34, 1, 1, 6, -1}, {160, 100, 1, 1, 7, 1}},
    };
    std::vector<Edit> scattered;
    scattered.reserve(60);
    for (int k = 0; k < 60; ++k) {
        scattered.push_back({random(318), random(198), 1 + random(3), 1 + random(3),
                             static_cast<uint8_t>(random(256)), k % 20 == 0 ? random(256) : -1});
    }
    changes.push_back(scattered);
    static scale::Plan plan;
    const auto colours = [](const Frame& f, uint32_t out[256]) {
        for (int k = 0; k < 256; ++k) {
            out[k] = 0xFF000000u | static_cast<uint32_t>(f.levels[k * 3] * 4) << 16 |
                     static_cast<uint32_t>(f.levels[k * 3 + 1] * 4) << 8 |
                     static_cast<uint32_t>(f.levels[k * 3 + 2] * 4);
        }
    };
    for (const auto& size : sizes) {
        scale::MakePlan(size.w, size.h, plan);
        Frame before = Before();
        std::vector<uint32_t> shown(static_cast<size_t>(size.w) * size.h);
        std::vector<uint32_t> whole(shown.size());
        uint32_t table[256];
        colours(before, table);
        scale::Picture(before.video.data(), table, plan, shown.data(), size.w);
        // One change after another over the same output, as the window sees them.
        for (size_t k = 0; k < changes.size(); ++k) {
            const Frame after = After(before, changes[k]);
            view::Rect rects[scale::MAX_CHANGES];
            const int n = scale::FindChanges(before.video.data(), after.video.data(),
                                             before.levels.data(), after.levels.data(), rects);
            colours(after, table);
            for (int r = 0; r < n; ++r) {
                const view::Rect part = scale::Covered(plan, rects[r]);
                if (part.w == 0) continue;
                scale::PicturePart(after.video.data(), table, plan, part,
                                   shown.data() + static_cast<size_t>(part.y) * size.w + part.x,
                                   size.w);
            }
            scale::Picture(after.video.data(), table, plan, whole.data(), size.w);
            for (size_t p = 0; p < whole.size(); ++p) {
                ASSERT_EQ(shown[p], whole[p])
                    << size.w << "x" << size.h << " change " << k << " at "
                    << p % static_cast<size_t>(size.w) << "," << p / static_cast<size_t>(size.w);
            }
            before = after;
        }
    }
}

}  // namespace

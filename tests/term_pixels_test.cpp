// The terminal's pixels: its answers read out of what it sends, the choice they lead to, and
// the sixel and kitty pictures read back by the tests' model of a terminal (term_model.h),
// which must show the frame exactly as the sharp scaler places it, after every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/term/pixels.h"
#include "platform/view/scale.h"
#include "tests/term_model.h"

namespace {

using term::Answers;
using term::Pixels;

struct Fed {
    Answers answers;
    std::string keys;
};

// Feeds the pieces one read after another.
Fed FeedAll(const std::vector<std::string>& reads) {
    term::AnswerFilter filter;
    std::string keys;
    for (const std::string& r : reads) {
        std::vector<uint8_t> out(r.size() + 1);
        const size_t n =
            filter.Feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), out.data());
        keys.append(reinterpret_cast<const char*>(out.data()), n);
    }
    return {filter.Got(), keys};
}

// Real terminals' answers (Debian's xterm with and without -ti vt340, kitty, tmux), answers
// cut between reads, and keys typed among them, which are passed on untouched.
TEST(TermPixels, Answers) {
    const std::string vt340 =
        "\x1B[?1;0;1024S\x1B[?2;0;480;312S\x1B[?2;0;1000;1000S\x1B[?63;1;2;4;6;9;15;16;22;28c";
    const struct {
        const char* what;
        std::vector<std::string> reads;
        bool attributes, sixel, kitty;
        int registers, width, height, maxWidth;
        const char* keys;
        Pixels chosen;
    } cases[] = {
        {"xterm -ti vt340", {vt340}, true, true, false, 1024, 480, 312, 1000, "", Pixels::SIXEL},
        {"xterm",
         {"\x1B[?1;3S\x1B[?2;3S\x1B[?2;3S\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c"},
         true,
         false,
         false,
         0,
         0,
         0,
         0,
         "",
         Pixels::BLOCKS},
        {"kitty",
         {"\x1B_Gi=31;OK\x1B\\\x1B[?62;c"},
         true,
         false,
         true,
         0,
         0,
         0,
         0,
         "",
         Pixels::KITTY},
        {"tmux", {"\x1B[?1;2c"}, true, false, false, 0, 0, 0, 0, "", Pixels::BLOCKS},
        {"nothing", {}, false, false, false, 0, 0, 0, 0, "", Pixels::BLOCKS},
        {"cut in every place",
         {"\x1B[?", "1;0;2", "56S\x1B[?2", ";0;80", "0;600S\x1B_Gi=3", "1;OK\x1B", "\\\x1B[?6",
          "2;4c"},
         true,
         true,
         true,
         256,
         800,
         600,
         0,
         "",
         Pixels::SIXEL},
        {"keys among them",
         {"x\x1B[?1;2", "c\x1B[A\x1B", "q\r"},
         true,
         false,
         false,
         0,
         0,
         0,
         0,
         "x\x1B[A\x1Bq\r",
         Pixels::BLOCKS},
        {"Esc alone at the end", {"\x1B"}, false, false, false, 0, 0, 0, 0, "\x1B", Pixels::BLOCKS},
        {"Alt+_ after the attributes",
         {"\x1B[?62;c\x1B_G"},
         true,
         false,
         false,
         0,
         0,
         0,
         0,
         "\x1B_G",
         Pixels::BLOCKS},
        {"too long to be an answer",
         {"\x1B[?" + std::string(300, '1') + "cz"},
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         "1111111111111111111111111111111111111111111111cz",
         Pixels::BLOCKS},
    };
    for (const auto& c : cases) {
        const Fed fed = FeedAll(c.reads);
        const Answers& a = fed.answers;
        EXPECT_EQ(a.attributes, c.attributes) << c.what;
        EXPECT_EQ(a.sixel, c.sixel) << c.what;
        EXPECT_EQ(a.kitty, c.kitty) << c.what;
        EXPECT_EQ(a.registers, c.registers) << c.what;
        EXPECT_EQ(a.width, c.width) << c.what;
        EXPECT_EQ(a.height, c.height) << c.what;
        EXPECT_EQ(a.maxWidth, c.maxWidth) << c.what;
        EXPECT_EQ(fed.keys, c.keys) << c.what;
        EXPECT_EQ(term::Choose(a), c.chosen) << c.what;
    }
}

// A cell's pixels from the window's size where the terminal gives it (xterm's counts its
// border), otherwise from the sixel area.
TEST(TermPixels, CellSize) {
    Answers xterm;
    xterm.width = 480;
    xterm.height = 312;
    const struct {
        int columns, rows, pw, ph;
        Answers answers;
        int cw, ch;
    } cases[] = {{80, 24, 484, 316, xterm, 6, 13},
                 {80, 24, 0, 0, xterm, 6, 13},
                 {80, 24, 0, 0, Answers{}, 0, 0},
                 {200, 60, 2000, 1200, Answers{}, 10, 20}};
    for (const auto& c : cases) {
        const term::CellGrid g = term::MakeGrid(c.columns, c.rows, c.pw, c.ph, c.answers);
        EXPECT_EQ(g.cellWidth, c.cw) << c.columns << "x" << c.rows;
        EXPECT_EQ(g.cellHeight, c.ch) << c.columns << "x" << c.rows;
    }
}

// Frames of a few colours that change in places, the colour table too (one colour pulses).
struct Frames {
    uint32_t seed = 5;
    uint8_t video[64000] = {};
    uint32_t colours[256] = {};
    uint32_t Next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    }
    Frames() {
        for (int k = 0; k < 256; ++k) colours[k] = (Next() & 0xFCFCFC) | 0x030303;
        colours[0] = 0;
        for (uint8_t& v : video) v = static_cast<uint8_t>(Next() % 8);
    }
    // Boxes of new colours, and colour 7 changed.
    void Step() {
        for (int b = 0; b < 3; ++b) {
            const int x0 = static_cast<int>(Next() % 300), y0 = static_cast<int>(Next() % 190);
            const uint8_t c = static_cast<uint8_t>(Next() % 64);
            for (int y = y0; y < y0 + 10; ++y) {
                for (int x = x0; x < x0 + 20; ++x) video[y * 320 + x] = c;
            }
        }
        colours[7] = (Next() & 0xFCFCFC) | 0x030303;
    }
};

// A colour as it comes back through sixel's percentages.
uint32_t ThroughPercent(uint32_t c) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t p = (((c >> shift) & 255) * 100 + 127) / 255;
        out |= ((p * 255 + 50) / 100) << shift;
    }
    return out;
}

// The sixel picture at xterm's grid (6 x 13 cells), a large one within the drawing area's
// limit and a small one: after every frame the model shows, pixel for pixel, the sharp
// scaler's placement of the frame (each output pixel the source pixel it shows most of)
// between black, nothing below the picture's rows, and no image reaching the last row.
TEST(TermPixels, SixelShowsEachFrame) {
    const struct {
        int columns, rows, cw, ch, maxW, maxH;
        view::Rect area;
    } cases[] = {{80, 24, 6, 13, 1000, 1000, {41, 0, 398, 299}},
                 {200, 60, 6, 13, 1000, 1000, {0, 8, 1000, 750}},
                 {160, 37, 6, 20, 0, 0, {0, 0, 960, 720}},
                 {20, 6, 8, 16, 0, 0, {27, 0, 106, 80}}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        term::Sixel sixel;
        sixel.Resize({c.columns, c.rows, c.cw, c.ch}, c.maxW, c.maxH, 1024);
        const view::Rect a = sixel.Area();
        ASSERT_TRUE(a.x == c.area.x && a.y == c.area.y && a.w == c.area.w && a.h == c.area.h)
            << what << ": " << a.x << "," << a.y << " " << a.w << "x" << a.h;
        auto plan = std::make_unique<scale::Plan>();
        scale::MakePlan(a.w, a.h, *plan);
        model::Terminal terminal(c.columns, c.rows, true, c.cw, c.ch);
        Frames frames;
        for (int f = 0; f < 4; ++f) {
            std::string out;
            sixel.Frame(frames.video, frames.colours, out);
            terminal.Feed(out);
            ASSERT_EQ(terminal.error, "") << what << " frame " << f;
            const int w = c.columns * c.cw;
            for (int y = 0; y < c.rows * c.ch; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint32_t got = terminal.pixels[static_cast<size_t>(y) * w + x];
                    uint32_t want = 0;
                    if (x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h) {
                        const scale::Tap& tx = plan->columns[x - a.x];
                        const scale::Tap& ty = plan->rows[y - a.y];
                        const int sx = tx.weight >= 128 ? tx.from + 1 : tx.from;
                        const int sy = ty.weight >= 128 ? ty.from + 1 : ty.from;
                        want = ThroughPercent(frames.colours[frames.video[sy * 320 + sx]]);
                    }
                    // Below the picture's last cell row, and left and right of its cells,
                    // no image draws.
                    const int lastRow = (a.y + a.h + c.ch - 1) / c.ch;
                    const bool inBands = y < lastRow * c.ch && x >= a.x / c.cw * c.cw &&
                                         x < (a.x + a.w + c.cw - 1) / c.cw * c.cw;
                    if (!inBands) want = model::Terminal::NONE;
                    ASSERT_EQ(got, want) << what << " frame " << f << " at " << x << "," << y;
                }
            }
            frames.Step();
        }
        // Nothing changed: nothing sent.
        std::string out;
        sixel.Frame(frames.video, frames.colours, out);
        out.clear();
        sixel.Frame(frames.video, frames.colours, out);
        EXPECT_EQ(out, "") << what;
    }
}

// Only the cell rows whose pixels changed are sent again: a pixel, or a colour of the table
// that only some rows show.
TEST(TermPixels, SixelSendsChangedRows) {
    term::Sixel sixel;
    sixel.Resize({80, 24, 6, 13}, 0, 0, 256);
    Frames frames;
    std::memset(frames.video, 0, sizeof frames.video);
    std::string out;
    sixel.Frame(frames.video, frames.colours, out);
    const auto images = [](const std::string& s) {
        int n = 0;
        for (size_t at = s.find("\x1BP"); at != std::string::npos; at = s.find("\x1BP", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(images(out), 23);  // every row but the last
    frames.video[100 * 320 + 100] = 9;
    out.clear();
    sixel.Frame(frames.video, frames.colours, out);
    EXPECT_EQ(images(out), 1);
    // Colour 9 on two rows far apart, then changed in the table.
    frames.video[10 * 320 + 10] = 9;
    out.clear();
    sixel.Frame(frames.video, frames.colours, out);
    EXPECT_EQ(images(out), 1);
    frames.colours[9] ^= 0x808080;
    out.clear();
    sixel.Frame(frames.video, frames.colours, out);
    EXPECT_EQ(images(out), 2);
    // After a resize every row comes again.
    sixel.Resize({80, 24, 6, 13}, 0, 0, 256);
    out.clear();
    sixel.Frame(frames.video, frames.colours, out);
    EXPECT_EQ(images(out), 23);
}

// The kitty picture: placed over 4:3 of the cells, and after every frame, changed in
// rectangles or whole, the image in the model is exactly the frame; a small change codes far
// shorter than the whole frame.
TEST(TermPixels, KittyShowsEachFrame) {
    const struct {
        term::CellGrid grid;
        view::Rect cells;
    } cases[] = {{{80, 24, 10, 20}, {8, 0, 64, 24}},
                 {{80, 25, 0, 0}, {7, 0, 66, 25}},
                 {{200, 60, 8, 16}, {20, 0, 160, 60}}};
    for (const auto& c : cases) {
        term::Kitty kitty;
        kitty.Resize(c.grid);
        const view::Rect at = kitty.Cells();
        EXPECT_TRUE(at.x == c.cells.x && at.y == c.cells.y && at.w == c.cells.w &&
                    at.h == c.cells.h)
            << c.grid.columns << ": " << at.x << "," << at.y << " " << at.w << "x" << at.h;
        model::Terminal terminal(c.grid.columns, c.grid.rows, true);
        Frames frames;
        size_t whole = 0;
        for (int f = 0; f < 6; ++f) {
            std::string out;
            kitty.Frame(frames.video, frames.colours, out);
            if (f == 0) whole = out.size();
            terminal.Feed(out);
            ASSERT_EQ(terminal.error, "") << "frame " << f;
            ASSERT_EQ(terminal.kittyWidth, 320);
            ASSERT_EQ(terminal.kittyHeight, 200);
            EXPECT_EQ(terminal.kittyColumn, at.x);
            EXPECT_EQ(terminal.kittyRow, at.y);
            EXPECT_EQ(terminal.kittyColumns, at.w);
            EXPECT_EQ(terminal.kittyRows, at.h);
            for (int k = 0; k < 64000; ++k) {
                ASSERT_EQ(terminal.kitty[static_cast<size_t>(k)], frames.colours[frames.video[k]])
                    << "frame " << f << " pixel " << k;
            }
            frames.Step();
        }
        std::string out;
        kitty.Frame(frames.video, frames.colours, out);
        terminal.Feed(out);
        out.clear();
        frames.video[5000] ^= 1;
        kitty.Frame(frames.video, frames.colours, out);
        EXPECT_LT(out.size() * 20, whole);
        terminal.Feed(out);
        EXPECT_EQ(terminal.kitty[5000], frames.colours[frames.video[5000]]);
        out.clear();
        kitty.Frame(frames.video, frames.colours, out);
        EXPECT_EQ(out, "");
    }
}

}  // namespace

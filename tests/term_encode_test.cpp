// The frame encoder, read back by the tests' model of a terminal (term_model.h): what it shows
// after the bytes must be the frame, and the bytes few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/encode.h"
#include "tests/term_model.h"

namespace {

using term::Cell;
using term::Colours;

// What the terminal model (strict: wrap off, nothing the encoder should not write) shows, in
// the encoder's own values: a 24-bit colour as it is, an index of 256 or of the system colours.
struct Model {
    model::Terminal terminal;
    Colours mode;
    Model(int c, int r, Colours m) : terminal(c, r, true), mode(m) {}
    void Feed(const std::string& s) {
        terminal.Feed(s);
        // Only the form of colour the mode writes.
        const model::Terminal& t = terminal;
        const bool basic = mode == Colours::BASIC_8 || mode == Colours::BASIC_16;
        if (mode != Colours::TRUE_COLOUR && t.sgr24 > 0) error = "24-bit colour in another mode";
        if (mode != Colours::PALETTE_256 && t.sgr256 > 0) error = "256 colour in another mode";
        if (!basic && t.sgr8 + t.sgr16 > 0) error = "system colour in another mode";
        if (mode == Colours::BASIC_8 && t.sgr16 > 0) error = "bright colour in 8 colours";
        if (!t.error.empty()) error = t.error;
        cells.clear();
        for (int r = 0; r < t.rows; ++r) {
            for (int x = 0; x < t.columns; ++x) {
                cells.push_back({Plain(t.upper[r][x]), Plain(t.lower[r][x])});
            }
        }
    }
    static uint32_t Plain(uint32_t v) {
        return (v & model::DEFAULT) != 0 ? 0xFFFFFFFEu : v & 0xFFFFFFu;
    }
    std::vector<Cell> cells;
    std::string error;
};

struct Frames {
    uint32_t seed = 7;
    uint32_t Next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
    // Cells from a few colours, so runs and repeats happen; changed is the share (of 256) of
    // cells that differ from before.
    void Change(std::vector<Cell>& cells, uint32_t changed, Colours mode) {
        const uint32_t palette[4] = {0x000000, 0xFFD040, 0xC00000, 0x102030};
        for (Cell& c : cells) {
            if (Next() % 256 >= changed) continue;
            const uint32_t u = palette[Next() % 4], l = Next() % 3 == 0 ? u : palette[Next() % 4];
            c = {term::CellColour(mode, u), term::CellColour(mode, l)};
        }
    }
};

// Every frame of a run, from a first full one to frames that change a few cells, leaves the
// model terminal showing exactly that frame.
TEST(TermEncode, TheTerminalShowsEachFrame) {
    const struct {
        int columns, rows;
        Colours mode;
    } cases[] = {{80, 25, Colours::TRUE_COLOUR}, {200, 60, Colours::PALETTE_256},
                 {1, 1, Colours::TRUE_COLOUR},   {3, 40, Colours::PALETTE_256},
                 {66, 2, Colours::TRUE_COLOUR},  {80, 25, Colours::BASIC_8},
                 {80, 25, Colours::BASIC_16},    {7, 3, Colours::BASIC_16}};
    for (const auto& c : cases) {
        const size_t n = static_cast<size_t>(c.columns) * static_cast<size_t>(c.rows);
        Model model(c.columns, c.rows, c.mode);
        std::vector<Cell> shown(n, term::UNKNOWN_CELL), next(n, Cell{0, 0});
        Frames frames;
        for (int f = 0; f < 30; ++f) {
            frames.Change(next, f == 0 ? 256 : (f % 3 == 0 ? 200 : 8), c.mode);
            std::string out;
            term::Encode(next.data(), shown.data(), c.columns, c.rows, c.mode, out);
            model.Feed(out);
            ASSERT_EQ(model.error, "") << c.columns << "x" << c.rows << " frame " << f;
            ASSERT_EQ(model.cells, next) << c.columns << "x" << c.rows << " frame " << f;
            ASSERT_EQ(shown, next);
        }
    }
}

int Count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The exact bytes of small changes: nothing for no change, the shortest move, a run of one
// colour under one sequence.
TEST(TermEncode, FewBytes) {
    const Cell red{0xFF0000, 0xFF0000}, split{0xFFFF00, 0x0000FF};
    std::vector<Cell> shown(10 * 3, Cell{0, 0});
    std::vector<Cell> next = shown;
    std::string out;
    term::Encode(next.data(), shown.data(), 10, 3, Colours::TRUE_COLOUR, out);
    EXPECT_EQ(out, "");

    next[1 * 10 + 4] = red;
    term::Encode(next.data(), shown.data(), 10, 3, Colours::TRUE_COLOUR, out);
    EXPECT_EQ(out, "\x1B[2;5H\x1B[48;2;255;0;0m ");

    // A run of one colour under one sequence: the unchanged red cell inside it is drawn over
    // (a byte) rather than stepped over, the unchanged black one stepped over.
    out.clear();
    for (int x = 2; x < 8; ++x) next[2 * 10 + x] = red;
    shown[2 * 10 + 4] = red;
    next[2 * 10 + 6] = Cell{0, 0};
    term::Encode(next.data(), shown.data(), 10, 3, Colours::TRUE_COLOUR, out);
    EXPECT_EQ(out, "\x1B[3;3H\x1B[48;2;255;0;0m    \x1B[C ");

    // Two pixels of a cell differ: one sequence for both colours, then the upper half block;
    // the second cell of the same colours needs none.
    out.clear();
    const Cell split256{term::CellColour(Colours::PALETTE_256, split.upper),
                        term::CellColour(Colours::PALETTE_256, split.lower)};
    std::vector<Cell> shown256(10 * 3, Cell{16, 16}), next256 = shown256;
    next256[0] = split256;
    next256[9] = split256;
    term::Encode(next256.data(), shown256.data(), 10, 3, Colours::PALETTE_256, out);
    EXPECT_EQ(out, "\x1B[H\x1B[38;5;226;48;5;21m\xE2\x96\x80\x1B[8C\xE2\x96\x80");

    // The system colours: yellow over blue (bright yellow in 16 colours), red alone.
    const struct {
        Colours mode;
        const char* want;
    } systems[] = {{Colours::BASIC_8, "\x1B[H\x1B[33;44m\xE2\x96\x80\x1B[C\x1B[41m "},
                   {Colours::BASIC_16, "\x1B[H\x1B[93;44m\xE2\x96\x80\x1B[C\x1B[101m "}};
    for (const auto& c : systems) {
        std::vector<Cell> shownBasic(4, Cell{0, 0}), nextBasic = shownBasic;
        nextBasic[0] = {term::CellColour(c.mode, split.upper),
                        term::CellColour(c.mode, split.lower)};
        nextBasic[2] = {term::CellColour(c.mode, red.upper), term::CellColour(c.mode, red.lower)};
        out.clear();
        term::Encode(nextBasic.data(), shownBasic.data(), 4, 1, c.mode, out);
        EXPECT_EQ(out, c.want) << static_cast<int>(c.mode);
    }
}

// Where the picture goes, in pixels: half cells in half blocks, the same shape in whole cells
// in spaces.
TEST(TermEncode, PicturePlace) {
    const struct {
        term::Glyphs glyphs;
        int columns, rows;
        view::Rect want;
    } cases[] = {{term::Glyphs::HALF_BLOCKS, 80, 25, {7, 0, 66, 50}},
                 {term::Glyphs::HALF_BLOCKS, 200, 60, {20, 0, 160, 120}},
                 {term::Glyphs::SPACES, 80, 25, {7, 0, 66, 25}},
                 {term::Glyphs::SPACES, 200, 60, {20, 0, 160, 60}},
                 {term::Glyphs::SPACES, 80, 60, {0, 15, 80, 30}},
                 {term::Glyphs::SPACES, 4, 2, {0, 0, 4, 1}},
                 {term::Glyphs::SPACES, 0, 10, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        const view::Rect at = term::PicturePlace(c.glyphs, c.columns, c.rows);
        EXPECT_TRUE(at.x == c.want.x && at.y == c.want.y && at.w == c.want.w && at.h == c.want.h)
            << c.columns << "x" << c.rows << " " << static_cast<int>(c.glyphs) << ": " << at.x
            << "," << at.y << " " << at.w << "x" << at.h;
        EXPECT_LE(at.y + at.h, term::PixelRows(c.glyphs, c.rows));
    }
}

// In spaces each pixel of the grid is a cell of its own, and what the encoder writes is plain
// ASCII (no byte a terminal outside UTF-8 would show as garbage), read back by the model.
TEST(TermEncode, SpacesAreOnePixelACellInAscii) {
    constexpr int COLUMNS = 12, ROWS = 5;
    for (const Colours mode : {Colours::TRUE_COLOUR, Colours::PALETTE_256, Colours::BASIC_8}) {
        std::vector<uint32_t> pixels(COLUMNS * ROWS);
        for (size_t k = 0; k < pixels.size(); ++k) {
            pixels[k] = static_cast<uint32_t>(k * 0x10305u) & 0xFFFFFFu;
        }
        std::vector<Cell> cells(COLUMNS * ROWS), shown(COLUMNS * ROWS, term::UNKNOWN_CELL);
        term::MakeCells(pixels.data(), COLUMNS, ROWS, mode, term::Glyphs::SPACES, cells.data());
        for (size_t k = 0; k < cells.size(); ++k) {
            const uint32_t want = term::CellColour(mode, pixels[k]);
            ASSERT_TRUE(cells[k].upper == want && cells[k].lower == want) << k;
        }
        std::string out;
        term::Encode(cells.data(), shown.data(), COLUMNS, ROWS, mode, out);
        for (const char ch : out) ASSERT_LT(static_cast<unsigned char>(ch), 0x80u);
        Model model(COLUMNS, ROWS, mode);
        model.Feed(out);
        EXPECT_EQ(model.error, "");
        EXPECT_EQ(model.cells, cells);
    }
}

// A whole screen turning one colour costs little more than a byte a cell.
TEST(TermEncode, OneColourScreenIsAByteACell) {
    std::vector<Cell> shown(80 * 25, term::UNKNOWN_CELL);
    std::vector<Cell> next(80 * 25, Cell{0x123456, 0x123456});
    std::string out;
    term::Encode(next.data(), shown.data(), 80, 25, Colours::TRUE_COLOUR, out);
    EXPECT_LE(out.size(), 80u * 25u + 25u * 2u + 32u);
    EXPECT_EQ(Count(out, "\x1B[48;2;18;52;86m"), 1);
}

}  // namespace

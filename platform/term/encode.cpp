// The frame encoder. A cell is drawn as the upper half block with the upper pixel in the
// foreground, the lower half block the other way round, or a space in the background colour
// when both pixels are alike: whichever needs the fewest colour changes from the colours
// already set.
#include "platform/term/encode.h"

#include <cstdio>

#include "platform/view/shrink.h"

namespace term {
namespace {

constexpr char UPPER_HALF[] = "\xE2\x96\x80";  // U+2580
constexpr char LOWER_HALF[] = "\xE2\x96\x84";  // U+2584
constexpr uint32_t NOT_SET = 0xFFFFFFFFu;

void AppendNumber(std::string& out, uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += digits[--n];
}

// "38;2;R;G;B" or "38;5;N" for the foreground (base 38), the background (base 48); with the
// system colours "3N" and "4N", their bright forms "9N" and "10N".
void AppendColour(std::string& out, int base, Colours mode, uint32_t c) {
    if (mode == Colours::BASIC_8 || mode == Colours::BASIC_16) {
        // 30 + n (40 + n) for the basic colours, 90 + n - 8 (100 + n - 8) for the bright ones.
        const int first = c < 8 ? base - 8 : base + 44;
        AppendNumber(out, static_cast<uint32_t>(first) + c);
        return;
    }
    AppendNumber(out, static_cast<uint32_t>(base));
    if (mode == Colours::TRUE_COLOUR) {
        out += ";2;";
        AppendNumber(out, (c >> 16) & 0xFFu);
        out += ';';
        AppendNumber(out, (c >> 8) & 0xFFu);
        out += ';';
        AppendNumber(out, c & 0xFFu);
    } else {
        out += ";5;";
        AppendNumber(out, c);
    }
}

struct Pen {
    uint32_t fg = NOT_SET;
    uint32_t bg = NOT_SET;
    int row = -1;  // where the cursor is; -1 when not known
    int column = -1;
};

// Sets the colours (NOT_SET: leave it) in one sequence.
void SetColours(Pen& pen, uint32_t fg, uint32_t bg, Colours mode, std::string& out) {
    const bool newFg = fg != NOT_SET && fg != pen.fg;
    const bool newBg = bg != NOT_SET && bg != pen.bg;
    if (!newFg && !newBg) return;
    out += "\x1B[";
    if (newFg) AppendColour(out, 38, mode, fg);
    if (newFg && newBg) out += ';';
    if (newBg) AppendColour(out, 48, mode, bg);
    out += 'm';
    if (newFg) pen.fg = fg;
    if (newBg) pen.bg = bg;
}

void MoveTo(Pen& pen, int row, int column, std::string& out) {
    if (pen.row == row && pen.column == column) return;
    if (pen.row == row && pen.column >= 0 && column > pen.column) {
        out += "\x1B[";
        if (column - pen.column > 1) AppendNumber(out, static_cast<uint32_t>(column - pen.column));
        out += 'C';
    } else if (pen.row >= 0 && row == pen.row + 1 && column == 0) {
        out += "\r\n";
    } else {
        out += "\x1B[";
        if (row > 0) AppendNumber(out, static_cast<uint32_t>(row + 1));
        if (column > 0) {
            out += ';';
            AppendNumber(out, static_cast<uint32_t>(column + 1));
        }
        out += 'H';
    }
    pen.row = row;
    pen.column = column;
}

void Draw(Pen& pen, const Cell& c, Colours mode, std::string& out) {
    if (c.upper == c.lower) {
        SetColours(pen, NOT_SET, c.upper, mode, out);
        out += ' ';
        return;
    }
    // The upper half shows the foreground over the background, the lower half the reverse:
    // choose the one that keeps more of the colours set.
    const int upperCost = (pen.fg != c.upper) + (pen.bg != c.lower);
    const int lowerCost = (pen.fg != c.lower) + (pen.bg != c.upper);
    if (lowerCost < upperCost) {
        SetColours(pen, c.lower, c.upper, mode, out);
        out += LOWER_HALF;
    } else {
        SetColours(pen, c.upper, c.lower, mode, out);
        out += UPPER_HALF;
    }
}

// The bytes that draw c with the colours as they are, or 0 when it needs a colour change.
int PlainCost(const Pen& pen, const Cell& c) {
    if (c.upper == c.lower && c.upper == pen.bg) return 1;
    if ((c.upper == pen.fg && c.lower == pen.bg) || (c.lower == pen.fg && c.upper == pen.bg)) {
        return 3;
    }
    return 0;
}

// The bytes of the cursor movement forward by n on the same row.
int ForwardCost(int n) {
    return n == 1 ? 3 : (n < 10 ? 4 : 5);
}

// Moves the cursor from where it is on row to column, over unchanged cells: by drawing them
// again when that is shorter than the sequence that moves it (a gap of a cell or two in a run
// of one colour).
void Skip(Pen& pen, const Cell* row, int column, Colours mode, std::string& out) {
    const int n = column - pen.column;
    if (n <= 0 || n > 4) return;
    int cost = 0;
    for (int x = pen.column; x < column; ++x) {
        const int c = PlainCost(pen, row[x]);
        if (c == 0) return;
        cost += c;
    }
    if (cost >= ForwardCost(n)) return;
    for (int x = pen.column; x < column; ++x) Draw(pen, row[x], mode, out);
    pen.column = column;
}

}  // namespace

uint32_t CellColour(Colours mode, uint32_t rgb) {
    switch (mode) {
        case Colours::TRUE_COLOUR: return rgb & 0xFFFFFFu;
        case Colours::BASIC_8: return NearestBasic(rgb, 8);
        case Colours::BASIC_16: return NearestBasic(rgb, 16);
        default: return Nearest256(rgb);
    }
}

int PixelRows(Glyphs glyphs, int rows) {
    return glyphs == Glyphs::SPACES ? rows : 2 * rows;
}

view::Rect PicturePlace(Glyphs glyphs, int columns, int rows) {
    const view::Rect fit = shrink::Fit(columns, rows);
    if (glyphs == Glyphs::HALF_BLOCKS || fit.h == 0) return fit;
    // The same shape in whole cells: half as many rows, at least one.
    const int h = fit.h / 2 > 0 ? fit.h / 2 : 1;
    return {fit.x, (rows - h) / 2, fit.w, h};
}

void MakeCells(const uint32_t* pixels, int columns, int rows, Colours mode, Glyphs glyphs,
               Cell* cells) {
    const int step = glyphs == Glyphs::SPACES ? 1 : 2;
    for (int r = 0; r < rows; ++r) {
        const uint32_t* upper =
            pixels + static_cast<size_t>(step * r) * static_cast<size_t>(columns);
        const uint32_t* lower = upper + (step - 1) * columns;
        Cell* row = cells + static_cast<size_t>(r) * static_cast<size_t>(columns);
        for (int x = 0; x < columns; ++x) {
            row[x] = {CellColour(mode, upper[x]), CellColour(mode, lower[x])};
        }
    }
}

void Encode(const Cell* next, Cell* shown, int columns, int rows, Colours mode, std::string& out) {
    Pen pen;
    for (int r = 0; r < rows; ++r) {
        const size_t base = static_cast<size_t>(r) * static_cast<size_t>(columns);
        for (int x = 0; x < columns; ++x) {
            const Cell& c = next[base + static_cast<size_t>(x)];
            Cell& was = shown[base + static_cast<size_t>(x)];
            if (c == was) continue;
            if (pen.row == r && pen.column >= 0) Skip(pen, shown + base, x, mode, out);
            MoveTo(pen, r, x, out);
            Draw(pen, c, mode, out);
            was = c;
            // After the last column the cursor stays on it (wrap is off): not where a next cell
            // would go, but a carriage return and line feed still lead to the next row.
            pen.column = x + 1 < columns ? x + 1 : -1;
        }
    }
}

}  // namespace term

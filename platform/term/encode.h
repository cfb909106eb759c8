// A frame of cells as terminal output: only the cells that changed since the last frame, each
// colour sequence shared by the run of cells that use it, the cursor moved the shortest way,
// the whole frame in one string to be written at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/term/colours.h"
#include "platform/view/geometry.h"

namespace term {

// What a cell shows: its upper and lower pixel, each 0x00RRGGBB in 24-bit colour or an index
// of the palette in the other modes.
struct Cell {
    uint32_t upper;
    uint32_t lower;
    bool operator==(const Cell&) const = default;
};
// A cell that is never shown: the first frame, and every frame after the screen was cleared,
// compares all cells against it.
constexpr Cell UNKNOWN_CELL = {0xFFFFFFFFu, 0xFFFFFFFFu};

// How a cell shows its pixels: two stacked in a half block (U+2580, U+2584), or, where the
// terminal's character set has no half blocks (a locale that is not UTF-8), one pixel a cell
// as a space in its colour.
enum class Glyphs : uint8_t { HALF_BLOCKS, SPACES };

// The pixel as the cell stores it in mode (a 24-bit colour as it is, or the index of its
// nearest of 256, 16 or 8).
uint32_t CellColour(Colours mode, uint32_t rgb);

// The pixel rows of a terminal of rows cells: two a cell in half blocks, one in spaces.
int PixelRows(Glyphs glyphs, int rows);
// Where the 4:3 picture goes on a terminal of columns x rows cells, in pixels of glyphs (half
// cells in half blocks, whole cells in spaces), centred.
view::Rect PicturePlace(Glyphs glyphs, int columns, int rows);

// The pixels of a columns x PixelRows(glyphs, rows) grid (0x00RRGGBB, row after row) as the
// columns x rows cells that show them in mode; in spaces both pixels of a cell alike.
void MakeCells(const uint32_t* pixels, int columns, int rows, Colours mode, Glyphs glyphs,
               Cell* cells);

// Appends to out what makes a terminal showing shown (columns x rows cells, row after row)
// show next, and makes shown a copy of next. Nothing is appended when nothing changed. The
// terminal's cursor and colours are not known beforehand; its automatic wrap at the right
// margin should be off (the sequence moves the cursor itself after the last column).
void Encode(const Cell* next, Cell* shown, int columns, int rows, Colours mode, std::string& out);

}  // namespace term

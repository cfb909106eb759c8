// A frame of half-block cells as terminal output: only the cells that changed since the last
// frame, each colour sequence shared by the run of cells that use it, the cursor moved the
// shortest way, the whole frame in one string to be written at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/term/colours.h"

namespace term {

// What a cell shows: its upper and lower pixel, each 0x00RRGGBB in 24-bit colour or an index
// of the 256 in that mode.
struct Cell {
    uint32_t upper;
    uint32_t lower;
    bool operator==(const Cell&) const = default;
};
// A cell that is never shown: the first frame, and every frame after the screen was cleared,
// compares all cells against it.
constexpr Cell UNKNOWN_CELL = {0xFFFFFFFFu, 0xFFFFFFFFu};

// The pixel as the cell stores it in mode (a 24-bit colour as it is, or its nearest of 256).
uint32_t CellColour(Colours mode, uint32_t rgb);

// The half-block pixels of a columns x (2 rows) grid (0x00RRGGBB, row after row) as cells in
// mode.
void MakeCells(const uint32_t* pixels, int columns, int rows, Colours mode, Cell* cells);

// Appends to out what makes a terminal showing shown (columns x rows cells, row after row)
// show next, and makes shown a copy of next. Nothing is appended when nothing changed. The
// terminal's cursor and colours are not known beforehand; its automatic wrap at the right
// margin should be off (the sequence moves the cursor itself after the last column).
void Encode(const Cell* next, Cell* shown, int columns, int rows, Colours mode, std::string& out);

}  // namespace term

// The terminal's own description in the terminfo database, read through ncurses' tinfo library.
// A namespace of its own: the library's header declares a struct term.
#pragma once

namespace terminfo {

constexpr int NO_ENTRY = -2;    // no description of that terminal (or no database)
constexpr int NO_COLOURS = -1;  // described, without colours

// The colour count ("colors") that term's description gives, NO_COLOURS when it gives none,
// NO_ENTRY when there is no description of term.
int DescribedColours(const char* term);

}  // namespace terminfo

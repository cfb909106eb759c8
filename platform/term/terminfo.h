// The terminal's own description in the terminfo database (os::DescribedColours, through
// ncurses' tinfo library where the system has it). A namespace of its own: the library's header
// declares a struct term.
#pragma once

#include "platform/os/os.h"

namespace terminfo {

constexpr int NO_ENTRY = os::NOT_DESCRIBED;           // no description of that terminal
constexpr int NO_COLOURS = os::DESCRIBED_NO_COLOURS;  // described, without colours

// The colour count ("colors") that term's description gives, NO_COLOURS when it gives none,
// NO_ENTRY when there is no description of term.
inline int DescribedColours(const char* term) {
    return os::DescribedColours(term);
}

}  // namespace terminfo

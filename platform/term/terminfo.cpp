// Apart from the rest of the backend: the library's header defines names such as columns and
// lines as macros.
#include "platform/term/terminfo.h"

#include <curses.h>
#include <term.h>

#include "platform/os/os.h"

namespace terminfo {

int DescribedColours(const char* term) {
    if (term == nullptr || term[0] == '\0') return NO_ENTRY;
    int found = 0;
    // With somewhere to say so, a missing description is told rather than printed.
    if (setupterm(term, os::STANDARD_OUTPUT, &found) != OK || found != 1) return NO_ENTRY;
    const int colours = tigetnum("colors");
    del_curterm(cur_term);
    return colours > 0 ? colours : NO_COLOURS;
}

}  // namespace terminfo

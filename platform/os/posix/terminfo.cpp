// Apart from the rest of the terminal's calls: the library's header defines names such as
// columns and lines as macros.
#include <curses.h>
#include <term.h>

#include "platform/os/os.h"

namespace os {

int DescribedColours(const char* term) {
    if (term == nullptr || term[0] == '\0') return NOT_DESCRIBED;
    int found = 0;
    // With somewhere to say so, a missing description is told rather than printed.
    if (setupterm(term, STANDARD_OUTPUT, &found) != OK || found != 1) return NOT_DESCRIBED;
    const int colours = tigetnum("colors");
    del_curterm(cur_term);
    return colours > 0 ? colours : DESCRIBED_NO_COLOURS;
}

}  // namespace os

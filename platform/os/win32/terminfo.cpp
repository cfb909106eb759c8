// Windows has no terminfo database: a console's colours are told by TerminalTakesTrueColour.
#include "platform/os/os.h"

namespace os {

int DescribedColours(const char*) {
    return NOT_DESCRIBED;
}

}  // namespace os

// The terminal backend: the intro in the character terminal the program was started from, two
// pixels a cell in half blocks, keys read from the terminal in raw mode.
#pragma once

#include <cstddef>

#include "platform/term/colours.h"
#include "platform/term/pixels.h"

namespace term {

// Whether standard input and output are both a terminal.
bool HaveTerminal();
// The colours of this terminal, from TERM and COLORTERM.
Colours TerminalColours();
// One line (without "kulvo: ") saying why the terminal cannot show the intro, or false when it
// can.
bool WhyNot(char* message, size_t size);

// Runs entry as the program in the terminal: the terminal's input and output on this thread,
// the program on its own, the timer on a third. The terminal is in raw mode on the alternate
// screen while the program is in its graphics mode and as it was before on every way out.
// The picture is drawn in pixels where the terminal answers that it shows them (Choose in
// pixels.h), or as forced (null: chosen); a terminal that plainly cannot draw the way forced
// ends it before the program starts, with one line and code 1. Returns the exit code; the
// caller has checked WhyNot.
int RunInTerminal(void (*entry)(), const Pixels* forced);

}  // namespace term

// The terminal as a screen of the kulvo program (platform/program/screens.cpp): asked for with
// --terminal, and the fallback where the window has no display to open.
#include "platform/program/program.h"
#include "platform/term/terminal.h"

namespace {

int Run(void (*entry)(), const program::Settings& settings, char*, size_t) {
    term::Pixels forced = term::Pixels::BLOCKS;
    switch (settings.pixels) {
        case program::TerminalPixels::Choose: return term::RunInTerminal(entry, nullptr);
        case program::TerminalPixels::Blocks: forced = term::Pixels::BLOCKS; break;
        case program::TerminalPixels::Sixel: forced = term::Pixels::SIXEL; break;
        case program::TerminalPixels::Kitty: forced = term::Pixels::KITTY; break;
    }
    return term::RunInTerminal(entry, &forced);
}

const program::Provider TERMINAL{term::HaveTerminal, term::WhyNot, Run};
const program::Provide PROVIDED("terminal", TERMINAL);

}  // namespace

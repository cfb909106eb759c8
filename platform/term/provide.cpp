// The terminal as a screen of the kulvo program (platform/program/screens.cpp): asked for with
// --terminal, and the fallback where the window has no display to open.
#include "platform/program/program.h"
#include "platform/term/terminal.h"

namespace {

int Run(void (*entry)(), const program::Settings&, char*, size_t) {
    return term::RunInTerminal(entry);
}

const program::Provider TERMINAL{term::HaveTerminal, term::WhyNot, Run};
const program::Provide PROVIDED("terminal", TERMINAL);

}  // namespace

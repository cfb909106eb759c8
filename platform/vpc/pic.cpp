// Interrupt controller (8259A, the master only): lines 0 and 1 with fixed priority, line 0
// highest. A raised line waits until no line of equal or higher priority is in service; the
// non-specific end of interrupt (20h to port 20h) ends the highest one in service. Leaves out
// masking, the slave controller and the initialisation words.
#include "platform/shared.h"
#include "platform/vpc/machine.h"

namespace machine::pic {
namespace {

struct State {
    uint8_t requested = 0;
    uint8_t inService = 0;
    uint32_t endOfInterrupts = 0;
};
State state;

}  // namespace

void Reset() {
    state = State{};
}

void Raise(uint8_t line) {
    state.requested = static_cast<uint8_t>(state.requested | (1u << line));
}

int Acknowledge() {
    for (uint8_t line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if ((state.inService & bit) != 0) return -1;  // this or a higher line is being served
        if ((state.requested & bit) != 0) {
            state.requested = static_cast<uint8_t>(state.requested & ~bit);
            state.inService = static_cast<uint8_t>(state.inService | bit);
            return line;
        }
    }
    return -1;
}

void PortWrite(uint16_t port, uint8_t value) {
    if (port != PIC_COMMAND_PORT || value != END_OF_INTERRUPT) return;
    ++state.endOfInterrupts;
    for (uint8_t line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if ((state.inService & bit) != 0) {
            state.inService = static_cast<uint8_t>(state.inService & ~bit);
            return;
        }
    }
}

uint32_t EndOfInterruptCount() {
    return state.endOfInterrupts;
}

}  // namespace machine::pic

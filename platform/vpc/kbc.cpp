// Keyboard controller (8042), the part a program sees: scan codes of set 1 from the keyboard
// arrive one at a time in the output buffer, each raising interrupt line 1, and reading port
// 60h takes the byte and frees the buffer for the next. Leaves out the command port, the
// status register and the controller's own commands.
#include <deque>

#include "platform/vpc/machine.h"

namespace machine::kbc {
namespace {

struct State {
    std::deque<uint8_t> fromKeyboard;
    uint8_t output = 0;
    bool outputFull = false;
};
State state;

}  // namespace

void Reset() {
    state = State{};
}

void Input(uint8_t scanCode) {
    state.fromKeyboard.push_back(scanCode);
}

void Pump() {
    if (state.outputFull || state.fromKeyboard.empty()) return;
    state.output = state.fromKeyboard.front();
    state.fromKeyboard.pop_front();
    state.outputFull = true;
    pic::Raise(1);
}

uint8_t PortRead() {
    state.outputFull = false;
    return state.output;
}

size_t Waiting() {
    return state.fromKeyboard.size();
}

}  // namespace machine::kbc

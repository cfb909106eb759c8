// VGA colour table (DAC): 256 entries of red, green and blue, 6-bit levels. A write to port
// 3C8h selects the entry, each byte to 3C9h sets the next level of it, and after the third the
// index moves to the next entry. Leaves out reading the table back and the pixel mask.
#include <cstring>

#include "platform/shared.h"
#include "platform/vpc/machine.h"

namespace machine::dac {
namespace {

struct State {
    uint8_t levels[768] = {};
    uint8_t index = 0;
    uint8_t component = 0;
    bool changed = false;
};
State state;

}  // namespace

void Reset() {
    state = State{};
}

void PortWrite(uint16_t port, uint8_t value) {
    if (port == DAC_WRITE_INDEX_PORT) {
        state.index = value;
        state.component = 0;
        return;
    }
    uint8_t& level = state.levels[state.index * 3 + state.component];
    const uint8_t six = value & 0x3F;
    if (level != six) state.changed = true;
    level = six;
    if (++state.component == 3) {
        state.component = 0;
        state.index = static_cast<uint8_t>(state.index + 1);
    }
}

const uint8_t* Levels() {
    return state.levels;
}

bool TakeChanged() {
    const bool changed = state.changed;
    state.changed = false;
    return changed;
}

}  // namespace machine::dac

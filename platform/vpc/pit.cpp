// Programmable interval timer, channel 0: the tick source of interrupt line 0.
// Models the control word and the low/high byte load of the 16-bit divisor; the input clock is
// 1,193,182 Hz and a divisor of 0 counts 65,536. Leaves out channels 1 and 2, read-back and
// latching, and counting modes other than the periodic ones: every mode ticks periodically.
#include "platform/shared.h"
#include "platform/vpc/machine.h"

namespace machine::pit {
namespace {

constexpr uint64_t INPUT_CLOCK = TIMER_INPUT_HZ;
constexpr uint64_t NS = 1000000000;

struct State {
    uint32_t divisor = 65536;
    uint8_t pendingLow = 0;
    bool lowWritten = false;
    bool lowThenHigh = true;
    uint64_t epoch = 0;   // when the divisor was loaded
    uint64_t raised = 0;  // ticks raised since then
    uint64_t loads = 0;   // divisors loaded since the reset
};
State state;

// Time of the k-th tick after the load: computed from the load, never summed up, so the
// schedule does not drift. The whole seconds and the rest are taken apart so that the sum
// stays in 64 bits (and its divisions by a constant cheap): served 2,000 times a second.
uint64_t TickTime(uint64_t k) {
    const uint64_t periods = k * state.divisor;
    const uint64_t seconds = periods / INPUT_CLOCK;
    const uint64_t rest = periods % INPUT_CLOCK;
    return state.epoch + seconds * NS + (rest * NS + INPUT_CLOCK - 1) / INPUT_CLOCK;
}

void Load(uint32_t count, uint64_t now) {
    state.divisor = count == 0 ? 65536 : count;
    state.epoch = now;
    state.raised = 0;
    ++state.loads;
}

}  // namespace

void Reset(uint64_t now) {
    state = State{};
    state.epoch = now;
}

void PortWrite(uint16_t port, uint8_t value, uint64_t now) {
    if (port == TIMER_CONTROL_PORT) {
        if ((value >> 6) != 0) return;  // another channel
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) return;  // counter latch: nothing to latch here
        state.lowThenHigh = access == 3;
        state.lowWritten = false;
        if (access == 1) state.lowThenHigh = false;  // low byte only
        return;
    }
    if (!state.lowThenHigh) {
        Load(value, now);
        return;
    }
    if (!state.lowWritten) {
        state.pendingLow = value;
        state.lowWritten = true;
        return;
    }
    state.lowWritten = false;
    Load(static_cast<uint32_t>(state.pendingLow) | (static_cast<uint32_t>(value) << 8), now);
}

uint32_t Divisor() {
    return state.divisor;
}

uint64_t Loads() {
    return state.loads;
}

uint64_t NextTick() {
    return TickTime(state.raised + 1);
}

uint64_t TickTimeAhead(uint64_t k) {
    return TickTime(state.raised + k);
}

void TickRaised(uint64_t now, uint64_t maxLag) {
    ++state.raised;
    const uint64_t due = TickTime(state.raised);
    if (now > due && now - due > maxLag) {
        state.epoch = now;
        state.raised = 0;
    }
}

}  // namespace machine::pit

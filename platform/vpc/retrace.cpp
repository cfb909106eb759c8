// VGA input status register 1 (port 3DAh), bit 3: vertical retrace. The 320 x 200 mode is
// scanned 25.175 MHz / (800 x 449) = about 70.09 times a second, and the retrace pulse lasts
// two of its 449 lines. A program polls this bit in a loop; rather than let it spin, a read
// that would see no change since the previous read waits for the next edge and returns the
// level after it: what the loop would have read had it kept polling. Leaves out the display
// enable bit and the horizontal timing.
#include "platform/shared.h"
#include "platform/vpc/machine.h"

namespace machine::retrace {
namespace {

// One frame lasts 359,200 pixel clocks of 1/25.175 MHz: 14,368,000,000 / 1007 ns.
constexpr uint64_t FRAME_NUMERATOR = 14368000000ull;
constexpr uint64_t FRAME_DENOMINATOR = 1007;
constexpr uint64_t PULSE = 2 * FRAME_NUMERATOR / FRAME_DENOMINATOR / 449;

struct State {
    uint64_t lastEdges = 0;
    uint8_t lastValue = 0;
};
State state;

uint64_t FrameStart(uint64_t n) {
    return static_cast<uint64_t>(static_cast<Wide>(n) * FRAME_NUMERATOR / FRAME_DENOMINATOR);
}

uint64_t FrameAt(uint64_t t) {
    uint64_t n = static_cast<uint64_t>(static_cast<Wide>(t) * FRAME_DENOMINATOR / FRAME_NUMERATOR);
    while (FrameStart(n + 1) <= t) ++n;
    while (n > 0 && FrameStart(n) > t) --n;
    return n;
}

bool InRetrace(uint64_t t) {
    return t - FrameStart(FrameAt(t)) < PULSE;
}

// Edges up to and including t: a rise at the start of every frame, a fall PULSE later.
uint64_t EdgesUpTo(uint64_t t) {
    const uint64_t n = FrameAt(t);
    return 2 * n + 1 + (InRetrace(t) ? 0 : 1);
}

uint64_t NextEdge(uint64_t t) {
    const uint64_t n = FrameAt(t);
    return InRetrace(t) ? FrameStart(n) + PULSE : FrameStart(n + 1);
}

}  // namespace

void Reset() {
    state = State{};
}

uint64_t FramePeriodTimes(uint64_t n) {
    return FrameStart(n);
}

uint8_t PortRead() {
    uint64_t t = Now();
    if (EdgesUpTo(t) == state.lastEdges) {
        t = NextEdge(t);
        SleepUntil(t);
    }
    state.lastEdges = EdgesUpTo(t);
    state.lastValue = InRetrace(t) ? RETRACE_BIT : 0x00;
    return state.lastValue;
}

}  // namespace machine::retrace

// The interrupt vector table and the system's own handlers behind vectors 8 and 9: the clock
// handler counts the time of day (about 18.2 ticks a second) and the keyboard handler turns
// key presses into entries of the system keyboard buffer. Both end their interrupt at the
// controller. Leaves out every other vector and the BIOS keyboard's shift states and ASCII.
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine::vectors {
namespace {

constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
constexpr size_t KEY_BUFFER_ENTRIES = 15;  // 16 words, one always left free

struct State {
    InterruptVector table[256] = {};
    uint32_t timeOfDay = 0;
    uint16_t keyBuffer[KEY_BUFFER_ENTRIES] = {};
    size_t keys = 0;
};
State state;

void EndInterrupt() {
    PortOut(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

void SystemClockHandler() {
    {
        std::lock_guard<std::mutex> lock(DeviceLock());
        if (++state.timeOfDay >= TICKS_PER_DAY) state.timeOfDay = 0;
    }
    EndInterrupt();
}

void SystemKeyboardHandler() {
    const uint8_t code = PortIn(KEYBOARD_DATA_PORT);
    // Presses are buffered; releases and the extended-key prefixes are not.
    if (code < 0x80) {
        std::lock_guard<std::mutex> lock(DeviceLock());
        if (state.keys < KEY_BUFFER_ENTRIES) state.keyBuffer[state.keys++] = code << 8;
    }
    EndInterrupt();
}

}  // namespace

void Reset() {
    state = State{};
    state.table[8] = {SystemClockHandler};
    state.table[9] = {SystemKeyboardHandler};
}

uint32_t BiosTicks() {
    return state.timeOfDay;
}
size_t BiosKeyCount() {
    return state.keys;
}
uint16_t BiosKey(size_t k) {
    return state.keyBuffer[k];
}

}  // namespace machine::vectors

using namespace machine;

InterruptVector GetInterruptVector(uint8_t number) {
    std::lock_guard<std::mutex> lock(DeviceLock());
    return vectors::state.table[number];
}

void SetInterruptVector(uint8_t number, InterruptVector vector) {
    std::lock_guard<std::mutex> lock(DeviceLock());
    vectors::state.table[number] = vector;
}

void CallInterruptHandler(InterruptVector vector) {
    if (vector.routine == nullptr) HostFailure("call through an empty interrupt vector");
    vector.routine();
}

namespace host {
uint32_t BiosTicks() {
    std::lock_guard<std::mutex> lock(DeviceLock());
    return vectors::BiosTicks();
}
std::vector<uint16_t> BiosKeys() {
    std::lock_guard<std::mutex> lock(DeviceLock());
    std::vector<uint16_t> keys;
    for (size_t k = 0; k < vectors::BiosKeyCount(); ++k) keys.push_back(vectors::BiosKey(k));
    return keys;
}
}  // namespace host

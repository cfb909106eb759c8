// The I/O port bus: every port the program reads or writes, routed to the device that answers
// it, and logged for the tests when a run asks for that. A port nothing is wired to reads all
// ones and ignores writes.
#include "platform/pc.h"
#include "platform/vpc/core.h"

using namespace machine;

static void LogPort(uint16_t port, uint8_t value, bool out) {
    if (core.logPorts) core.portLog.push_back({port, value, out});
}

void PortOut(uint16_t port, uint8_t value) {
    bool paletteChanged = false;
    bool timerChanged = false;
    // The ticks due at the old divisor are served at it before the timer changes.
    if (port == TIMER_DATA_PORT || port == TIMER_CONTROL_PORT) CatchUpTicks();
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        LogPort(port, value, true);
        switch (port) {
            case TIMER_DATA_PORT:
            case TIMER_CONTROL_PORT:
                pit::PortWrite(port, value, ClockNow());
                core.nextTickDue = 0;
                timerChanged = true;
                break;
            case PIC_COMMAND_PORT: pic::PortWrite(port, value); break;
            case DAC_WRITE_INDEX_PORT:
            case DAC_DATA_PORT:
                dac::PortWrite(port, value);
                paletteChanged = dac::TakeChanged();
                break;
            default: break;  // nothing else is wired up
        }
    }
    if (timerChanged) NotifyTimerThread();
    if (paletteChanged) ++core.paletteChanges;
    Display* const shown = display;
    if (paletteChanged && shown != nullptr) shown->PaletteChanged();
}

void PortOutBlock(uint16_t port, const uint8_t* bytes, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) PortOut(port, bytes[k]);
}

uint8_t PortIn(uint16_t port) {
    if (port == INPUT_STATUS_PORT) {
        // Reading the status register may have to wait for the next edge, without the lock.
        const uint8_t value = retrace::PortRead();
        std::lock_guard<std::mutex> lock(core.deviceLock);
        LogPort(port, value, false);
        return value;
    }
    std::lock_guard<std::mutex> lock(core.deviceLock);
    uint8_t value = 0xFF;  // an open bus reads all ones
    if (port == KEYBOARD_DATA_PORT) value = kbc::PortRead();
    LogPort(port, value, false);
    return value;
}

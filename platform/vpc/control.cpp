// Control of a run from the host's side: the power-on reset, keys, quit, the advance of
// virtual time and what tests and tools read back of the machine.
#include "platform/os/os.h"
#include "platform/vpc/core.h"

using namespace machine;

namespace host {

// The timer thread is joined before anything else, because it reads the clock, the schedule and
// the devices that are cleared below.
void Reset(const Options& options) {
    machine::StopRealtime();
    core.timing = Timing::Virtual;
    core.virtualNow = 0;
    core.virtualLimit = options.virtualLimit;
    core.scriptedKeys.clear();
    core.pacer = nullptr;
    // A multimap keeps keys with equal times in the order they were listed, so a press and release
    // at the same instant stay in sequence.
    for (const KeyAt& key : options.keys) core.scriptedKeys.emplace(key.at, key.scanCode);
    core.served = 0;
    for (uint64_t& n : core.servedOnLine) n = 0;
    core.flagStores = 0;
    core.flagStoresAtLastHalt = 0;
    core.logPorts = options.logPorts;
    core.portLog.clear();
    quitRequested = false;
    os::ForgetQuitSignals();
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        pit::Reset(0);
        pic::Reset();
        kbc::Reset();
        dac::Reset();
        retrace::Reset();
        video::Reset();
        vectors::Reset();
    }
    machine::ResetRuntime(options.heapLimit);
    machine::ConfigureDos(options.programPath, options.programFileShift, options.console);
    machine::UseHeadlessDisplay(options.onPresent);
    // Real time starts last: its timer thread may serve ticks at once and needs the devices,
    // vectors and runtime already reset.
    if (options.realtime) {
        os::InstallQuitSignals(RequestQuit);
        machine::StartRealtime();
    }
}

void PressKey(uint8_t scanCode) {
    if (core.timing == Timing::Realtime) {
        // The ticks that fell due before the key come first, as they would on the PC.
        std::lock_guard<std::mutex> ticks(core.tickLock);
        machine::ServeTicksDueBy(machine::Now());
        {
            std::lock_guard<std::mutex> lock(core.deviceLock);
            kbc::Input(scanCode);
        }
        // Called after deviceLock is released, since ServeInterrupts takes that non-recursive lock
        // itself; tickLock stays held, keeping the timer thread's ticks out until the key is
        // served.
        ServeInterrupts();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        kbc::Input(scanCode);
    }
    ServeInterrupts();
}

// In virtual time this serves every tick and scripted key due up to and including now + ns; in
// real time the calling thread sleeps.
void Advance(uint64_t ns) {
    SleepUntil(machine::Now() + ns);
}
uint64_t Now() {
    return machine::Now();
}
// Only sets an atomic flag; in real time ServeDue turns it into Esc presses.
void RequestQuit() {
    quitRequested = true;
}

std::vector<PortAccess> TakePortLog() {
    std::lock_guard<std::mutex> lock(core.deviceLock);
    std::vector<PortAccess> log;
    log.swap(core.portLog);
    return log;
}

uint32_t EndOfInterrupts() {
    std::lock_guard<std::mutex> lock(core.deviceLock);
    return pic::EndOfInterruptCount();
}

uint32_t TimerDivisor() {
    std::lock_guard<std::mutex> lock(core.deviceLock);
    return pit::Divisor();
}

uint64_t InterruptsServed() {
    return machine::InterruptsServed();
}

uint64_t InterruptsServedOnLine(uint8_t line) {
    std::lock_guard<std::mutex> cpu(core.cpuLock);
    return core.servedOnLine[line & 7];
}

}  // namespace host

// The processor of the virtual PC: the state its files share, the interrupt path (every
// pending interrupt served one at a time, never nested, each by the routine in its vector) and
// HLT, the wait for an interrupt that stores into a shared flag.
#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/core.h"

namespace machine {

Core core;
std::atomic<bool> quitRequested{false};
thread_local bool inInterrupt = false;
std::atomic<Display*> display{nullptr};

std::mutex& DeviceLock() {
    return core.deviceLock;
}

void ServeInterrupts() {
    if (inInterrupt) return;  // a handler's own port writes never start another handler
    const uint64_t storesBefore = core.flagStores;
    {
        std::lock_guard<std::mutex> cpu(core.cpuLock);
        inInterrupt = true;
        for (;;) {
            int line;
            {
                std::lock_guard<std::mutex> lock(core.deviceLock);
                kbc::Pump();
                line = pic::Acknowledge();
            }
            if (line < 0) break;
            InterruptVector vector = GetInterruptVector(static_cast<uint8_t>(8 + line));
            CallInterruptHandler(vector);
            ++core.served;
            ++core.servedOnLine[line];
        }
        inInterrupt = false;
    }
    if (core.flagStores != storesBefore) core.interruptServed.notify_all();
}

uint64_t InterruptsServed() {
    std::lock_guard<std::mutex> cpu(core.cpuLock);
    return core.served;
}

Display* CurrentDisplay() {
    return display;
}

}  // namespace machine

namespace host {

void SetDisplay(Display* d) {
    machine::display = d;
}

bool QuitRequestedByHost() {
    return machine::quitRequested;
}

void SetForcedEnd(void (*routine)()) {
    os::SetForcedEndRoutine(routine);
}

}  // namespace host

using namespace machine;

void NoteSharedFlagStore() {
    if (inInterrupt) ++core.flagStores;
}

void WaitForInterrupt() {
    if (core.timing == Timing::Virtual) {
        // A store since the last halt ends this one at once, so none is missed between the
        // program's last look at its flags and the halt.
        while (core.flagStores == core.flagStoresAtLastHalt) AdvanceVirtual(NextVirtualEvent());
        core.flagStoresAtLastHalt = core.flagStores;
        return;
    }
    // The halted processor takes the ticks itself: it sleeps until the next one that should
    // store into a flag, or until a key or the timer thread has stored into one meanwhile.
    const auto stored = [] { return core.flagStores != core.flagStoresAtLastHalt; };
    for (;;) {
        CatchUpTicks();
        const uint64_t wakeAt = NextFlagStore();
        std::unique_lock<std::mutex> cpu(core.cpuLock);
        if (core.interruptServed.wait_until(cpu, core.epoch + std::chrono::nanoseconds(wakeAt),
                                            stored)) {
            core.flagStoresAtLastHalt = core.flagStores;
            return;
        }
    }
}

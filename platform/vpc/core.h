// The processor side of the virtual PC as its own files share it: the state of the time base,
// the interrupt path and the port bus, and the calls between the files that make it up.
//   clock.cpp   the time base: virtual time, the host's monotonic clock, the pacer
//   ticks.cpp   tick serving: the learnt tick schedule and the timer thread of real time
//   cpu.cpp     the interrupt path (one handler at a time, never nested) and HLT
//   ports.cpp   the I/O port bus that routes every port to its device
//   control.cpp how the host starts, scripts and inspects a run (host.h, backend.h)
// In virtual time the machine is single-threaded and moves only when the program waits; in
// real time the timer's ticks fall due by the host's monotonic clock and are served when the
// program looks, or by a thread of their own when nothing else shows them.
// Only those files include this.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine {

using SteadyClock = std::chrono::steady_clock;

// Ticks further behind than this are given up instead of being caught up (the host was
// suspended, say): the clock then restarts from now.
constexpr uint64_t MAX_TICK_LAG = 250'000'000;

struct Core {
    Timing timing = Timing::Virtual;
    uint64_t virtualNow = 0;
    uint64_t virtualLimit = 0;
    SteadyClock::time_point epoch{};
    std::multimap<uint64_t, uint8_t> scriptedKeys;
    // Virtual time kept to a host clock (the web page's): see SetPacer.
    uint64_t (*pacer)(uint64_t t) = nullptr;

    std::mutex deviceLock;
    // Held while a handler runs: the processor's interrupt flag, cleared.
    std::mutex cpuLock;
    std::condition_variable interruptServed;
    uint64_t served = 0;
    uint64_t servedOnLine[8] = {};
    // Stores into shared flags made by interrupt routines, and how many the last halt saw.
    std::atomic<uint64_t> flagStores{0};
    uint64_t flagStoresAtLastHalt = 0;

    bool logPorts = false;
    std::vector<host::PortAccess> portLog;

    // Changes of the colour table, wherever they come from.
    std::atomic<uint64_t> paletteChanges{0};

    // Real time only.
    // Held while ticks or a key are served from the host's side, so that a key never comes
    // before a tick that fell due ahead of it.
    std::mutex tickLock;
    std::mutex timerLock;
    std::condition_variable timerWake;
    bool timerStop = false;
    bool timerReprogrammed = false;
    std::thread timerThread;
    // When the next tick falls due, as last seen (0: look), and when ticks were last served:
    // a look at a flag with nothing due costs one clock read.
    std::atomic<uint64_t> nextTickDue{0};
    std::atomic<uint64_t> lastService{0};
};

// cpu.cpp holds the state.
extern Core core;
// A quit asked for by the host: Esc is pressed until the program ends.
extern std::atomic<bool> quitRequested;
extern thread_local bool inInterrupt;
// Set by the host's thread while the timer thread may already look at it.
extern std::atomic<Display*> display;

// The machine's time: virtual, or the host's monotonic clock since the epoch (see Now).
inline uint64_t ClockNow() {
    if (core.timing == Timing::Virtual) return core.virtualNow;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - core.epoch)
            .count());
}

// ---- clock.cpp --------------------------------------------------------------------------------
// Virtual time: the earliest thing that will happen by itself.
uint64_t NextVirtualEvent();
// Virtual time: moves on to t, raising every tick and scripted key that falls due on the way
// and serving their interrupts.
void AdvanceVirtual(uint64_t t);

// ---- ticks.cpp --------------------------------------------------------------------------------
// Real time: serves what has fallen due by now. Not from inside an interrupt routine, which
// runs with the ticks already held up.
void CatchUpTicks();
// Real time: every tick that has fallen due by now, each served on its own and in order. The
// caller holds tickLock.
void ServeTicksDueBy(uint64_t now);
// Real time, halted: when the next tick falls that should store into a flag.
uint64_t NextFlagStore();
// A new divisor: the timer thread works out its next burst again.
void NotifyTimerThread();
void StartTimerThread();
void StopTimerThread();

}  // namespace machine

// The time base: nanoseconds since the machine was reset, either virtual (moving only when the
// program waits, by whatever falls due next: a tick, a scripted key) or the host's monotonic
// clock, and the pacer that keeps virtual time to a host clock.
#include <algorithm>

#include "platform/vpc/core.h"

namespace machine {

uint64_t NextVirtualEvent() {
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        next = pit::NextTick();
    }
    if (!core.scriptedKeys.empty()) next = std::min(next, core.scriptedKeys.begin()->first);
    return next;
}

void AdvanceVirtual(uint64_t t) {
    for (;;) {
        const uint64_t next = NextVirtualEvent();
        if (next > t) break;
        uint64_t maxLag = ~uint64_t{0};
        if (core.pacer != nullptr) {
            const uint64_t reached = core.pacer(next);
            // Far behind the host clock (a hidden page, a suspended host): the time missed is
            // given up, as in real time, rather than replayed.
            if (reached > next + MAX_TICK_LAG) {
                core.virtualNow = reached;
                maxLag = MAX_TICK_LAG;
            }
        }
        core.virtualNow = std::max(core.virtualNow, next);
        if (core.virtualNow > core.virtualLimit) {
            HostFailure("virtual time limit reached: the program did not end");
        }
        {
            std::lock_guard<std::mutex> lock(core.deviceLock);
            if (pit::NextTick() <= core.virtualNow) {
                pit::TickRaised(core.virtualNow, maxLag);
                pic::Raise(0);
            }
            while (!core.scriptedKeys.empty() &&
                   core.scriptedKeys.begin()->first <= core.virtualNow) {
                kbc::Input(core.scriptedKeys.begin()->second);
                core.scriptedKeys.erase(core.scriptedKeys.begin());
            }
        }
        ServeInterrupts();
    }
    if (core.pacer != nullptr && t > core.virtualNow) core.pacer(t);
    core.virtualNow = std::max(core.virtualNow, t);
}

Timing CurrentTiming() {
    return core.timing;
}

uint64_t Now() {
    return ClockNow();
}

void SleepUntil(uint64_t t) {
    if (core.timing == Timing::Virtual) {
        AdvanceVirtual(t);
    } else {
        std::this_thread::sleep_until(core.epoch + std::chrono::nanoseconds(t));
        // The ticks that fell due meanwhile come before whatever the sleeper does next.
        CatchUpTicks();
    }
}

void StartRealtime() {
    core.timing = Timing::Realtime;
    core.epoch = SteadyClock::now();
    core.nextTickDue = 0;
    core.lastService = 0;
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        pit::Reset(0);
    }
    StartTimerThread();
}

void StopRealtime() {
    StopTimerThread();
}

}  // namespace machine

void host::SetPacer(uint64_t (*pacer)(uint64_t t)) {
    machine::core.pacer = pacer;
}

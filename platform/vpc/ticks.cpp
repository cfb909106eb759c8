// Tick serving: which ticks of the timer are served when. In virtual time every tick is served
// as time reaches it (clock.cpp). In real time they fall due by the host's monotonic clock and
// are served in bursts, when the program looks or by the timer thread of this file.
#include <algorithm>
#include <cstdlib>

#include "platform/pc.h"
#include "platform/vpc/core.h"

namespace machine {
namespace {

// Ticks are served in bursts, each one no earlier than its time, in order and each on its own.
// Waking the host 2,000 times a second would cost more than the whole intro, and most ticks
// change nothing the program or the user can see. So the ticks that have fallen due are served
// whenever the program looks: at each look at a shared flag, store into one, timer port write
// and wait. Halted, the program sleeps until the next tick that will store into a flag (learnt
// from the ticks, see Sighting below) or the retrace edge it waits for. The timer thread only
// serves what shows without the program: colour changes a display shows at once, the quit key,
// and ticks nobody has served for a while. Whenever there is nothing to go by, and until the
// colour changes have been watched for a while, a burst comes at most this far after the last.
constexpr uint64_t TICK_BURST = 4'000'000;
constexpr uint64_t LEARNING_TIME = 300'000'000;
// However sure the schedule, ticks are served at least this often, so that something the ticks
// have not shown before is late by no more than this.
constexpr uint64_t LONGEST_SLEEP = 60'000'000;
// While the program serves the ticks itself, the timer thread looks in only this often, to take
// over should it stop looking (a long computation, say).
constexpr uint64_t WATCH_INTERVAL = 250'000'000;
// While a quit is asked for, Esc is pressed again this often until the program sees it.
constexpr uint64_t QUIT_KEY_INTERVAL = 20'000'000;
constexpr uint8_t ESC_PRESSED = 0x01;

}  // namespace

void NotifyTimerThread() {
    if (core.timing != Timing::Realtime) return;
    {
        std::lock_guard<std::mutex> lock(core.timerLock);
        core.timerReprogrammed = true;
    }
    core.timerWake.notify_one();
}

namespace {

// What a tick can show: a store into a flag the program polls (the raise of FrameReady), a tick
// handed on to the system's clock (the time of day), a change in the colour table (a step of
// the pulse). The interrupt routines are the program's own, so when each of these comes is
// learnt from the ticks that showed them: each comes round at a steady count of ticks.
enum Sight { FLAG_STORE, CLOCK_TICK, COLOUR_CHANGE, SIGHTS };

struct Sighting {
    uint64_t last = 0;      // the tick that last showed it, counted from the divisor's load
    uint64_t interval = 0;  // ticks between its last two showings
    uint64_t period = 0;    // the shorter of its last two intervals; 0 while not known
};

struct TickSchedule {
    uint64_t loads = 0;  // the divisor load it belongs to
    uint64_t ticks = 0;  // ticks served since the divisor was loaded
    uint64_t loadedAt = 0;
    Sighting sightings[SIGHTS];
};

struct Seen {
    uint64_t flagStores;
    uint32_t clockTicks;
    uint64_t paletteChanges;
};
Seen Look() {
    std::lock_guard<std::mutex> device(core.deviceLock);
    return {core.flagStores, vectors::BiosTicks(), core.paletteChanges};
}

void Note(Sighting& s, uint64_t tick) {
    if (s.last != 0) {
        const uint64_t interval = tick - s.last;
        s.period = s.interval == 0 ? interval : std::min(interval, s.interval);
        s.interval = interval;
    }
    s.last = tick;
}

// A new divisor: what the ticks showed at the old rate no longer holds. Under deviceLock.
void FollowDivisor(TickSchedule& schedule) {
    if (schedule.loads == pit::Loads()) return;
    schedule = TickSchedule{};
    schedule.loads = pit::Loads();
    schedule.loadedAt = Now();
}

// Every tick that has fallen due by now, each served on its own and in order, noting what each
// one showed. The caller holds tickLock.
void ServeDueTicks(TickSchedule& schedule, uint64_t now) {
    Seen before = Look();
    core.lastService = now;
    for (;;) {
        {
            std::lock_guard<std::mutex> device(core.deviceLock);
            FollowDivisor(schedule);
            if (pit::NextTick() > now) {
                core.nextTickDue = pit::NextTick();
                break;
            }
            pit::TickRaised(now, MAX_TICK_LAG);
            pic::Raise(0);
        }
        ServeInterrupts();
        const Seen after = Look();
        const uint64_t tick = ++schedule.ticks;
        if (after.flagStores != before.flagStores) Note(schedule.sightings[FLAG_STORE], tick);
        if (after.clockTicks != before.clockTicks) Note(schedule.sightings[CLOCK_TICK], tick);
        if (after.paletteChanges != before.paletteChanges) {
            Note(schedule.sightings[COLOUR_CHANGE], tick);
        }
        before = after;
    }
}

// How many ticks from the next one on to the first that is expected to show what sight s
// stands for: 1 for the next tick itself. 0 when nothing is known to go by.
uint64_t TicksToSight(const TickSchedule& schedule, Sight sight) {
    const Sighting& s = schedule.sightings[sight];
    if (s.period == 0 || schedule.loads != pit::Loads()) return 0;
    // One overdue (its period has just grown by a tick, say) is looked for tick by tick; one
    // overdue by a whole period has stopped coming round.
    if (schedule.ticks >= s.last + 2 * s.period) return 0;
    return std::max(s.last + s.period, schedule.ticks + 1) - schedule.ticks;
}

// The schedule every thread serves ticks by, and when Esc was last pressed for a quit asked
// for by the host; both under tickLock.
TickSchedule tickSchedule;
uint64_t lastQuitKey = 0;

// The ticks due by now and, while the host asks to quit, Esc every QUIT_KEY_INTERVAL after
// them. The caller holds tickLock.
void ServeDue(uint64_t now) {
    ServeDueTicks(tickSchedule, now);
    if (quitRequested && now >= lastQuitKey + QUIT_KEY_INTERVAL) {
        lastQuitKey = now;
        {
            std::lock_guard<std::mutex> device(core.deviceLock);
            kbc::Input(ESC_PRESSED);
        }
        ServeInterrupts();
    }
}

}  // namespace

void CatchUpTicks() {
    if (core.timing != Timing::Realtime || inInterrupt) return;
    if (ClockNow() < core.nextTickDue && !quitRequested) return;
    std::lock_guard<std::mutex> ticks(core.tickLock);
    ServeDue(Now());
}

// Real time, halted: when the next tick falls that should store into a flag. While that is not
// known, TICK_BURST from now at first and LONGEST_SLEEP once the ticks have been watched for
// a while (a program waiting for keys alone); never more than LONGEST_SLEEP from now.
uint64_t NextFlagStore() {
    std::lock_guard<std::mutex> ticks(core.tickLock);
    std::lock_guard<std::mutex> device(core.deviceLock);
    const uint64_t now = ClockNow();
    const uint64_t tick = pit::NextTick();
    const uint64_t ahead = TicksToSight(tickSchedule, FLAG_STORE);
    if (ahead == 0) {
        const bool learning =
            tickSchedule.loads != pit::Loads() || now < tickSchedule.loadedAt + LEARNING_TIME;
        return std::max(tick, now + (learning ? TICK_BURST : LONGEST_SLEEP));
    }
    return std::min(pit::TickTimeAhead(ahead), std::max(tick, now + LONGEST_SLEEP));
}

namespace {

// When the timer thread's next burst is due: LONGEST_SLEEP after ticks were last served, or
// WATCH_INTERVAL from now while others serve them; and while the display shows colour changes
// at once, at the next tick that should change a colour (or TICK_BURST after the last burst
// while that is not known yet).
uint64_t NextBurst(uint64_t lastBurst, bool othersServe) {
    Display* const shown = display;
    const bool colours = shown != nullptr && shown->ShowsColourChangesAtOnce();
    std::lock_guard<std::mutex> ticks(core.tickLock);
    std::lock_guard<std::mutex> device(core.deviceLock);
    const uint64_t tick = pit::NextTick();
    const uint64_t unserved =
        std::max(tick, othersServe ? Now() + WATCH_INTERVAL : core.lastService + LONGEST_SLEEP);
    if (!colours) return unserved;
    const uint64_t ahead = TicksToSight(tickSchedule, COLOUR_CHANGE);
    if (tick < tickSchedule.loadedAt + LEARNING_TIME || ahead == 0) {
        return std::min(unserved, std::max(tick, lastBurst + TICK_BURST));
    }
    return std::min(pit::TickTimeAhead(ahead), unserved);
}

void TimerThread() {
    uint64_t lastBurst = 0;
    bool othersServe = false;
    {
        std::lock_guard<std::mutex> ticks(core.tickLock);
        tickSchedule = TickSchedule{};
        lastQuitKey = 0;
    }
    for (;;) {
        uint64_t next = NextBurst(lastBurst, othersServe);
        if (quitRequested) {
            std::lock_guard<std::mutex> ticks(core.tickLock);
            next = std::min(next, lastQuitKey + QUIT_KEY_INTERVAL);
        }
        {
            std::unique_lock<std::mutex> lock(core.timerLock);
            core.timerWake.wait_until(lock, core.epoch + std::chrono::nanoseconds(next),
                                      [] { return core.timerStop || core.timerReprogrammed; });
            if (core.timerStop) break;
            const bool reprogrammed = core.timerReprogrammed;
            core.timerReprogrammed = false;
            // A new divisor: the next burst is worked out again.
            if (reprogrammed) continue;
        }
        const uint64_t now = Now();
        std::lock_guard<std::mutex> ticks(core.tickLock);
        // Served since the last burst: the program (or a key) serves them in time.
        othersServe = core.lastService > lastBurst;
        lastBurst = now;
        ServeDue(now);
    }
}

}  // namespace

void StartTimerThread() {
    // Also when something ends the process behind the program's back (a library calling
    // exit), the timer thread is stopped first, not left running into the static destructors.
    static const bool stopAtExit = [] { return std::atexit(StopTimerThread) == 0; }();
    (void)stopAtExit;
    core.timerStop = false;
    core.timerThread = std::thread(TimerThread);
}

void StopTimerThread() {
    if (!core.timerThread.joinable()) return;
    if (core.timerThread.get_id() == std::this_thread::get_id()) return;
    {
        std::lock_guard<std::mutex> lock(core.timerLock);
        core.timerStop = true;
    }
    core.timerWake.notify_one();
    core.timerThread.join();
}

void ServeTicksDueBy(uint64_t now) {
    ServeDueTicks(tickSchedule, now);
}

}  // namespace machine

void CatchUpInterrupts() {
    machine::CatchUpTicks();
}

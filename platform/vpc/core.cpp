// The processor side of the virtual PC: the time base, the interrupt path (one handler at a
// time, never nested), HLT, and the I/O port bus that routes every port to its device.
// In virtual time the machine is single-threaded and moves only when the program waits; in
// real time the timer's ticks fall due by the host's monotonic clock and are served when the
// program looks, or by a thread of their own when nothing else shows them.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Ticks further behind than this are given up instead of being caught up (the host was
// suspended, say): the clock then restarts from now.
constexpr uint64_t MAX_TICK_LAG = 250'000'000;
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

Core core;
std::atomic<bool> quitRequested{false};
thread_local bool inInterrupt = false;
// Set by the host's thread while the timer thread may already look at it.
std::atomic<Display*> display{nullptr};

void NotifyTimerThread() {
    if (core.timing != Timing::Realtime) return;
    {
        std::lock_guard<std::mutex> lock(core.timerLock);
        core.timerReprogrammed = true;
    }
    core.timerWake.notify_one();
}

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

// Real time: serves what has fallen due by now. Not from inside an interrupt routine, which
// runs with the ticks already held up.
void CatchUpTicks() {
    if (core.timing != Timing::Realtime || inInterrupt) return;
    if (Now() < core.nextTickDue && !quitRequested) return;
    std::lock_guard<std::mutex> ticks(core.tickLock);
    ServeDue(Now());
}

// Real time, halted: when the next tick falls that should store into a flag. While that is not
// known, TICK_BURST from now at first and LONGEST_SLEEP once the ticks have been watched for
// a while (a program waiting for keys alone); never more than LONGEST_SLEEP from now.
uint64_t NextFlagStore() {
    std::lock_guard<std::mutex> ticks(core.tickLock);
    std::lock_guard<std::mutex> device(core.deviceLock);
    const uint64_t now = Now();
    const uint64_t tick = pit::NextTick();
    const uint64_t ahead = TicksToSight(tickSchedule, FLAG_STORE);
    if (ahead == 0) {
        const bool learning =
            tickSchedule.loads != pit::Loads() || now < tickSchedule.loadedAt + LEARNING_TIME;
        return std::max(tick, now + (learning ? TICK_BURST : LONGEST_SLEEP));
    }
    return std::min(pit::TickTimeAhead(ahead), std::max(tick, now + LONGEST_SLEEP));
}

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

void StopTimerThread();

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

// Virtual time: the earliest thing that will happen by itself.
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

// When the first quit signal came, in CLOCK_MONOTONIC nanoseconds; 0 before it.
std::atomic<int64_t> firstSignalAt{0};
constexpr int64_t SIGNAL_REPEAT_NS = 1'000'000'000;

int64_t MonotonicNs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void OnSignal(int signal) {
    const int64_t now = MonotonicNs();
    int64_t first = 0;
    if (firstSignalAt.compare_exchange_strong(first, now)) {
        quitRequested = true;
        return;
    }
    // A signal repeated a second or more later ends the process the ordinary way, in case the
    // program is stuck. One that follows at once is the same request sent twice (coreutils'
    // timeout sends it to the process and then to its group) and must not cut the exit short.
    if (now - first >= SIGNAL_REPEAT_NS) {
        std::signal(signal, SIG_DFL);
        raise(signal);
    }
}

}  // namespace

Timing CurrentTiming() {
    return core.timing;
}

uint64_t Now() {
    if (core.timing == Timing::Virtual) return core.virtualNow;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - core.epoch)
            .count());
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

void SetDisplay(Display* d) {
    display = d;
}
Display* CurrentDisplay() {
    return display;
}

void InstallQuitSignals() {
    // A signal that was ignored when the process started (nohup, a background job) was meant
    // to be ignored, and stays so; what the first look found holds for every later run.
    static constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};
    static const auto ignoredAtStart = [] {
        std::array<bool, 3> ignored{};
        for (int k = 0; k < 3; ++k) {
            struct sigaction current {};
            ignored[k] =
                sigaction(SIGNALS[k], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        }
        return ignored;
    }();
    for (int k = 0; k < 3; ++k) {
        if (!ignoredAtStart[k]) std::signal(SIGNALS[k], OnSignal);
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

bool QuitRequestedByHost() {
    return quitRequested;
}

void SetPacer(uint64_t (*pacer)(uint64_t t)) {
    core.pacer = pacer;
}

}  // namespace machine

using namespace machine;

// ---- I/O ports --------------------------------------------------------------------------------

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
                pit::PortWrite(port, value, Now());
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

void CatchUpInterrupts() {
    machine::CatchUpTicks();
}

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

// ---- Host control -----------------------------------------------------------------------------

namespace host {

void Reset(const Options& options) {
    machine::StopRealtime();
    core.timing = Timing::Virtual;
    core.virtualNow = 0;
    core.virtualLimit = options.virtualLimit;
    core.scriptedKeys.clear();
    core.pacer = nullptr;
    for (const KeyAt& key : options.keys) core.scriptedKeys.emplace(key.at, key.scanCode);
    core.served = 0;
    for (uint64_t& n : core.servedOnLine) n = 0;
    core.flagStores = 0;
    core.flagStoresAtLastHalt = 0;
    core.logPorts = options.logPorts;
    core.portLog.clear();
    quitRequested = false;
    firstSignalAt = 0;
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
    if (options.realtime) {
        machine::InstallQuitSignals();
        machine::StartRealtime();
    }
}

void PressKey(uint8_t scanCode) {
    if (core.timing == Timing::Realtime) {
        // The ticks that fell due before the key come first, as they would on the PC.
        std::lock_guard<std::mutex> ticks(core.tickLock);
        machine::ServeDueTicks(machine::tickSchedule, machine::Now());
        {
            std::lock_guard<std::mutex> lock(core.deviceLock);
            kbc::Input(scanCode);
        }
        ServeInterrupts();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(core.deviceLock);
        kbc::Input(scanCode);
    }
    ServeInterrupts();
}

void Advance(uint64_t ns) {
    SleepUntil(machine::Now() + ns);
}
uint64_t Now() {
    return machine::Now();
}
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

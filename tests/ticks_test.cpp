// Tick serving in real time: signals end the program as Esc does, ticks come in order and never
// early, and a look at a flag or a new divisor comes after every tick due before it.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/vpc_fixture.h"

namespace {

// The program side of a real-time run: the timer at 2,000 ticks a second, halting between
// interrupts until a key ends it.
std::atomic<int> RealtimeTicks{0};
SharedFlag RealtimeQuit{0};
void RealtimeTimer() {
    ++RealtimeTicks;
    PortOut(0x20, 0x20);
}
void RealtimeKeyboard() {
    RealtimeQuit = PortIn(0x60) == 0x01 ? 1 : 0;
    PortOut(0x20, 0x20);
}
void RealtimeProgram() {
    SetInterruptVector(9, {RealtimeKeyboard});
    SetInterruptVector(8, {RealtimeTimer});
    PortOut(0x43, 0x34);
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    while (RealtimeQuit == 0) WaitForInterrupt();
    PortOut(0x43, 0x34);
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, SignalsEndTheProgramAsEscDoes) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        host::Options options;
        options.realtime = true;
        host::Reset(options);
        RealtimeTicks = 0;
        RealtimeQuit = 0;
        std::thread sender([signal] {
            while (RealtimeTicks < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Sent twice at once, as coreutils' timeout does: still one orderly end.
            std::raise(signal);
            std::raise(signal);
        });
        EXPECT_EQ(host::Run(RealtimeProgram), 0);
        sender.join();
        EXPECT_GE(RealtimeTicks, 200);
        EXPECT_EQ(host::TimerDivisor(), 65536u);
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

// A real-time run long enough for the timer thread to learn when ticks show something (a flag
// raised every 51st tick, a colour table change every 102nd) and to sleep between them: every
// tick is still served in order and none before its time, and a key is served only after the
// ticks that fell due before it.
constexpr uint64_t TICK_NS_FLOOR = 596 * SECOND / 1193182;  // a tick at divisor 596, rounded down
std::vector<uint64_t> ServedAt;
uint64_t LoadedBefore = 0;  // a moment no later than the divisor's load
uint64_t TicksBeforeKey = 0;
SharedFlag Raised{0};
SharedFlag KeySeen{0};
void ShowingTimer() {
    ServedAt.push_back(host::Now());
    if (ServedAt.size() % 51 == 0) Raised = 1;
    if (ServedAt.size() % 102 == 0) {
        PortOut(0x3C8, 250);
        PortOut(0x3C9, static_cast<uint8_t>(ServedAt.size() / 102 % 64));
    }
    PortOut(0x20, 0x20);
}
void CountingKeyboard() {
    if (PortIn(0x60) == 0x01) {
        TicksBeforeKey = ServedAt.size();
        KeySeen = 1;
    }
    PortOut(0x20, 0x20);
}
void ShowingProgram() {
    SetInterruptVector(9, {CountingKeyboard});
    SetInterruptVector(8, {ShowingTimer});
    PortOut(0x43, 0x34);
    LoadedBefore = host::Now();
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    while (KeySeen == 0) {
        Raised = 0;
        WaitForInterrupt();
    }
    PortOut(0x43, 0x34);
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, TicksInOrderNoneEarlyAndBeforeALaterKey) {
    host::Options options;
    options.realtime = true;
    host::Reset(options);
    ServedAt.clear();
    ServedAt.reserve(8000);
    KeySeen = 0;
    uint64_t pressedAt = 0;
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        pressedAt = host::Now();
        host::PressKey(0x01);
    });
    EXPECT_EQ(host::Run(ShowingProgram), 0);
    presser.join();
    host::Reset(host::Options{});  // the timer thread stops: its handler is still installed
    ASSERT_GT(ServedAt.size(), 1000u);
    for (size_t k = 0; k < ServedAt.size(); ++k) {
        // Tick k + 1 falls due no earlier than (k + 1) tick periods after the load.
        ASSERT_GE(ServedAt[k], LoadedBefore + (k + 1) * TICK_NS_FLOOR) << "tick " << k + 1;
        if (k > 0) {
            ASSERT_GE(ServedAt[k], ServedAt[k - 1]) << "tick " << k + 1;
        }
    }
    // Every tick due by the press, measured from a moment after the load, came before the key.
    const uint64_t loadedAfter = LoadedBefore + SECOND / 1000;
    if (pressedAt > loadedAfter) {
        EXPECT_GE(TicksBeforeKey, (pressedAt - loadedAfter) / (TICK_NS_FLOOR + 1));
    }
}

// A program that looks at a flag only now and then, between stretches of work that neither
// halt nor look: each look comes after every tick that fell due before it, and the ticks due at
// 2,000 a second are all served at that rate before the divisor changes.
std::atomic<uint64_t> BusyTicks{0};
void BusyTimer() {
    ++BusyTicks;
    PortOut(0x20, 0x20);
}
SharedFlag BusyFlag{0};
struct BusyLook {
    uint64_t at;     // a moment before the look
    uint64_t ticks;  // served by the look
};
std::vector<BusyLook> BusyLooks;
uint64_t BusyLoadedAfter = 0;  // a moment no earlier than the divisor's load
BusyLook BeforeChange{};
void Work(uint64_t ns) {
    const uint64_t until = host::Now() + ns;
    while (host::Now() < until) {
    }
}
void BusyProgram() {
    SetInterruptVector(8, {BusyTimer});
    PortOut(0x43, 0x34);
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    BusyLoadedAfter = host::Now();
    for (int k = 0; k < 20; ++k) {
        Work(3 * SECOND / 1000);
        const uint64_t at = host::Now();
        const uint8_t seen = BusyFlag;
        (void)seen;
        BusyLooks.push_back({at, BusyTicks});
    }
    Work(3 * SECOND / 1000);
    BeforeChange.at = host::Now();
    PortOut(0x43, 0x34);
    BeforeChange.ticks = BusyTicks;
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, ALookAtAFlagOrANewDivisorComesAfterEveryTickDueBeforeIt) {
    host::Options options;
    options.realtime = true;
    host::Reset(options);
    BusyTicks = 0;
    BusyLooks.clear();
    BusyLooks.reserve(20);
    EXPECT_EQ(host::Run(BusyProgram), 0);
    host::Reset(host::Options{});  // the timer thread stops: its handler is still installed
    ASSERT_EQ(BusyLooks.size(), 20u);
    const auto due = [](uint64_t at) { return (at - BusyLoadedAfter) / (TICK_NS_FLOOR + 1); };
    for (size_t k = 0; k < BusyLooks.size(); ++k) {
        EXPECT_GE(BusyLooks[k].ticks, due(BusyLooks[k].at)) << "look " << k;
    }
    EXPECT_GE(BeforeChange.ticks, due(BeforeChange.at));
    EXPECT_EQ(host::TimerDivisor(), 65536u);
}

}  // namespace

// The virtual timer, channel 0: its rate kept without drift, and the system clock it drives.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"
#include "tests/vpc_fixture.h"

namespace {

TEST(IntervalTimer, KeepsItsRateWithoutDrift) {
    const struct {
        uint16_t divisor;  // as programmed; 0 counts 65,536
        uint64_t seconds;
        uint64_t ticks;  // floor(seconds * 1,193,182 / divisor)
    } cases[] = {
        {0, 3600, 65543},
        {596, 60, 120118},
        {1193, 10, 10001},
        {18, 1, 66287},
    };
    for (const auto& c : cases) {
        host::Reset({});
        SetInterruptVector(8, {CountingClock});
        PortOut(0x43, 0x34);
        PortOut(0x40, static_cast<uint8_t>(c.divisor & 0xFF));
        PortOut(0x40, static_cast<uint8_t>(c.divisor >> 8));
        Ticks = 0;
        host::Advance(c.seconds * SECOND);
        EXPECT_EQ(Ticks, c.ticks) << c.divisor;
    }
}

TEST(IntervalTimer, SystemClockRunsAt18Point2PerSecond) {
    host::Reset({});
    host::Advance(100 * SECOND);
    EXPECT_EQ(host::BiosTicks(), 1820u);  // 100 * 1,193,182 / 65,536 = 1820.6
}

// Raised far behind its time, as after the whole process was stopped (Ctrl+Z) and continued,
// the timer gives up the ticks it missed and runs on from then at its rate, as on a busy PC:
// the ticks due are served one by one until none is (ticks.cpp), and that is one tick here,
// not a burst of the missed ones; a tick only a little late is still served in its turn.
TEST(IntervalTimer, TicksMissedFarBehindAreGivenUp) {
    constexpr uint64_t MAX_LAG = 250'000'000;
    const struct {
        uint64_t late;  // how long after the next tick's time the ticks are served
        uint64_t served;
    } cases[] = {{10 * SECOND, 1}, {SECOND, 1}, {MAX_LAG / 2, 1 + MAX_LAG / 2 / 54'925'494}};
    for (const auto& c : cases) {
        machine::pit::Reset(0);  // 18.2 ticks a second, 54.9 ms apart
        const uint64_t now = machine::pit::NextTick() + c.late;
        uint64_t served = 0;
        while (machine::pit::NextTick() <= now) {
            machine::pit::TickRaised(now, MAX_LAG);
            ++served;
        }
        EXPECT_EQ(served, c.served) << c.late;
        EXPECT_GT(machine::pit::NextTick(), now);
        EXPECT_LE(machine::pit::NextTick(), now + 54'925'494) << c.late;
    }
}

}  // namespace

// The virtual timer, channel 0: its rate kept without drift, and the system clock it drives.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/host.h"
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

}  // namespace

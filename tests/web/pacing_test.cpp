// Virtual time kept to a host clock, as the web page runs it: the machine's clock never moves
// ahead of the host's, every tick in between is served in order, and time lost far behind the
// host (a hidden page) is given up instead of replayed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1000 * MS;

uint64_t Ticks = 0;
void CountingClock() {
    ++Ticks;
    PortOut(0x20, 0x20);
}

// The host clock as each case has it: some lead over the machine's, and once, after a time,
// a jump ahead.
struct Host {
    uint64_t lead;
    uint64_t jumpAfter;  // 0: never
    uint64_t jump;
};
Host hostClock;
bool jumped = false;
std::vector<uint64_t> asked;

uint64_t HostClock(uint64_t t) {
    asked.push_back(t);
    uint64_t now = t + hostClock.lead;
    if (hostClock.jumpAfter != 0 && !jumped && t >= hostClock.jumpAfter) {
        jumped = true;
        now += hostClock.jump;
    }
    return now;
}

TEST(Pacing, TicksFollowTheHostClockAndLostTimeIsGivenUp) {
    const struct {
        const char* name;
        Host host;
        uint64_t ticksMin, ticksMax;  // over 2 s at 596 input clocks a tick
    } cases[] = {
        // Every tick of the 2 s: floor(2 * 1,193,182 / 596) = 4003.
        {"in step", {0, 0, 0}, 4003, 4003},
        {"200 ms behind", {200 * MS, 0, 0}, 4003, 4003},
        {"a pause under the lag limit is caught up", {0, 500 * MS, 200 * MS}, 4003, 4003},
        // A second lost at 0.5 s: one tick where the clock lands, then the rate again.
        {"a second-long pause is given up", {0, 500 * MS, SECOND}, 1995, 2010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::Reset({});
        hostClock = c.host;
        jumped = false;
        asked.clear();
        host::SetPacer(HostClock);
        Ticks = 0;
        SetInterruptVector(8, {CountingClock});
        PortOut(0x43, 0x34);
        PortOut(0x40, 596 & 0xFF);
        PortOut(0x40, 596 >> 8);
        host::Advance(2 * SECOND);
        EXPECT_GE(Ticks, c.ticksMin);
        EXPECT_LE(Ticks, c.ticksMax);
        EXPECT_EQ(host::Now(), 2 * SECOND);
        // The host is asked before every step, in order, up to the very end of the wait.
        ASSERT_FALSE(asked.empty());
        for (size_t k = 1; k < asked.size(); ++k) ASSERT_LE(asked[k - 1], asked[k]);
        if (!jumped || c.host.jump < 250 * MS) {
            EXPECT_EQ(asked.back(), 2 * SECOND);
        }
        host::SetPacer(nullptr);
    }
}

TEST(Pacing, AResetLetsVirtualTimeRunFreelyAgain) {
    host::Reset({});
    asked.clear();
    host::SetPacer(HostClock);
    host::Reset({});
    host::Advance(SECOND);
    EXPECT_TRUE(asked.empty());
}

}  // namespace

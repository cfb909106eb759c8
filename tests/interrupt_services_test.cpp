// The timer and keyboard routines on the virtual PC: the bytes they put on the ports, what
// they do tick by tick, and what becomes of key events while they are installed.
#include "driver/interrupt_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vpc/host.h"

namespace {

using host::PortAccess;

std::vector<PortAccess> Writes(const std::vector<PortAccess>& log) {
    std::vector<PortAccess> out;
    for (const PortAccess& a : log) {
        if (a.out) out.push_back(a);
    }
    return out;
}

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Options options;
        options.logPorts = true;
        host::Reset(options);
        FrameReady = 0;
        QuitRequested = 0;
    }
    void TearDown() override {
        if (TimerServiceInstalled()) RemoveTimerService();
        if (KeyboardServiceInstalled()) RemoveKeyboardService();
    }

    // The state start-up gives the timer routine before installing it.
    static void StartState() {
        TickCountdown = 50;
        PulseStep = +1;
        PulseLevel = 20;
        PulseDelay = 0;
    }

    // Lets virtual time run until the timer has raised exactly one more interrupt.
    static void NextTick() {
        const uint64_t served = host::InterruptsServed();
        while (host::InterruptsServed() == served) host::Advance(50'000);
    }
};

TEST_F(ServicesTest, InstallAndRemoveWriteThePortsInOrder) {
    StartState();
    InstallTimerService(TimerService, 2000);
    EXPECT_EQ(TimerDivisor, 596);
    EXPECT_EQ(host::TimerDivisor(), 596u);
    std::vector<PortAccess> w = Writes(host::TakePortLog());
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].port, 0x43);
    EXPECT_EQ(w[0].value, 0x34);
    EXPECT_EQ(w[1].port, 0x40);
    EXPECT_EQ(w[1].value, 0x54);
    EXPECT_EQ(w[2].port, 0x40);
    EXPECT_EQ(w[2].value, 0x02);
    EXPECT_TRUE(TimerServiceInstalled());

    RemoveTimerService();
    w = Writes(host::TakePortLog());
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].port, 0x43);
    EXPECT_EQ(w[0].value, 0x34);
    EXPECT_EQ(w[1].value, 0x00);
    EXPECT_EQ(w[2].value, 0x00);
    EXPECT_EQ(host::TimerDivisor(), 65536u);
    EXPECT_FALSE(TimerServiceInstalled());
}

TEST_F(ServicesTest, DivisorFollowsTheRate) {
    const struct {
        uint16_t rate;
        int32_t divisor;
    } cases[] = {{2000, 596}, {19, 62799}, {65535, 18}, {1000, 1193}};
    for (const auto& c : cases) {
        InstallTimerService(TimerService, c.rate);
        EXPECT_EQ(TimerDivisor, c.divisor) << c.rate;
        EXPECT_EQ(host::TimerDivisor(), static_cast<uint32_t>(c.divisor)) << c.rate;
        RemoveTimerService();
    }
}

// Only the timer routine itself ends the tick here unless it hands the tick on: a stand-in
// for the system clock records when it is called and whether the routine had ended the
// interrupt before calling it.
uint32_t ClockCalls = 0;
uint32_t EoiBeforeClockCall = 0;
void FakeSystemClock() {
    ++ClockCalls;
    EoiBeforeClockCall = host::EndOfInterrupts();
    PortOut(0x20, 0x20);
}

TEST_F(ServicesTest, TimerServiceTickByTick) {
    SetInterruptVector(8, {FakeSystemClock});
    ClockCalls = 0;
    StartState();
    InstallTimerService(TimerService, 2000);
    host::TakePortLog();

    std::vector<int> raises;
    std::vector<int> clockTicks;
    for (int tick = 1; tick <= 6200; ++tick) {
        const uint32_t eoiBefore = host::EndOfInterrupts();
        const uint32_t callsBefore = ClockCalls;
        const uint8_t levelBefore = PulseLevel;
        NextTick();
        // Every tick rewrites colour 250 with the level the previous tick left.
        std::vector<PortAccess> w = Writes(host::TakePortLog());
        ASSERT_GE(w.size(), 5u) << tick;
        EXPECT_EQ(w[0].port, 0x3C8);
        EXPECT_EQ(w[0].value, 250);
        EXPECT_EQ(w[1].port, 0x3C9);
        EXPECT_EQ(w[1].value, levelBefore) << tick;
        EXPECT_EQ(w[2].value, 0);
        EXPECT_EQ(w[3].value, 0);
        EXPECT_EQ(host::EndOfInterrupts() - eoiBefore, 1u) << tick;
        if (ClockCalls != callsBefore) {
            clockTicks.push_back(tick);
            EXPECT_EQ(EoiBeforeClockCall, eoiBefore) << "routine ended tick " << tick;
        }
        if (FrameReady != 0) {
            raises.push_back(tick);
            FrameReady = 0;
        }
        EXPECT_GE(PulseLevel, 10);
        EXPECT_LE(PulseLevel, 45);
        const struct {
            int tick;
            uint8_t level;
        } levels[] = {{1, 20},    {101, 20},  {102, 21},  {2525, 44}, {2526, 45},
                      {2626, 45}, {2627, 44}, {6061, 10}, {6162, 11}};
        for (const auto& l : levels) {
            if (l.tick == tick) {
                EXPECT_EQ(PulseLevel, l.level) << tick;
            }
        }
    }
    ASSERT_GE(raises.size(), 3u);
    EXPECT_EQ(raises[0], 51);
    EXPECT_EQ(raises[1], 102);
    EXPECT_EQ(raises[2], 153);
    ASSERT_GE(clockTicks.size(), 4u);
    EXPECT_EQ(clockTicks[0], 110);
    EXPECT_EQ(clockTicks[1], 220);
    EXPECT_EQ(clockTicks[2], 330);
    EXPECT_EQ(clockTicks[3], 440);
    // On average the system clock still sees its 18.2 ticks a second.
    EXPECT_NEAR(static_cast<double>(clockTicks.size()) / 6200.0, 596.0 / 65536.0, 0.0005);
}

TEST_F(ServicesTest, KeySequencesSetQuitRequested) {
    const struct {
        std::vector<uint8_t> codes;
        uint8_t quit;
    } cases[] = {
        {{0x01}, 1},       {{0x01, 0x01, 0x01}, 1}, {{0x01, 0x81}, 0}, {{0x01, 0x1E}, 0},
        {{0x01, 0xE0}, 0}, {{0x1E, 0x9E, 0x01}, 1}, {{0xE0, 0x01}, 1}, {{0x81}, 0},
    };
    for (const auto& c : cases) {
        InstallKeyboardService();
        QuitRequested = 0;
        for (uint8_t code : c.codes) host::PressKey(code);
        EXPECT_EQ(QuitRequested, c.quit) << "after " << c.codes.size() << " codes";
        RemoveKeyboardService();
    }
}

TEST_F(ServicesTest, NoKeyReachesTheSystemWhileInstalled) {
    host::PressKey(0x1E);  // before: the system's handler buffers it
    ASSERT_EQ(host::BiosKeys().size(), 1u);
    InstallKeyboardService();
    const uint32_t eoi = host::EndOfInterrupts();
    for (uint8_t code : {0x1E, 0x9E, 0x30, 0xB0, 0x01, 0x81}) host::PressKey(code);
    EXPECT_EQ(host::EndOfInterrupts() - eoi, 6u);  // one end of interrupt per event
    RemoveKeyboardService();
    EXPECT_EQ(host::BiosKeys().size(), 1u);
    host::PressKey(0x30);  // and the system has its keyboard back
    EXPECT_EQ(host::BiosKeys().size(), 2u);
}

}  // namespace

// The virtual interrupt controller: handlers never nest, and a line waits for the end of its
// interrupt.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/vpc_fixture.h"

namespace {

void TimerRecordingKeyPress() {
    Trace += "T(";
    host::PressKey(0x1E);  // a key interrupt while the timer's is being served
    Trace += ")";
    PortOut(0x20, 0x20);
}
void TimerWithoutEoi() {
    Trace += "t";
}

TEST(InterruptController, HandlersNeverNest) {
    host::Reset({});
    SetInterruptVector(8, {TimerRecordingKeyPress});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    host::Advance(SECOND / 18);  // one tick at the default rate
    EXPECT_EQ(Trace, "T()K(30)");
}

TEST(InterruptController, ALineWaitsForTheEndOfItsInterrupt) {
    host::Reset({});
    SetInterruptVector(8, {TimerWithoutEoi});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    host::Advance(SECOND);  // 18 ticks, but without an end of interrupt only one is served
    host::PressKey(0x10);   // and the keyboard, of lower priority, is held off too
    EXPECT_EQ(Trace, "t");
    // Once it ends, the tick that waited comes first, then the keyboard's event.
    SetInterruptVector(8, {CountingClock});
    Ticks = 0;
    PortOut(0x20, 0x20);
    host::PressKey(0x11);
    EXPECT_EQ(Ticks, 1u);
    EXPECT_EQ(Trace, "tK(16)K(17)");
}

}  // namespace

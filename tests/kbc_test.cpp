// The virtual keyboard controller: codes delivered in order, one interrupt each.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/vpc_fixture.h"

namespace {

TEST(KeyboardController, DeliversCodesInOrderOneInterruptEach) {
    host::Reset({});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    for (uint8_t code : {0xE0, 0x48, 0xE0, 0xC8, 0x01}) host::PressKey(code);
    EXPECT_EQ(Trace, "K(224)K(72)K(224)K(200)K(1)");
    EXPECT_EQ(host::EndOfInterrupts(), 5u);
}

}  // namespace

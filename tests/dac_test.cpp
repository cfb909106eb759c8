// The virtual colour table: the index advances after every third byte.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/vpc_fixture.h"

namespace {

TEST(ColourTable, IndexAdvancesAfterEveryThirdByte) {
    host::Reset({});
    PortOut(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 0x7F, 8, 9}) PortOut(0x3C9, v);
    const uint8_t* dac = host::DacLevels();
    EXPECT_EQ(dac[254 * 3 + 0], 1);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
    // The index wraps from 255 to 0, and levels keep their low six bits.
    EXPECT_EQ(dac[0], 0x3F);
    EXPECT_EQ(dac[2], 9);
}

}  // namespace

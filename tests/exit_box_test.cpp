// The exit box's text: its five lines in code page 437.
#include <gtest/gtest.h>

#include <string>

#include "driver/intro.h"

namespace {

TEST(ExitBox, LinesInCodePage437) {
    const uint16_t lengths[5] = {56, 56, 56, 56, 52};
    for (uint8_t line = 1; line <= 5; ++line) {
        const ExitBoxLine l = ExitBoxText(line);
        ASSERT_EQ(l.length, lengths[line - 1]) << int(line);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.text), 3), "   ");
    }
    const ExitBoxLine top = ExitBoxText(1);
    EXPECT_EQ(top.text[3], 219);
    EXPECT_EQ(top.text[4], 223);
    EXPECT_EQ(top.text[54], 223);
    EXPECT_EQ(top.text[55], 219);
    EXPECT_EQ(ExitBoxText(4).text[30], 220);
    EXPECT_EQ(ExitBoxText(2).text[6], 254);
    EXPECT_EQ(ExitBoxText(2).text[53], 254);
    EXPECT_EQ(ExitBoxText(5).text[38], 219);
    EXPECT_EQ(ExitBoxText(5).text[51], 219);
}

}  // namespace
